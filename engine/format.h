// The archive format, named once: every constant and every size rule that the
// writer and the readers (the decoder, the inspection interface) must agree
// on. An archive image is laid out as
//
//   offset 0      weight table, packed (21..642 bytes, length T)
//   T             pad byte when T is odd (written as 0; readers skip it)
//   E = T+1 & ~1  header word: 4 x merges of the code tree + 6 x sections
//   D = E + 2     directory: per section a 16-bit offset from D to its stream
//                 and its 16-bit size, both big-endian
//   D + 4N        the sections' bit streams, back to back, each byte aligned
//
// Nothing in the image says how many sections there are: the first stream
// starts right after the directory, so the first entry's offset is 4N.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// ---- limits of an archive ----
constexpr int32_t MAX_SECTIONS = 256;
constexpr int32_t MAX_SECTION_SIZE = 65535;  // a directory size field
constexpr int32_t MAX_STREAM_OFFSET = 65535; // a directory offset field, counted from D

// ---- the code alphabet: 256 literals, one run symbol, 64 copy lengths ----
constexpr int32_t LITERAL_COUNT = 256;
constexpr int32_t SYM_RUN = LITERAL_COUNT;
constexpr int32_t SYM_FIRST_COPY = SYM_RUN + 1;
constexpr int32_t MIN_COPY = 3;
constexpr int32_t MAX_COPY = 66;
constexpr int32_t COPY_SYMBOL_BIAS = SYM_FIRST_COPY - MIN_COPY;  // symbol = copy length + 254
constexpr int32_t SYMBOL_COUNT = SYM_FIRST_COPY + (MAX_COPY - MIN_COPY + 1);

static_assert(SYMBOL_COUNT == 321, "the weight table has one entry per symbol");
static_assert(COPY_SYMBOL_BIAS == 254);

// ---- runs: the run symbol repeats the byte before, length - 2 in 5 bits ----
constexpr int32_t MIN_RUN = 2;
constexpr int32_t MAX_RUN = 33;
constexpr int32_t RUN_FIELD_BITS = 5;

static_assert(MAX_RUN - MIN_RUN == (1 << RUN_FIELD_BITS) - 1, "the run field covers exactly 2..33");

// ---- copies: a copy sends its source position, an absolute offset into the
// section, in a field whose width grows with the bytes already produced ----
constexpr int32_t MIN_SOURCE_WIDTH = 4;

// Bits of a copy's source field when `preceding` bytes of the section come
// before the copy: the smallest width >= 4 with preceding <= 2^w + 2, so that
// the largest possible source, preceding - 3, always fits.
constexpr int32_t source_width(int64_t preceding)
{
    return preceding <= (int64_t{1} << MIN_SOURCE_WIDTH) + 2
               ? MIN_SOURCE_WIDTH
               : static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(preceding - MIN_COPY)));
}

static_assert(source_width(18) == 4 && source_width(19) == 5, "the first step of the width");
static_assert(source_width(MAX_SECTION_SIZE - 1) == 16, "every source of the largest section fits 16 bits");

// ---- the weight table: 321 weights of 0..255, each a plain byte 0x00..0xDF
// or in a repeat pair (0xE0 + count - 1, weight) for 1..32 equal weights ----
constexpr int32_t TABLE_PLAIN_LIMIT = 0xDF;
constexpr int32_t TABLE_REPEAT_BYTE = 0xE0;
constexpr int32_t TABLE_MAX_REPEAT = 32;
constexpr int32_t MAX_WEIGHT = 255;
constexpr int32_t MAX_TABLE_BYTES = 2 * SYMBOL_COUNT;  // every weight in a pair of its own

static_assert(TABLE_PLAIN_LIMIT + 1 == TABLE_REPEAT_BYTE, "a byte is either plain or a pair's marker");
static_assert(TABLE_REPEAT_BYTE + TABLE_MAX_REPEAT - 1 == 0xFF, "the marker's low five bits hold count - 1");

// ---- the code tree: built from the weights by one fixed merge procedure ----
// With weights of 1..255 and at most 321 leaves the total weight stays below
// 81856, under the 26th Fibonacci number, so no code is longer than 25 bits.
constexpr int32_t MAX_CODE_LENGTH = 25;
constexpr int32_t TREE_NODE_LIMIT = 2 * SYMBOL_COUNT - 1;

static_assert(int64_t{SYMBOL_COUNT} * MAX_WEIGHT < 121393, "total weight under Fib(26) bounds code length");
static_assert(MAX_CODE_LENGTH < 64, "one 64-bit word holds any code");

// ---- header word and directory ----
constexpr int32_t HEADER_WORD_PER_MERGE = 4;
constexpr int32_t HEADER_WORD_PER_SECTION = 6;
constexpr int32_t HEADER_WORD_BYTES = 2;
constexpr int32_t DIRECTORY_ENTRY_BYTES = 4;  // offset word, size word
constexpr int32_t ENTRY_SIZE_AT = 2;          // the size word's place in an entry

static_assert(DIRECTORY_ENTRY_BYTES == 2 * 2 && ENTRY_SIZE_AT == 2, "an entry is two big-endian words");

// The header word of an archive whose code tree made `merges` merges (one
// fewer than the symbols present, or none) and that holds `sections` sections.
constexpr int32_t header_word(int32_t merges, int32_t sections)
{
    return HEADER_WORD_PER_MERGE * merges + HEADER_WORD_PER_SECTION * sections;
}

static_assert(header_word(SYMBOL_COUNT - 1, MAX_SECTIONS) <= 0xFFFF, "the header word fits its 16 bits");

// Where the header word sits after a packed table of `table_length` bytes: on
// the next even offset, leaving a pad byte after an odd table.
constexpr size_t header_offset(size_t table_length)
{
    return (table_length + 1) & ~size_t{1};
}

constexpr size_t directory_offset(size_t table_length)
{
    return header_offset(table_length) + HEADER_WORD_BYTES;
}
