// Licence: zlib (see LICENSE); use it in any program, no credit required.
//
// How far past the end of its output a section's packed stream must end so
// that an unpacker can unpack it in place, over itself.
//
// In place, the caller places the archive so that the section's stream ends
// `gap` bytes after the end of the output buffer:
//
//     output:  [ 0 ............................. size )
//     stream:                [ start ......................... end )
//                                              |<---- gap ---->|
//
// The unpacker writes its output from the low end upward while it reads the
// stream from the low end upward. It must never write over a stream byte that
// it still has to read. Every unpacker here reads the table, builds its tree
// and reads the directory entry before it writes a byte, so the table and the
// directory may lie anywhere before the stream, inside the output or not.
//
// How far an unpacker is done with the stream depends on how it reads it:
// - read-ahead N >= 0: it takes each byte into a register once, when it needs
//   the byte's first bit (unpack16, unpack16s, unpack32, vx_unpack: N = 0),
//   or up to N bytes sooner, always N; after b bits it is done with
//   ceil(b / 8) + N bytes;
// - read-ahead -1: it reads the byte that holds its next bit from memory again
//   for every token (a bit window kept in the stream itself, unpack16f and
//   unpack32f); after b bits it is done only with the floor(b / 8) bytes
//   whose bits are all used.
//
// Take a token t that ends the output at e_t bytes, after b_t bits of the
// stream; by then the unpacker is done with f_t of the P stream bytes (at
// most P) and writes the token's bytes up to output offset e_t - 1. The
// stream starts at output offset size + gap - P, so the token is safe exactly
// when e_t <= size + gap - P + f_t. The smallest gap for which that holds for
// every token is
//
//     gap = P - size + max over tokens (e_t - f_t)
//
// and it is never below 0: the last token has e_t = size and f_t = P, as
// nothing is read after it. Used by the tools that write the margins and by
// the tests that prove them.
#pragma once

#include "vx_unpack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct VxMargin {
    uint32_t size = 0;          // bytes the section unpacks to
    uint32_t stream_start = 0;  // offset of the section's stream in the archive
    uint32_t stream_length = 0; // P: the bytes its tokens take
    uint32_t gap = 0;           // the margin
};

namespace vx_margin_detail {

constexpr unsigned SYM_RUN = 256;
constexpr unsigned MATCH_BIAS = 254;  // a match symbol s copies s - 254 bytes
constexpr unsigned RUN_BITS = 5;

// Counts the bits of a section's tokens, walking the tree that vx_unpack left
// in the work area; the archive has been checked by that call.
struct TokenWalk {
    const uint8_t* stream;
    const vx_work& work;
    uint64_t bits = 0;

    unsigned bit()
    {
        unsigned value = stream[bits / 8] >> (bits % 8) & 1;
        ++bits;
        return value;
    }
    // Node references: an inner node is 0x8000 + twice its slot, a leaf
    // twice its table entry's low bits plus one (0x20nn for symbol 256 + nn).
    unsigned symbol()
    {
        unsigned node = work.root;
        while ((node & 1) == 0) node = work.slot[(node ^ 0x8000) >> 1][bit()];
        node >>= 1;
        return node < SYM_RUN ? node : node - 0x2000 + SYM_RUN;
    }
    // The source field of a match: 4 bits up to 18 bytes made, 5 up to 34,
    // 6 up to 66, and so on.
    static unsigned source_width(uint32_t made)
    {
        unsigned width = 4;
        for (uint32_t threshold = 16; threshold + 3 <= made; threshold *= 2) ++width;
        return width;
    }
    // Bytes the next token makes; its bits are counted.
    uint32_t token(uint32_t made)
    {
        unsigned s = symbol();
        if (s < SYM_RUN) return 1;
        uint32_t field = 0;
        unsigned width = s == SYM_RUN ? RUN_BITS : source_width(made);
        for (unsigned i = 0; i < width; ++i) field = field << 1 | bit();
        return s == SYM_RUN ? field + 2 : s - MATCH_BIAS;
    }
};

inline uint32_t read_word(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) << 8 | at[1];
}

}  // namespace vx_margin_detail

// Stream bytes an unpacker with this read-ahead is done with after `bits`
// bits, of `length` in all.
inline int64_t vx_bytes_done(uint64_t bits, int read_ahead, uint32_t length)
{
    int64_t done = read_ahead < 0 ? static_cast<int64_t>(bits / 8) : static_cast<int64_t>((bits + 7) / 8) + read_ahead;
    return std::min<int64_t>(done, length);
}

// A token as the margin sees it: the output length after it and the stream
// bits used up to its end.
struct VxToken {
    uint32_t end;
    uint64_t bits;
};

// Section `index`'s size, stream start and tokens, or nothing when the C
// unpacker refuses it (damaged archive, no such section).
inline std::optional<VxMargin> vx_section_tokens(const uint8_t* archive, size_t length, unsigned index,
                                                 std::vector<VxToken>& tokens)
{
    using namespace vx_margin_detail;
    long size = vx_section_size(archive, length, index);
    if (size < 0) return std::nullopt;
    std::vector<uint8_t> out(static_cast<size_t>(size) + 1);
    vx_work work;
    if (vx_unpack(archive, length, index, out.data(), static_cast<unsigned long>(size), &work) != size)
        return std::nullopt;

    VxMargin margin;
    margin.size = static_cast<uint32_t>(size);
    margin.stream_start = static_cast<uint32_t>(work.directory + read_word(archive + work.directory + 4 * index));
    TokenWalk walk{archive + margin.stream_start, work};
    tokens.clear();
    for (uint32_t made = 0; made < margin.size;) {
        made += walk.token(made);
        tokens.push_back({made, walk.bits});
    }
    margin.stream_length = static_cast<uint32_t>((walk.bits + 7) / 8);
    return margin;
}

// Stream bytes an unpacker is done with while it writes token i's bytes:
// nothing is read after the last token.
inline int64_t vx_token_done(const std::vector<VxToken>& tokens, size_t i, int read_ahead, uint32_t stream_length)
{
    return i + 1 == tokens.size() ? stream_length : vx_bytes_done(tokens[i].bits, read_ahead, stream_length);
}

// The margin of section `index` for an unpacker with the given read-ahead
// (-1 or more, above), or nothing when the C unpacker refuses the section
// (damaged archive, no such section).
inline std::optional<VxMargin> vx_inplace_margin(const uint8_t* archive, size_t length, unsigned index,
                                                 int read_ahead)
{
    std::vector<VxToken> tokens;
    std::optional<VxMargin> margin = vx_section_tokens(archive, length, index, tokens);
    if (!margin || read_ahead < -1) return std::nullopt;
    int64_t worst = tokens.empty() ? 0 : INT64_MIN;  // an empty section has no token
    for (size_t i = 0; i < tokens.size(); ++i) {
        int64_t done = vx_token_done(tokens, i, read_ahead, margin->stream_length);
        worst = std::max<int64_t>(worst, static_cast<int64_t>(tokens[i].end) - done);
    }
    margin->gap = static_cast<uint32_t>(int64_t{margin->stream_length} - margin->size + worst);
    return margin;
}
