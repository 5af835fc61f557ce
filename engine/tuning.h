// The choices of the parse and the code model that the format leaves open.
// Each value below decides output bytes: changing one changes archives (the
// pinned real-data table in the tests shows it), so change one only on
// purpose and record the new table.
#pragma once

#include "format.h"

// Prices, in bits, of the first pass, before any code exists: a literal about
// as dear as in an even code of 128 symbols, every other symbol dearer, so
// that the first parse takes a run or a copy only where it clearly saves.
constexpr int32_t FIRST_PASS_LITERAL_PRICE = 7;
constexpr int32_t FIRST_PASS_OTHER_PRICE = 10;

// Price in the next pass of a symbol the last code did not have: dearer than
// the code of a present symbol almost ever is, so that a pass brings a symbol
// back only where it saves a great deal.
constexpr int32_t ABSENT_SYMBOL_PRICE = 20;

// Symbol counts are scaled to weights of 1..255 as count * 254 / most + 1:
// the most frequent symbol gets the top weight, and a symbol used once stays
// present (weight 0 would drop it from the code).
constexpr int32_t WEIGHT_SCALE = MAX_WEIGHT - 1;

// Equal weights go into a repeat pair from three on: two of them take two
// bytes either way, and the writer has always written those plain.
constexpr int32_t SHORTEST_PAIRED_STRETCH = 3;

// The run price rule: a run is priced once, before the first pass, at the run
// symbol's first-pass price plus its length field, and keeps that price in
// every later pass although the code changes. Pricing it from each pass's
// code instead would change the archives.
constexpr int32_t run_price(int32_t run_symbol_price)
{
    return run_symbol_price + RUN_FIELD_BITS;
}

// Passes by default: each parses under the last pass's code and the shortest
// image wins; every pass costs a parse and a layout.
constexpr int32_t DEFAULT_PASS_COUNT = 16;

// Sections above this length can never be laid out (the format stops at
// 65535) and would overflow the parse's 32-bit bit costs, so they are refused
// before any work is spent on them. Does not change output bytes.
constexpr int32_t LARGEST_ANALYSED_SECTION = 1 << 24;
