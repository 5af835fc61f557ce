// Inspection entries (archive_view.h), on the decoder's context and checked reader.
#include "decoder.h"

#include <algorithm>
#include <new>
#include <numeric>

namespace {

// Copies each symbol's weight, code length and code bits, and the tree's merges, into the layout;
// assign_codes runs first so that context.codes matches the tree that read_archive_head read.
void fill_codes(DecodeContext& context, ArchiveLayout& out)
{
    assign_codes(context.tree, context.codes);
    for (int32_t symbol = 0; symbol < SYMBOL_COUNT; ++symbol) {
        out.weights[symbol] = static_cast<uint8_t>(context.weights[symbol]);
        out.code_lengths[symbol] = context.codes.length[symbol];
        out.codes[symbol] = static_cast<uint32_t>(context.codes.bits[symbol]);
    }
    out.merges = context.tree.merges;
}

// Each stream runs to the start of the next in archive order; streams said to
// start past the end are empty.
void measure_streams(std::vector<SectionEntry>& sections, size_t length)
{
    // Sorts indices rather than entries, so the sections keep their directory order; stable_sort
    // keeps equal starts in directory order, so of two sections sharing a start the first gets
    // length 0 and the second runs to the next start.
    std::vector<size_t> order(sections.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sections[a].stream_start < sections[b].stream_start; });
    for (size_t k = 0; k < order.size(); ++k) {
        SectionEntry& entry = sections[order[k]];
        size_t end = k + 1 < order.size() ? sections[order[k + 1]].stream_start : length;
        // For example, in a 100-byte archive a stream at 90 whose successor starts at 120 gets 10
        // bytes, and one starting at 130 gets 0.
        end = std::min(end, length);
        entry.stream_length = end > entry.stream_start ? end - entry.stream_start : 0;
    }
}

void read_layout(DecodeContext& context, const uint8_t* archive, size_t length, ArchiveLayout& out)
{
    require(archive != nullptr, FAULT_TABLE_TRUNCATED);
    // Must come first: it sets the table length, directory and section count that every later step
    // reads.
    read_archive_head(context, archive, length);
    out.table_offset = 0;
    out.table_length = context.table_length;
    out.header_offset = header_offset(context.table_length);
    // A pad byte lies between the table and the header only when header_offset moves past the
    // table's end.
    out.has_pad = out.header_offset != context.table_length;
    out.pad_value = out.has_pad ? context.reader.byte_at(context.table_length, FAULT_DIRECTORY_TRUNCATED) : 0;
    out.header_word = static_cast<uint16_t>(context.reader.word_at(out.header_offset, FAULT_DIRECTORY_TRUNCATED));
    out.directory_offset = context.directory;
    out.section_count = context.section_count;
    fill_codes(context, out);
    // Cleared so that a reused layout holds only this archive's sections.
    out.sections.clear();
    out.sections.reserve(static_cast<size_t>(context.section_count));
    for (int32_t i = 0; i < context.section_count; ++i) out.sections.push_back(read_directory_entry(context, i));
    measure_streams(out.sections, length);
}

// Runs `body` under the checked decoder's one failure path: -1 and the
// fault, or body's result and FAULT_NONE.
template <class Body>
int32_t checked(DecodeFault* fault, Body&& body)
{
    DecodeFault result = FAULT_NONE;
    int32_t value = -1;
    try {
        value = body();
    } catch (const BadArchive& bad) {
        result = bad.fault;
    } catch (const std::bad_alloc&) {
        result = FAULT_MEMORY;
    }
    // A null fault pointer means the caller wants only the value.
    if (fault != nullptr) *fault = result;
    return result == FAULT_NONE ? value : -1;
}

}  // namespace

int32_t engine_read_layout(const uint8_t* archive, size_t length, ArchiveLayout& out, DecodeFault* fault)
{
    return checked(fault, [&] {
        // A fresh context for each call, so no decoder state carries from one call to the next.
        DecodeContext context;
        read_layout(context, archive, length, out);
        return out.section_count;
    });
}

int32_t engine_inspect_section(const uint8_t* archive, size_t length, int32_t index, std::vector<uint8_t>& out,
                               std::vector<Token>& tokens, DecodeFault* fault)
{
    // Cleared first, so a failure before decoding leaves both empty; a failure inside
    // decode_section can leave part of the section behind.
    tokens.clear();
    out.clear();
    return checked(fault, [&] {
        DecodeContext context;
        context.tokens = &tokens;
        require(archive != nullptr, FAULT_TABLE_TRUNCATED);
        read_archive_head(context, archive, length);
        assign_codes(context.tree, context.codes);
        SectionEntry entry = read_directory_entry(context, index);
        // Sized to the section's length, zero-filled, before decode_section writes into it.
        out.assign(entry.size, 0);
        decode_section(context, entry, out);
        return static_cast<int32_t>(entry.size);
    });
}
