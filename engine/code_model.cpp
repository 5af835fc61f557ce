// Code model (see code_model.h). The merge procedure: the two lightest
// entries are merged, the first of equal weights (from the head of the list)
// wins, a removed slot is refilled from the head, and the merged node stays in
// the second entry's slot.
#include "code_model.h"
#include "compressor.h"
#include "tuning.h"

#include <algorithm>

void count_symbols(const CompressContext& context, int32_t* counts)
{
    std::fill(counts, counts + SYMBOL_COUNT, 0);
    for (const SectionState& section : context.sections) {
        const std::vector<uint16_t>& words = section.words;
        // k steps by whole tokens, using words_of, so a run's length word or a copy's width and
        // source words are never counted as symbols.
        for (size_t k = 0; k < words.size();) {
            int32_t symbol = words[k];
            ++counts[symbol];
            k += words_of(symbol);
        }
    }
}

void scale_counts(const int32_t* counts, Weights& weights)
{
    // When every count is 0, most ends at 0. The scaler then has reciprocal 0, and every weight
    // comes out 0 through the count == 0 test.
    int32_t most = -1;
    for (int32_t symbol = 0; symbol < SYMBOL_COUNT; ++symbol) most = std::max(most, counts[symbol]);
    const WeightScaler scaler(most);
    for (int32_t symbol = 0; symbol < SYMBOL_COUNT; ++symbol) weights[symbol] = scaler.weight(counts[symbol]);
}

namespace {

struct MergeEntry {
    int32_t node;
    int32_t weight;
};

int32_t new_node(CodeTree& tree, int32_t left, int32_t right, int32_t symbol)
{
    tree.nodes[tree.node_count] = {static_cast<int16_t>(left), static_cast<int16_t>(right),
                                   static_cast<int16_t>(symbol)};
    return tree.node_count++;
}

// Index of the first entry of least weight among `count` entries from `head`.
int32_t lightest_entry(const MergeEntry* list, int32_t head, int32_t count)
{
    int32_t best = head;
    for (int32_t i = head + 1; i < head + count; ++i) {
        // The strict < keeps the first of equal weights, nearest the head. The decoder repeats
        // this tie-break, so changing it changes the format.
        if (list[i].weight < list[best].weight) best = i;
    }
    return best;
}

void assign_from(const CodeTree& tree, CodeBook& book, int32_t node, uint64_t path, int32_t depth)
{
    const TreeNode& n = tree.nodes[node];
    // A lone leaf is reached at depth 0, so its length is 0 and put_code sends no bit for it.
    if (n.symbol >= 0) {
        book.bits[n.symbol] = path;
        book.length[n.symbol] = static_cast<uint8_t>(depth);
        return;
    }
    assign_from(tree, book, n.left, path, depth + 1);
    // Taking the right child sets bit `depth`, so bit i is the i-th step and 1 means right, as
    // decode_symbol reads it.
    assign_from(tree, book, n.right, path | uint64_t{1} << depth, depth + 1);
}

}  // namespace

bool build_code_tree(const Weights& weights, CodeTree& tree)
{
    MergeEntry list[SYMBOL_COUNT];
    tree.node_count = 0;
    tree.merges = 0;
    tree.root = -1;
    int32_t count = 0;
    for (int32_t symbol = 0; symbol < SYMBOL_COUNT; ++symbol) {
        // Leaves enter in symbol order, which fixes the order for every later tie.
        if (weights[symbol] != 0) list[count++] = {new_node(tree, -1, -1, symbol), weights[symbol]};
    }
    if (count == 0) return false;

    int32_t head = 0;
    while (count > 1) {
        int32_t a = lightest_entry(list, head, count);
        // With weights A5 B1 C1: B is taken out and A refills B's slot, and the head moves past
        // A's old slot. Then C's slot receives node (B,C) with weight 2.
        MergeEntry first = list[a];
        list[a] = list[head];
        ++head;
        --count;
        int32_t b = lightest_entry(list, head, count);
        list[b] = {new_node(tree, first.node, list[b].node, -1), list[b].weight + first.weight};
        ++tree.merges;
    }
    tree.root = list[head].node;
    return true;
}

void assign_codes(const CodeTree& tree, CodeBook& book)
{
    std::fill(std::begin(book.length), std::end(book.length), 0);
    if (tree.root >= 0) assign_from(tree, book, tree.root, 0, 0);
}

void prices_from_codes(const Weights& weights, const CodeBook& book, int32_t* prices)
{
    for (int32_t symbol = 0; symbol < SYMBOL_COUNT; ++symbol)
        prices[symbol] = weights[symbol] != 0 ? book.length[symbol] : ABSENT_SYMBOL_PRICE;
}

void put_code(BitWriter& writer, const CodeBook& book, int32_t symbol)
{
    const uint64_t code = book.bits[symbol];
    const int32_t length = book.length[symbol];
    // Sends the root step first: the low bit of the code, one bit at a time.
    for (int32_t i = 0; i < length; ++i) writer.put(static_cast<int32_t>(code >> i) & 1);
}
