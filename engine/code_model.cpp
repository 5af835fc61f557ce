// Code model: one prefix code for all sections of a pass.
//
// Symbol counts are scaled to one byte each (the frequency table the archive
// stores), and the code tree is built from those scaled weights by a fixed
// merge procedure. The decoder runs the very same procedure on the stored
// table, so every tie-break below is part of the archive format: the two
// lightest entries are merged, the first of equal weights (from the head of
// the list) wins, a removed slot is refilled from the head, and the merged
// node stays in the second entry's slot.
//
// The tree lives in a fixed pool of 2 * 321 - 1 nodes, so building it never
// allocates and cannot fail. With weights of 1..255 and at most 321 leaves the
// total weight stays below 81856, under the 26th Fibonacci number, so no code
// is longer than 25 bits and one 64-bit word holds any code.
#include "engine_state.h"

#include <algorithm>

struct TreeNode {
    int16_t left;
    int16_t right;
    int16_t symbol;  // -1 for an inner node
};

struct MergeEntry {
    int32_t node;
    int32_t weight;
};

static TreeNode tree_nodes[2 * SYMBOL_COUNT - 1];
static int32_t tree_node_count = 0;
static int32_t tree_root = -1;
static MergeEntry merge_list[SYMBOL_COUNT];
static uint64_t code_bits[SYMBOL_COUNT];   // bit i: the i-th step from the root
static uint8_t code_length[SYMBOL_COUNT];  // 0: no code (absent, or the only symbol)
int32_t header_word_counter = 0;

void count_symbols()
{
    std::fill(std::begin(frequency_table), std::end(frequency_table), 0);
    for (const SectionState& section : sections) {
        const std::vector<uint16_t>& words = section.words;
        for (size_t k = 0; k < words.size();) {
            int32_t symbol = words[k];
            ++frequency_table[symbol];
            k += symbol < SYM_RUN ? 1 : symbol == SYM_RUN ? 2 : 3;
        }
    }
    int32_t most = -1;
    for (int32_t count : frequency_table) most = std::max(most, count);
    for (int32_t& entry : frequency_table) {
        if (entry != 0) entry = static_cast<int32_t>(int64_t{entry} * 254 / most + 1);
    }
}

static int32_t new_node(int32_t left, int32_t right, int32_t symbol)
{
    tree_nodes[tree_node_count] = {static_cast<int16_t>(left), static_cast<int16_t>(right),
                                   static_cast<int16_t>(symbol)};
    return tree_node_count++;
}

// Index of the first entry of least weight among `count` entries from `head`.
static int32_t lightest_entry(int32_t head, int32_t count)
{
    int32_t best = head;
    for (int32_t i = head + 1; i < head + count; ++i) {
        if (merge_list[i].weight < merge_list[best].weight) best = i;
    }
    return best;
}

bool build_code_tree()
{
    tree_node_count = 0;
    int32_t count = 0;
    for (int32_t symbol = 0; symbol < SYMBOL_COUNT; ++symbol) {
        if (frequency_table[symbol] != 0) {
            merge_list[count++] = {new_node(-1, -1, symbol), frequency_table[symbol]};
        }
    }
    header_word_counter = 0;
    tree_root = -1;
    if (count == 0) return false;

    int32_t head = 0;
    while (count > 1) {
        int32_t a = lightest_entry(head, count);
        MergeEntry first = merge_list[a];
        merge_list[a] = merge_list[head];
        ++head;
        --count;
        int32_t b = lightest_entry(head, count);
        merge_list[b] = {new_node(first.node, merge_list[b].node, -1),
                         merge_list[b].weight + first.weight};
        header_word_counter += 4;
    }
    tree_root = merge_list[head].node;
    return true;
}

static void assign_from(int32_t node, uint64_t path, int32_t depth)
{
    const TreeNode& n = tree_nodes[node];
    if (n.symbol >= 0) {
        cost_table[n.symbol] = depth;
        code_bits[n.symbol] = path;
        code_length[n.symbol] = static_cast<uint8_t>(depth);
        return;
    }
    assign_from(n.left, path, depth + 1);
    assign_from(n.right, path | uint64_t{1} << depth, depth + 1);
}

// Code lengths become the next pass's prices; a symbol absent from this pass
// costs 20 bits there, whatever it cost before.
void assign_codes()
{
    std::fill(std::begin(cost_table), std::end(cost_table), 20);
    std::fill(std::begin(code_length), std::end(code_length), 0);
    if (tree_root >= 0) assign_from(tree_root, 0, 0);
}

void put_code(int32_t symbol)
{
    for (int32_t i = 0; i < code_length[symbol]; ++i) bits_put(static_cast<int32_t>(code_bits[symbol] >> i) & 1);
}

// A single-leaf tree yields its symbol without reading a bit.
int32_t decode_symbol()
{
    int32_t node = tree_root;
    while (tree_nodes[node].symbol < 0) {
        node = bits_get() ? tree_nodes[node].right : tree_nodes[node].left;
    }
    return tree_nodes[node].symbol;
}

void free_code_tree()
{
    tree_node_count = 0;
    tree_root = -1;
}

void free_codes()
{
    std::fill(std::begin(code_length), std::end(code_length), 0);
}
