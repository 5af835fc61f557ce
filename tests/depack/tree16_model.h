// A model, step for step, of the 16-bit unpackers' fast tree build, so that
// it can be set against the engine's merge list on any weight table.
//
// The merge list's tie-breaks hang on slot numbers: the lightest entry wins,
// and of equal weights the one in the lowest slot; the head entry moves into
// the first pick's slot; the merged node stays in the second pick's slot. The
// build keeps the live entries ordered by (weight, slot) in two queues instead
// of searching the list: the leaves, sorted once by weight (stable, so in slot
// order within a weight), and the merged nodes, which are made in order of
// weight because every merge weighs at least as much as the one before. The
// lightest entry is then at the front of one of the two queues. Only two
// moves can break the order, and each is mended by walking the one entry past
// its equal-weight neighbours: the head entry getting a higher slot (forward),
// and a new merged node weighing the same as merged nodes in higher slots
// (backward). Both queues share one array: the merged queue grows at the low
// end into room the leaf queue has already given up.
#pragma once

#include <cstdint>
#include <vector>

struct Tree16Model {
    static constexpr uint16_t SENTINEL = 0xFFFF;  // heavier than any entry: weights stop at 65534
    // A node is a leaf's 2 * symbol + 1 or, for an inner node, -1 - the slot
    // that holds its children (the routine uses the slot's address).
    struct Slot {
        int32_t node = 0, entry = 0;  // live: its node and its queue entry
        int32_t left = 0, right = 0;  // dead: the children of the node made there
    };
    struct Entry {
        uint16_t weight = 0;
        int32_t slot = 0;
    };
    std::vector<Slot> slots;
    std::vector<Entry> queue;  // [0] the guard, [1] the merged queue's start, leaves from [2]
    int32_t root = 0;
    int32_t merges = 0;
    uint64_t walked = 0;  // entries passed while mending the order, for the cost estimate

    // weights: 321 entries of 0..255. Returns false when no symbol is present.
    bool build(const std::vector<int>& weights)
    {
        std::vector<int> count(256, 0);
        int n = 0;
        for (int w : weights)
            if (w) ++count[w], ++n;
        if (n == 0) return false;
        slots.assign(n, Slot{});
        queue.assign(n + 3, Entry{});
        queue[0].weight = 0;             // guard below the merged queue
        queue[1].weight = SENTINEL;      // the empty merged queue
        queue[n + 2].weight = SENTINEL;  // past the last leaf
        std::vector<int> place(256);
        for (int w = 1, at = 2; w < 256; ++w) place[w] = at, at += count[w];
        for (int symbol = 0, rank = 0; symbol < static_cast<int>(weights.size()); ++symbol) {
            int w = weights[symbol];
            if (!w) continue;
            int e = place[w]++;
            queue[e] = {static_cast<uint16_t>(w), rank};
            slots[rank] = {2 * symbol + 1, e, 0, 0};
            ++rank;
        }
        int head = 0, count_left = n;
        int merged_front = 1, merged_end = 1, leaf_front = 2;
        merges = 0;
        walked = 0;
        while (count_left > 1) {
            int a_entry = pop_lightest(merged_front, leaf_front);
            int a = queue[a_entry].slot;
            uint16_t a_weight = queue[a_entry].weight;
            int a_node = slots[a].node;
            if (a != head) {
                // The head entry moves into A's slot, and walks forward past
                // the entries of its weight in slots below A.
                slots[a].node = slots[head].node;
                slots[a].entry = slots[head].entry;
                int e = slots[a].entry;
                queue[e].slot = a;
                while (queue[e + 1].weight == queue[e].weight && queue[e + 1].slot < a) {
                    swap_entries(e, e + 1);
                    ++e;
                    ++walked;
                }
            }
            int freed = head++;
            --count_left;
            int b_entry = pop_lightest(merged_front, leaf_front);
            int b = queue[b_entry].slot;
            uint32_t sum = uint32_t{a_weight} + queue[b_entry].weight;
            slots[freed].left = a_node;
            slots[freed].right = slots[b].node;
            // The merged node takes B's slot, at the merged queue's end, and
            // walks back past merged nodes of its weight in higher slots.
            int e = merged_end++;
            queue[e] = {static_cast<uint16_t>(sum > 65534 ? 65534 : sum), b};
            queue[merged_end].weight = SENTINEL;
            slots[b].node = -1 - freed;
            slots[b].entry = e;
            while (queue[e - 1].weight == queue[e].weight && queue[e - 1].slot > b) {
                swap_entries(e - 1, e);
                --e;
                ++walked;
            }
            ++merges;
        }
        root = slots[head].node;
        return true;
    }

private:
    // The lighter of the two queue fronts, taken off its queue.
    int pop_lightest(int& merged_front, int& leaf_front)
    {
        const Entry& m = queue[merged_front];
        const Entry& l = queue[leaf_front];
        // An empty merged queue's front is the sentinel that its end carries.
        bool merged = m.weight < l.weight || (m.weight == l.weight && m.slot < l.slot);
        return merged ? merged_front++ : leaf_front++;
    }

    void swap_entries(int x, int y)
    {
        std::swap(queue[x], queue[y]);
        slots[queue[x].slot].entry = x;
        slots[queue[y].slot].entry = y;
    }
};
