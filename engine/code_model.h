// Code model: one prefix code for all sections of an archive.
//
// Symbol counts are scaled to one byte each (the weight table the archive
// stores), and the code tree is built from those weights by a fixed merge
// procedure. The decoder runs the very same procedure on the stored table, so
// every tie-break in build_code_tree is part of the archive format.
//
// Everything here is a pure function of its arguments, so a search may build
// trees and codes from many candidate tables.
#pragma once

#include "bits.h"
#include "format.h"
#include "tuning.h"

#include <cstdint>

// One weight per symbol, 0 for a symbol absent from the code.
using Weights = int32_t[SYMBOL_COUNT];

struct TreeNode {
    int16_t left;
    int16_t right;
    int16_t symbol;  // -1 for an inner node
};

// The tree lives in a fixed pool of nodes, so building it never allocates
// and cannot fail.
struct CodeTree {
    TreeNode nodes[TREE_NODE_LIMIT];
    int32_t node_count = 0;
    int32_t root = -1;   // -1: no symbol present
    int32_t merges = 0;  // one fewer than the leaves, or 0; the header word counts them
};

// The code of every symbol, as the writer sends it.
struct CodeBook {
    uint64_t bits[SYMBOL_COUNT];   // bit i: the i-th step from the root
    uint8_t length[SYMBOL_COUNT];  // 0: no code (absent, or the only symbol)
};

// The weight of a symbol counted `count` times when the most frequent one is
// counted `most` times: count * WEIGHT_SCALE / most + 1, or 0 for an absent
// symbol. A search scales thousands of candidate tables, so the quotient is
// taken by a multiplication with the reciprocal and set right where rounding
// left it one off (the products stay far below 2^53, so it is never off by
// more).
struct WeightScaler {
    int64_t most;
    double reciprocal;

    explicit WeightScaler(int32_t largest) : most(largest), reciprocal(largest > 0 ? 1.0 / largest : 0.0) {}

    int32_t weight(int32_t count) const
    {
        if (count == 0) return 0;
        const int64_t scaled = int64_t{count} * WEIGHT_SCALE;
        int64_t quotient = static_cast<int64_t>(static_cast<double>(scaled) * reciprocal);
        if (quotient * most > scaled) {
            --quotient;
        } else if ((quotient + 1) * most <= scaled) {
            ++quotient;
        }
        return static_cast<int32_t>(quotient + 1);
    }
};

// Scales raw symbol counts to weights of 1..255 (0 stays 0).
void scale_counts(const int32_t* counts, Weights& weights);

// Builds the tree of the present symbols; false (and root -1) when none is.
bool build_code_tree(const Weights& weights, CodeTree& tree);

// Codes of every leaf of the tree; all lengths 0 when there is no tree.
void assign_codes(const CodeTree& tree, CodeBook& book);

// The next pass's bit prices: a present symbol costs its code length, an
// absent one ABSENT_SYMBOL_PRICE.
void prices_from_codes(const Weights& weights, const CodeBook& book, int32_t* prices);

void put_code(BitWriter& writer, const CodeBook& book, int32_t symbol);
