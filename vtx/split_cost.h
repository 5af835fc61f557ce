// The price of packing a group of files into one archive, estimated from the
// tokens each file got when it was packed alone: the group's code is built
// from the summed symbol counts exactly as the engine builds it (the weight
// scaling, the merge procedure, the packed table), and every file's tokens
// are priced under that code. No parse runs here, so a search can price
// thousands of candidate groups for the cost of one packing.
//
// The estimate leaves out what a group's own parse gains by adapting to the
// group's code and, for a merged section, copies across file boundaries; the
// final archives are packed for real and those figures decide.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "format.h"

// What a file's tokens cost apart from their codes.
struct FileTokens {
    std::array<int32_t, SYMBOL_COUNT> counts{};  // tokens per symbol
    int64_t field_bits = 0;                       // run lengths and copy sources
    int32_t bytes = 0;                            // the file's length
};

// The tokens of section `index` of an archive, read with the checked decoder.
// Returns false when the section does not decode to `expected`.
bool tokens_of_section(const std::vector<uint8_t>& archive, int32_t index, const std::vector<uint8_t>& expected,
                       FileTokens& tokens);

// A group's summed tokens: adding and removing files keeps it current.
struct GroupTally {
    std::array<int32_t, SYMBOL_COUNT> counts{};
    int64_t field_bits = 0;
    int64_t bytes = 0;
    int32_t files = 0;

    void add(const FileTokens& file, int sign = 1);
    void add(const GroupTally& other, int sign = 1);
};

// Estimated bits of the archive holding the group: table, pad, header word,
// directory and streams, each stream rounded up by half a byte on average.
// The code is the same whether the files keep a section each or share one
// merged section, so both prices come from one build of it.
struct GroupPrice {
    int64_t separate = 0;  // one section per file
    int64_t merged = 0;    // all files back to back in one section
};
GroupPrice price_bits(const GroupTally& group);

// Never more than price_bits gives, for a fraction of its work: the table is
// sized exactly but the streams are priced at the entropy of the counts,
// which no prefix code beats. A search skips the exact price of any candidate
// whose floor already rules it out.
GroupPrice price_floor(const GroupTally& group);
// The floor of the two groups packed together.
GroupPrice price_floor(const GroupTally& a, const GroupTally& b);
