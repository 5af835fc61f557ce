// The decoding context and the one checked reader every reader of an archive
// goes through (the decoder here, the inspection interface in archive_view.cpp).
//
// Safety rests on two things only. Every byte and bit is read through
// ArchiveReader, which tests its position against the archive's length first;
// and every condition a hostile archive could break is tested with
// require(ok, fault) before anything is written. require is the one failure
// path: it throws BadArchive, which the entries catch and report as -1 with
// ERR_BAD_SECTION (and the fault, for the inspection entries). No read or
// write outside the archive, the weights, the tree or the output can follow.
#pragma once

#include "code_model.h"
#include "format.h"
#include "archive_view.h"
#include "vortanix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct BadArchive {
    DecodeFault fault;
};

inline void require(bool ok, DecodeFault fault)
{
    if (!ok) throw BadArchive{fault};
}

struct ArchiveReader {
    const uint8_t* data = nullptr;
    size_t length = 0;    // SIZE_MAX for the trusting entry, which is not told it
    size_t position = 0;  // next byte
    int32_t bit = 0;      // next bit of that byte, in a bit stream

    bool holds(size_t at, size_t bytes) const { return at <= length && length - at >= bytes; }

    uint8_t byte(DecodeFault fault)
    {
        require(holds(position, 1), fault);
        return data[position++];
    }

    uint8_t byte_at(size_t at, DecodeFault fault) const
    {
        require(holds(at, 1), fault);
        return data[at];
    }

    int32_t word_at(size_t at, DecodeFault fault) const  // big-endian
    {
        require(holds(at, 2), fault);
        return data[at] << 8 | data[at + 1];
    }

    void start_stream(size_t at)
    {
        position = at;
        bit = 0;
    }

    // Bits of a stream, from bit 0 of each byte upward.
    int32_t get_bit()
    {
        require(position < length, FAULT_STREAM_ENDED);
        int32_t value = (data[position] >> bit) & 1;
        if (++bit == 8) {
            bit = 0;
            ++position;
        }
        return value;
    }

    // A field, most significant bit first.
    int32_t field(int32_t width)
    {
        int32_t value = 0;
        for (int32_t i = 0; i < width; ++i) value = (value << 1) | get_bit();
        return value;
    }
};

struct DecodeContext {
    EngineError error = ERR_NONE;
    DecodeFault fault = FAULT_NONE;

    ArchiveReader reader;

    // What the archive's head says (read_archive_head)
    Weights weights = {};
    CodeTree tree;
    size_t table_length = 0;
    size_t directory = 0;
    int32_t section_count = 0;

    // The section being decoded
    size_t stream_start = 0;
    int32_t section_size = 0;
    int32_t produced = 0;  // output bytes so far, also past the size

    // Inspection: when set, every token read is appended here, with its code
    // length from `codes`.
    std::vector<Token>* tokens = nullptr;
    CodeBook codes = {};
};

// The stages of a checked decoding; each may throw BadArchive.
void read_archive_head(DecodeContext& context, const uint8_t* archive, size_t length);
SectionEntry read_directory_entry(const DecodeContext& context, int32_t index);
void decode_section(DecodeContext& context, const SectionEntry& entry, std::vector<uint8_t>& out);
