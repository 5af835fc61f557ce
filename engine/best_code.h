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

#include "format.h"

#include <array>
#include <cstdint>

using WeightTable = std::array<uint8_t, SYMBOL_COUNT>;

// Code lengths of the tree a decoder builds from the weights; 0 for an absent
// symbol and for the only present one.
using CodeLengths = std::array<uint8_t, SYMBOL_COUNT>;
void table_code_lengths(const WeightTable& weights, CodeLengths& lengths);

// Bytes the packed table takes: plain bytes 0..223, repeat pairs for three or
// more equal entries (at most 32 per pair) and for any value above 223, as
// the layout packs it.
int32_t packed_table_length(const WeightTable& weights);
