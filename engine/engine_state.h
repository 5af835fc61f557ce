// State shared by the engine's stages, in one place.
//
// The engine runs one compression or decompression at a time, so its stages
// meet in module-level variables rather than passing a context around: the
// driver fills in the section list, the analysis writes the records, the parse
// writes token words, the code model and the layout turn them into an image.
#pragma once

#include "vortanix.h"

#include <bit>
#include <cstdint>
#include <new>
#include <vector>

// The code alphabet: 256 literals, one run symbol, 64 copy lengths (3..66).
constexpr int32_t SYMBOL_COUNT = 321;
constexpr int32_t SYM_RUN = 256;
constexpr int32_t SYM_FIRST_MATCH = 257;
constexpr int32_t MATCH_SYMBOL_BIAS = 254;  // symbol = copy length + 254
constexpr int32_t RUN_FIELD_BITS = 5;       // a run sends its length - 2 in 5 bits
constexpr int32_t MAX_RUN = 33;

constexpr uint8_t CHOICE_RUN = 0;
constexpr uint8_t CHOICE_MATCH = 1;
constexpr uint8_t CHOICE_LITERAL = 2;

// Sections above this length can never be laid out (the format stops at
// 65535) and would overflow the parse's 32-bit bit costs, so they are refused
// before any work is spent on them.
constexpr int32_t LARGEST_ANALYSED_SECTION = 1 << 24;

// What the analysis found and the parse chose at every position of a section,
// kept column by column: the parse's inner loops read long stretches of
// cost_to_end, and narrow columns keep all passes' records in about nine bytes
// per input byte. A length of 0 stands for "no candidate". The byte at a
// position is read from the caller's buffer and the position width is a
// function of the position, so neither is stored.
struct PositionRecords {
    std::vector<int32_t> cost_to_end;   // n + 1 entries, the last one 0
    std::vector<uint8_t> run_length;    // 0 or 2..33
    std::vector<uint8_t> match_length;  // 0 or 3..66
    std::vector<uint16_t> match_source; // absolute position of the copy's start
    std::vector<uint8_t> choice;        // CHOICE_*
};

// One section of the compression in progress.
struct SectionState {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    PositionRecords records;
    // A literal is one word (the byte), a run two (256, length - 2), a copy
    // three (length + 254, position width, source position).
    std::vector<uint16_t> words;
};

// ---- shared by all stages of one compression ----
inline std::vector<SectionState> sections;
inline int32_t cost_table[SYMBOL_COUNT];      // bits the parse charges per symbol
inline int32_t frequency_table[SYMBOL_COUNT]; // raw counts, then scaled 0..255
inline int32_t run_cost = 0;                  // price of a run apart from what follows
inline int64_t total_input_bytes = 0;

// Bits in which a copy's source position is sent when `preceding` bytes of the
// section come before it: the smallest width >= 4 with preceding <= 2^w + 2,
// so that the largest possible source, preceding - 3, always fits.
inline int32_t position_width(int64_t preceding)
{
    return preceding <= 18 ? 4 : static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(preceding - 3)));
}

// ---- allocation ----
// Every buffer the engine takes goes through here, so that a test can make the
// n-th allocation fail and watch the engine report ERR_MEMORY cleanly.
inline int32_t allocations_until_failure = -1;  // -1: never fail

template <class T>
void allocate(std::vector<T>& buffer, size_t count)
{
    if (allocations_until_failure >= 0 && allocations_until_failure-- == 0) throw std::bad_alloc();
    buffer.assign(count, T{});
}

template <class T>
void release(std::vector<T>& buffer)
{
    std::vector<T>().swap(buffer);
}

// Tests watch each pass's image length through this; null in normal use.
inline void (*pass_observer)(int32_t image_length) = nullptr;

// ---- stage entries used by the driver and decoder ----
void analyse_sections();
void parse_sections();
int32_t lay_out_archive(std::vector<uint8_t>& image);  // image length, or -1 with engine_error set
void put_frequency_table();

// Code model (code_model.cpp)
void count_symbols();
bool build_code_tree();  // false when no symbol is present
void assign_codes();
void put_code(int32_t symbol);
int32_t decode_symbol();
void free_code_tree();
void free_codes();
extern int32_t header_word_counter;

// Bit streams (bits.cpp). The writer lays bits into `image` from bit 0 of each
// byte upward; multi-bit fields go most significant bit first.
inline std::vector<uint8_t>* output_image = nullptr;
inline int32_t output_index = 0;
void bits_set_output(std::vector<uint8_t>& image, int32_t index);
void bits_ensure_room(int64_t bytes_past_index);
void bits_begin_section();
void bits_put(int32_t bit);
void bits_put_field(int32_t value, int32_t width);
void bits_end_section();

// The reader never reads past `input_length`: a read beyond it yields 0 bits
// and raises `read_overrun`, which the decoder reports as a bad section.
inline const uint8_t* input_archive = nullptr;
inline size_t input_length = 0;
inline size_t read_position = 0;
inline bool read_overrun = false;
void bits_reader_reset();
int32_t bits_get();
int32_t bits_get_field(int32_t width);
