// A model, step for step, of the 16-bit unpackers' fast tree build, so that
// it can be set against the engine's merge list on any weight table. (The
// routines use it above 52 symbols; up to that they search the merge list
// itself, as the engine does.)
//
// The merge list's tie-breaks hang on slot numbers: the lightest entry wins,
// and of equal weights the one in the lowest slot; the head entry moves into
// the first pick's slot; the merged node stays in the second pick's slot.
// The build keeps the merge list's slots and moves, and finds the lightest
// entries without searching:
// - The least weight never falls, and while some weight w is the least, the
//   entries of weight w neither change slot nor gain members: the head entry
//   that moves is heavier than the pick whose slot it takes, and a merged
//   node is heavier than both its children. So when the least weight moves
//   on to w, the entries of weight w are put in slot order once, as picks.
// - Entries of weight w come from two queues: the leaves, sorted once by
//   weight (and within a weight by symbol, so by first slot), and the merged
//   nodes, which are made in order of weight because every merge weighs at
//   least as much as the one before. Each queue entry holds its weight and
//   its entry's current slot (the head's move updates it, and marks the
//   entry as moved). Both queues share one array: the merged queue grows at
//   the low end into room the leaf queue has already given up.
// - A leaf moves only from the head, the lowest live slot, so the moved
//   leaves of a run are the ones that started below the head: they come
//   first, and the unmoved rest U still lies in slot order. The moved ones
//   and the merged nodes (X) are copied out and sorted: by insertion when
//   there are at most 8, else through a bit map of the slots. When X is empty
//   U is picked where it lies; else U is merged into X from the end.
// - The routines take a weight held by one entry, or by two, without
//   copying or sorting; the picks are the same, so the model does not.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

struct Tree16Model {
    static constexpr uint16_t END = 0xFFFF;  // heavier than any entry: weights stop at 65534
    static constexpr size_t FEW_X = 8;       // up to this many, X is sorted by insertion
    // A node is a leaf's 2 * symbol + 1 or, for an inner node, -1 - the slot
    // that holds its children (the routine uses the slot's address).
    struct Slot {
        int32_t node = 0, entry = 0;  // live: its node and its queue entry
        int32_t left = 0, right = 0;  // dead: the children of the node made there
    };
    struct Entry {
        uint16_t weight = 0;
        int32_t slot = 0;
        bool moved = false;  // the routine's bit 1 of the slot word
    };
    std::vector<Slot> slots;
    std::vector<Entry> queue;  // [0] the merged queue's start, leaves from [1]
    int32_t root = 0;
    int32_t merges = 0;
    uint64_t by_map = 0, by_insertion = 0;  // entries sorted each way, for the cost estimate
    bool u_in_order = true;                 // what picking U where it lies rests on

    // weights: 321 entries of 0..255. Returns false when no symbol is present.
    bool build(const std::vector<int>& weights)
    {
        std::vector<int> count(256, 0);
        int n = 0;
        for (int w : weights)
            if (w) ++count[w], ++n;
        if (n == 0) return false;
        slots.assign(n, Slot{});
        queue.assign(n + 2, Entry{});
        queue[0].weight = END;      // the empty merged queue
        queue[n + 1].weight = END;  // past the last leaf
        run_end.assign(256, 0);
        for (int w = 1, at = 1; w < 256; ++w) run_end[w] = at, at += count[w];
        for (int symbol = 0, rank = 0; symbol < static_cast<int>(weights.size()); ++symbol) {
            int w = weights[symbol];
            if (!w) continue;
            int e = run_end[w]++;
            queue[e] = {static_cast<uint16_t>(w), rank, false};
            slots[rank] = {2 * symbol + 1, e, 0, 0};
            ++rank;
        }
        merged_front = merged_end = 0;
        leaf_front = 1;
        picks.clear();
        next_pick = 0;
        merges = 0;
        by_map = by_insertion = 0;
        u_in_order = true;
        int head = 0;
        for (int left = n; left > 1; --left) {
            uint16_t a_weight = 0;
            int a = take(head, a_weight);
            int a_node = slots[a].node;
            if (a != head) {  // the head entry moves into A's slot
                slots[a].node = slots[head].node;
                slots[a].entry = slots[head].entry;
                queue[slots[a].entry].slot = a;
                queue[slots[a].entry].moved = true;
            }
            int freed = head++;
            uint16_t b_weight = 0;
            int b = take(head, b_weight);
            slots[freed].left = a_node;
            slots[freed].right = slots[b].node;
            // The merged node takes B's slot and the merged queue's end.
            uint32_t sum = uint32_t{a_weight} + b_weight;
            queue[merged_end] = {static_cast<uint16_t>(sum > 65534 ? 65534 : sum), b, false};
            slots[b].node = -1 - freed;
            slots[b].entry = merged_end++;
            queue[merged_end].weight = END;
            ++merges;
        }
        root = slots[head].node;
        return true;
    }

private:
    std::vector<int> run_end;  // per leaf weight: where its run in the queue ends
    std::vector<int> picks;    // slots of the least weight, in slot order
    size_t next_pick = 0;
    uint16_t least = 0;
    int merged_front = 0, merged_end = 0, leaf_front = 1;

    // The slot of the first entry of least weight from the head on; when the
    // picks are used up, the entries of the next weight are gathered first.
    int take(int head, uint16_t& weight)
    {
        if (next_pick == picks.size()) gather(head);
        weight = least;
        return picks[next_pick++];
    }

    void gather(int head)
    {
        picks.clear();
        next_pick = 0;
        least = std::min(queue[leaf_front].weight, queue[merged_front].weight);
        std::vector<int> x;
        int u_start = leaf_front;
        for (; queue[u_start].weight == least && queue[u_start].moved; ++u_start) x.push_back(queue[u_start].slot);
        int u_end = queue[u_start].weight == least ? run_end[least] : u_start;
        leaf_front = u_end;
        for (; queue[merged_front].weight == least; ++merged_front) x.push_back(queue[merged_front].slot);
        // A leaf moves only from the head, so the moved ones came first and
        // U lies unmoved, in slot order, from the head on.
        for (int e = u_start; e < u_end; ++e)
            if (queue[e].moved || queue[e].slot < head || (e > u_start && queue[e].slot <= queue[e - 1].slot))
                u_in_order = false;
        if (x.size() > FEW_X) {
            by_map += x.size();
            std::vector<bool> map(slots.size(), false);
            for (int s : x) map[s] = true;
            x.clear();
            for (int s = head; s < static_cast<int>(slots.size()); ++s)
                if (map[s]) x.push_back(s);
        } else {
            by_insertion += x.size();
            for (size_t i = 1; i < x.size(); ++i)
                for (size_t j = i; j > 0 && x[j - 1] > x[j]; --j) std::swap(x[j - 1], x[j]);
        }
        // U merged into X from the end: the larger of the two last slots.
        picks.resize(x.size() + static_cast<size_t>(u_end - u_start));
        size_t xi = x.size(), out = picks.size();
        for (int e = u_end; e > u_start;) {
            if (xi > 0 && x[xi - 1] > queue[e - 1].slot)
                picks[--out] = x[--xi];
            else
                picks[--out] = queue[--e].slot;
        }
        while (xi > 0) picks[--out] = x[--xi];
    }
};
