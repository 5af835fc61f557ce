// A model, step for step, of the 16-bit unpackers' fast tree build, so that
// it can be set against the engine's merge list on any weight table. (The
// routines use it above 52 symbols; up to that they search the merge list
// itself, as the engine does. When a single entry has the least weight they
// take it without the map, which is the slot the map would give.)
//
// The merge list's tie-breaks hang on slot numbers: the lightest entry wins,
// and of equal weights the one in the lowest slot; the head entry moves into
// the first pick's slot; the merged node stays in the second pick's slot.
// The build keeps the merge list's slots and moves, and finds the lightest
// entry without searching:
// - The least weight never falls, and while some weight w is the least, the
//   entries of weight w neither change slot nor gain members: the head entry
//   that moves is heavier than the pick whose slot it takes, and a merged
//   node is heavier than both its children. So when the least weight moves
//   on to w, the entries of weight w are gathered once, as bits in a map of
//   the 321 slots, and taken in slot order by scanning the map upward.
// - Entries come to be gathered in order of weight from two queues: the
//   leaves, sorted once by weight, and the merged nodes, which are made in
//   order of weight because every merge weighs at least as much as the one
//   before. Each queue entry holds its weight and its entry's current slot
//   (the head's move updates it). Both queues share one array: the merged
//   queue grows at the low end into room the leaf queue has already given up.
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
    std::vector<Entry> queue;  // [0] the merged queue's start, leaves from [1]
    int32_t root = 0;
    int32_t merges = 0;
    uint64_t words_scanned = 0;  // map words looked at, for the cost estimate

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
        queue[0].weight = SENTINEL;      // the empty merged queue
        queue[n + 1].weight = SENTINEL;  // past the last leaf
        std::vector<int> place(256);
        for (int w = 1, at = 1; w < 256; ++w) place[w] = at, at += count[w];
        for (int symbol = 0, rank = 0; symbol < static_cast<int>(weights.size()); ++symbol) {
            int w = weights[symbol];
            if (!w) continue;
            int e = place[w]++;
            queue[e] = {static_cast<uint16_t>(w), rank};
            slots[rank] = {2 * symbol + 1, e, 0, 0};
            ++rank;
        }
        map.assign((n + 15) / 16 + 1, 0);
        gathered = 0;
        merged_front = merged_end = 0;
        leaf_front = 1;
        merges = 0;
        words_scanned = 0;
        int head = 0;
        for (int left = n; left > 1; --left) {
            uint16_t a_weight = 0;
            int a = take_lightest(a_weight);
            int a_node = slots[a].node;
            if (a != head) {  // the head entry moves into A's slot
                slots[a].node = slots[head].node;
                slots[a].entry = slots[head].entry;
                queue[slots[a].entry].slot = a;
            }
            int freed = head++;
            uint16_t b_weight = 0;
            int b = take_lightest(b_weight);
            slots[freed].left = a_node;
            slots[freed].right = slots[b].node;
            // The merged node takes B's slot and the merged queue's end.
            uint32_t sum = uint32_t{a_weight} + b_weight;
            queue[merged_end] = {static_cast<uint16_t>(sum > 65534 ? 65534 : sum), b};
            slots[b].node = -1 - freed;
            slots[b].entry = merged_end++;
            queue[merged_end].weight = SENTINEL;
            ++merges;
        }
        root = slots[head].node;
        return true;
    }

private:
    std::vector<uint16_t> map;  // bit s % 16 of word s / 16: slot s holds an entry of the least weight
    int gathered = 0;           // entries still marked in the map
    int cursor = 0;             // no marked slot lies below it
    uint16_t least = 0;         // their weight
    int merged_front = 0, merged_end = 0, leaf_front = 1;

    // The slot of the first entry of least weight, taken off the map; when
    // the map is empty, the entries of the next weight are gathered first.
    int take_lightest(uint16_t& weight)
    {
        if (gathered == 0) {
            least = queue[leaf_front].weight < queue[merged_front].weight ? queue[leaf_front].weight
                                                                          : queue[merged_front].weight;
            cursor = 0x7FFF;
            for (int* front : {&leaf_front, &merged_front}) {
                while (queue[*front].weight == least) {
                    int s = queue[(*front)++].slot;
                    map[s / 16] |= static_cast<uint16_t>(1u << s % 16);
                    if (s < cursor) cursor = s;
                    ++gathered;
                }
            }
            cursor &= ~15;
        }
        while (map[cursor / 16] == 0) cursor += 16, ++words_scanned;
        ++words_scanned;
        uint16_t word = map[cursor / 16];
        int s = cursor;
        while (!(word >> s % 16 & 1)) ++s;
        map[s / 16] = static_cast<uint16_t>(word & ~(1u << s % 16));
        --gathered;
        weight = least;
        return s;
    }
};
