// The code a stored weight table gives, computed fast enough to score
// thousands of candidate tables, and the bytes such a table takes.
//
// A decoder rebuilds the tree from the stored weights with the fixed merge
// procedure (two lightest entries, first of equals from the head, the removed
// slot refilled from the head, the merged node left in the second entry's
// slot). The same moves are made here, but each "first lightest entry" is
// found in a tournament tree over the slots instead of by a linear scan, so a
// table costs O(n log n) rather than O(n^2). The result must equal the
// engine's own tree bit for bit; the tests hold it to that.
#pragma once

#include "engine_state.h"

#include <array>
#include <cstdint>

using WeightTable = std::array<uint8_t, SYMBOL_COUNT>;

struct TableCode {
    std::array<uint8_t, SYMBOL_COUNT> length{};  // 0: no code (absent, or the only symbol)
    std::array<uint32_t, SYMBOL_COUNT> bits{};   // bit i: the i-th step from the root (1 = right)
    int32_t present = 0;                         // symbols of nonzero weight
};

// Code lengths only (and the present count): the search's inner loop.
void table_code_lengths(const WeightTable& weights, TableCode& code);
// Lengths and the codes themselves, for writing streams.
void table_code(const WeightTable& weights, TableCode& code);

// Bytes the packed table takes: plain bytes 0..223, repeat pairs for three or
// more equal entries (at most 32 per pair) and for any value above 223.
int32_t packed_table_length(const WeightTable& weights);
// Appends the packed table.
void append_packed_table(const WeightTable& weights, std::vector<uint8_t>& out);
