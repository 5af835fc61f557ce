#include "best_code.h"

#include "tuning.h"

#include <algorithm>

namespace {

constexpr int32_t LEAVES = 512;      // tournament width, a power of two >= SYMBOL_COUNT
constexpr uint32_t EMPTY = ~0u;      // key of a removed slot
constexpr int32_t SLOT_BITS = 9;     // a key is weight << 9 | slot: least weight, then first slot

// The merge list as the decoder keeps it, with a tournament tree of keys over
// its slots: `width` leaves (the least power of two that holds them) from
// index `width` on, each inner node the least key below it.
struct MergeList {
    uint32_t key[2 * LEAVES];
    int32_t node[LEAVES];
    int32_t width = 1;

    void start(const uint32_t* keys, int32_t n)
    {
        width = 1;
        while (width < n) width *= 2;
        for (int32_t i = 0; i < width; ++i) key[width + i] = i < n ? keys[i] : EMPTY;
        for (int32_t i = width - 1; i >= 1; --i) key[i] = std::min(key[2 * i], key[2 * i + 1]);
    }
    // Where a node's least key comes out as it was, nothing above it changes.
    void set(int32_t slot, uint32_t k)
    {
        int32_t i = slot + width;
        key[i] = k;
        for (i >>= 1; i >= 1; i >>= 1) {
            const uint32_t least = std::min(key[2 * i], key[2 * i + 1]);
            if (key[i] == least) return;
            key[i] = least;
        }
    }
    int32_t lightest() const { return static_cast<int32_t>(key[1] & ((1u << SLOT_BITS) - 1)); }
    uint32_t weight(int32_t slot) const { return key[slot + width] >> SLOT_BITS; }
};

struct Tree {
    int16_t left[TREE_NODE_LIMIT];
    int16_t right[TREE_NODE_LIMIT];
    int16_t symbol[TREE_NODE_LIMIT];  // -1 for an inner node
    int32_t count = 0;
    int32_t root = -1;
};

uint32_t key_of(uint32_t weight, int32_t slot)
{
    return weight << SLOT_BITS | static_cast<uint32_t>(slot);
}

void build(const WeightTable& weights, MergeList& list, Tree& tree)
{
    uint32_t keys[SYMBOL_COUNT];
    int32_t n = 0;
    tree.count = 0;
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
        if (weights[s] == 0) continue;
        tree.left[tree.count] = tree.right[tree.count] = -1;
        tree.symbol[tree.count] = static_cast<int16_t>(s);
        list.node[n] = tree.count++;
        keys[n] = key_of(weights[s], n);
        ++n;
    }
    tree.root = -1;
    if (n == 0) return;
    list.start(keys, n);
    for (int32_t head = 0; head < n - 1; ++head) {
        int32_t a = list.lightest();
        uint32_t a_weight = list.weight(a);
        int32_t a_node = list.node[a];
        if (a != head) {
            list.node[a] = list.node[head];
            list.set(a, key_of(list.weight(head), a));
        }
        list.set(head, EMPTY);
        int32_t b = list.lightest();
        int32_t inner = tree.count++;
        tree.left[inner] = static_cast<int16_t>(a_node);
        tree.right[inner] = static_cast<int16_t>(list.node[b]);
        tree.symbol[inner] = -1;
        list.node[b] = inner;
        list.set(b, key_of(list.weight(b) + a_weight, b));
    }
    tree.root = list.node[n - 1];
}

// Inner nodes are made after their children, so walking the nodes from the
// newest down visits every parent before its children.
void assign(const Tree& tree, CodeLengths& lengths)
{
    lengths.fill(0);
    if (tree.root < 0) return;
    uint8_t depth[TREE_NODE_LIMIT];
    depth[tree.root] = 0;
    for (int32_t i = tree.count - 1; i >= 0; --i) {
        if (tree.symbol[i] >= 0) {
            lengths[tree.symbol[i]] = depth[i];
        } else {
            depth[tree.left[i]] = depth[tree.right[i]] = static_cast<uint8_t>(depth[i] + 1);
        }
    }
}

int32_t equal_stretch(const WeightTable& w, int32_t i)
{
    int32_t n = 1;
    while (i + n < SYMBOL_COUNT && w[i + n] == w[i] && n < TABLE_MAX_REPEAT) ++n;
    return n;
}

}  // namespace

void table_code_lengths(const WeightTable& weights, CodeLengths& lengths)
{
    MergeList list;
    Tree tree;
    build(weights, list, tree);
    assign(tree, lengths);
}

int32_t packed_table_length(const WeightTable& weights)
{
    int32_t length = 0;
    for (int32_t i = 0; i < SYMBOL_COUNT;) {
        int32_t n = equal_stretch(weights, i);
        if (n >= SHORTEST_PAIRED_STRETCH || weights[i] > TABLE_PLAIN_LIMIT) {
            length += 2;
            i += n;
        } else {
            // One or two plain bytes; a second equal weight is plain as well,
            // since the stretch ends before a third.
            length += n;
            i += n;
        }
    }
    return length;
}
