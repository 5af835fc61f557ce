// Inspection: an archive's structure read without decoding, and a section
// decoded token by token -- the base for programs that list, test, extract
// and report on archives.
//
// Both entries are checked like engine_decompress_checked: any bytes may come
// in, nothing outside archive[0, length) is ever read, and a malformed archive
// gets -1 and a DecodeFault saying which part is wrong. They keep no state:
// calls may run at the same time on any threads.
#pragma once

#include "format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// What made a checked decoding or an inspection give up. Every fault but
// FAULT_MEMORY is reported by the thin decoding entry as ERR_BAD_SECTION.
enum DecodeFault : int32_t {
    FAULT_NONE = 0,
    FAULT_TABLE_TRUNCATED = 1,      // the archive ends inside the weight table
    FAULT_TABLE_OVERFLOW = 2,       // a repeat pair reaches past the last weight
    FAULT_DIRECTORY_TRUNCATED = 3,  // the archive ends inside the header word or the directory
    FAULT_NO_SECTIONS = 4,          // the first directory offset leaves room for no entry
    FAULT_INDEX = 5,                // the section index is not below the section count
    FAULT_NO_CODE = 6,              // a section has bytes but the table has no symbol
    FAULT_STREAM_ENDED = 7,         // a section's stream runs past the end of the archive
    FAULT_RUN_FIRST = 8,            // a run comes before any byte it could repeat
    FAULT_COPY_SOURCE = 9,          // a copy reads bytes the section has not produced yet
    FAULT_SIZE = 10,                // the tokens run past the section's stored size
    FAULT_MEMORY = 11,              // the output buffer could not be allocated
};

// One section as the directory describes it.
struct SectionEntry {
    uint32_t stream_offset = 0;  // as stored: from the directory's start to the stream
    uint32_t size = 0;           // bytes the section decodes to, as stored
    size_t stream_start = 0;     // directory_offset + stream_offset: absolute offset of the stream
    // Bytes from stream_start to the next stream in archive order (streams
    // sorted by start, ties by index), the last one up to the archive's end;
    // 0 for an empty section sharing its start with the next, and for a
    // stream said to start at or past the archive's end.
    size_t stream_length = 0;
};

// An archive's structure, in the order of its bytes (see format.h).
struct ArchiveLayout {
    size_t table_offset = 0;     // always 0: the archive opens with the table
    size_t table_length = 0;     // bytes of the packed weight table
    bool has_pad = false;        // an odd table is followed by a pad byte
    uint8_t pad_value = 0;       // its value (the engine writes 0; readers ignore it)
    size_t header_offset = 0;    // where the header word is
    uint16_t header_word = 0;    // as stored; the engine writes 4 x merges + 6 x sections
    size_t directory_offset = 0; // D: where the directory starts, and what stream offsets count from
    // Inferred from the first directory offset / 4 (the first stream starts
    // right after the directory); every entry lies inside the archive.
    int32_t section_count = 0;
    std::array<uint8_t, SYMBOL_COUNT> weights{};       // the unpacked table, one weight per symbol
    std::array<uint8_t, SYMBOL_COUNT> code_lengths{};  // bits of each symbol's code; 0: absent, or the only symbol
    std::array<uint32_t, SYMBOL_COUNT> codes{};        // each code's bits, bit i the i-th sent (first bit = bit 0)
    int32_t merges = 0;                                // merges of the code tree: present symbols - 1, or 0
    std::vector<SectionEntry> sections;
};

// Reads the structure of archive[0, length) without decoding a stream.
// Returns the section count, or -1 with `fault` (if given) saying what is
// malformed; out is then only partly filled.
int32_t engine_read_layout(const uint8_t* archive, size_t length, ArchiveLayout& out,
                           DecodeFault* fault = nullptr);

enum TokenKind : uint8_t {
    TOKEN_LITERAL = 0,
    TOKEN_RUN = 1,
    TOKEN_COPY = 2,
};

struct Token {
    TokenKind kind = TOKEN_LITERAL;
    int32_t symbol = 0;       // 0..255 literal byte, 256 run, 257..320 copy of length symbol - 254
    int32_t code_length = 0;  // bits of the symbol's code (0 when it is the only symbol)
    int32_t extra_bits = 0;   // width of the run's count field (5) or of the copy's source field; 0 for a literal
    int32_t extra_value = 0;  // the field's value: run length - 2, or the copy's source position
    int32_t output_start = 0; // offset in the section of the first byte this token produced
    int32_t output_length = 0;// bytes it produced: 1, the run length or the copy length
    int64_t bit_offset = 0;   // where its code starts, in bits from the first bit of the section's stream
};

// Decodes section `index` with the checked decoder, appending every token to
// tokens as it is read. Returns the section's size, or -1 with `fault` (if
// given) set. On a fault after the directory was read, out is the buffer of
// the stored size holding what was decoded, and tokens holds every token
// read in full (the last one may be the one that ran past the stored size),
// so a caller can say where the section went wrong.
int32_t engine_inspect_section(const uint8_t* archive, size_t length, int32_t index, std::vector<uint8_t>& out,
                               std::vector<Token>& tokens, DecodeFault* fault = nullptr);
