#include "best_code.h"

#include <vector>

namespace {

constexpr int32_t PLAIN_LIMIT = 0xDF;
constexpr int32_t REPEAT_BYTE = 0xE0;
constexpr int32_t MAX_REPEAT = 32;
constexpr int32_t LEAVES = 512;      // tournament width, a power of two >= SYMBOL_COUNT
constexpr uint32_t EMPTY = ~0u;      // key of a removed slot
constexpr int32_t SLOT_BITS = 9;     // a key is weight << 9 | slot: least weight, then first slot

// The merge list as the decoder keeps it, with a tournament tree of keys.
struct MergeList {
    uint32_t key[2 * LEAVES];
    int32_t node[LEAVES];

    void set(int32_t slot, uint32_t k)
    {
        int32_t i = slot + LEAVES;
        key[i] = k;
        for (i >>= 1; i >= 1; i >>= 1) {
            uint32_t l = key[2 * i], r = key[2 * i + 1];
            key[i] = l < r ? l : r;
        }
    }
    int32_t lightest() const { return static_cast<int32_t>(key[1] & ((1u << SLOT_BITS) - 1)); }
    uint32_t weight(int32_t slot) const { return key[slot + LEAVES] >> SLOT_BITS; }
};

struct Tree {
    int16_t left[2 * SYMBOL_COUNT];
    int16_t right[2 * SYMBOL_COUNT];
    int16_t symbol[2 * SYMBOL_COUNT];  // -1 for an inner node
    int32_t count = 0;
    int32_t root = -1;
};

uint32_t key_of(uint32_t weight, int32_t slot)
{
    return weight << SLOT_BITS | static_cast<uint32_t>(slot);
}

void build(const WeightTable& weights, Tree& tree, int32_t& present)
{
    static MergeList list;  // large; rebuilt from scratch on every call
    int32_t n = 0;
    tree.count = 0;
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
        if (weights[s] == 0) continue;
        tree.left[tree.count] = tree.right[tree.count] = -1;
        tree.symbol[tree.count] = static_cast<int16_t>(s);
        list.node[n] = tree.count++;
        list.key[n + LEAVES] = key_of(weights[s], n);
        ++n;
    }
    present = n;
    tree.root = -1;
    if (n == 0) return;
    for (int32_t i = n; i < LEAVES; ++i) list.key[i + LEAVES] = EMPTY;
    for (int32_t i = LEAVES - 1; i >= 1; --i) {
        uint32_t l = list.key[2 * i], r = list.key[2 * i + 1];
        list.key[i] = l < r ? l : r;
    }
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
void assign(const Tree& tree, TableCode& code, bool with_bits)
{
    code.length.fill(0);
    if (tree.root < 0) return;
    uint8_t depth[2 * SYMBOL_COUNT];
    uint32_t path[2 * SYMBOL_COUNT];
    depth[tree.root] = 0;
    path[tree.root] = 0;
    for (int32_t i = tree.count - 1; i >= 0; --i) {
        if (tree.symbol[i] >= 0) {
            code.length[tree.symbol[i]] = depth[i];
            if (with_bits) code.bits[tree.symbol[i]] = path[i];
            continue;
        }
        int32_t d = depth[i];
        depth[tree.left[i]] = depth[tree.right[i]] = static_cast<uint8_t>(d + 1);
        path[tree.left[i]] = path[i];
        path[tree.right[i]] = path[i] | 1u << d;
    }
}

}  // namespace

void table_code_lengths(const WeightTable& weights, TableCode& code)
{
    static Tree tree;
    build(weights, tree, code.present);
    assign(tree, code, false);
}

void table_code(const WeightTable& weights, TableCode& code)
{
    static Tree tree;
    build(weights, tree, code.present);
    assign(tree, code, true);
}

namespace {

int32_t equal_stretch(const WeightTable& w, int32_t i)
{
    int32_t n = 1;
    while (i + n < SYMBOL_COUNT && w[i + n] == w[i] && n < MAX_REPEAT) ++n;
    return n;
}

template <class Emit>
void pack(const WeightTable& w, Emit emit)
{
    for (int32_t i = 0; i < SYMBOL_COUNT;) {
        int32_t n = equal_stretch(w, i);
        if (n > 2 || w[i] > PLAIN_LIMIT) {
            emit(REPEAT_BYTE + n - 1);
            emit(w[i]);
            i += n;
        } else {
            emit(w[i]);
            i += 1;
        }
    }
}

}  // namespace

int32_t packed_table_length(const WeightTable& weights)
{
    int32_t length = 0;
    pack(weights, [&](int32_t) { ++length; });
    return length;
}

void append_packed_table(const WeightTable& weights, std::vector<uint8_t>& out)
{
    pack(weights, [&](int32_t byte) { out.push_back(static_cast<uint8_t>(byte)); });
}
