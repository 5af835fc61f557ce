#include "archive_check.h"

#include "archive_layout.h"
#include "format.h"
#include "failure.h"

namespace {

// Where the decoder gave up: the tokens it read in full and the bytes they made.
std::string where(const DecodedSection& section) {
    const std::size_t count = section.tokens.size();
    const int64_t made = count == 0 ? 0 : int64_t{section.tokens.back().output_start} + section.tokens.back().output_length;
    return " (stopped after " + std::to_string(count) + " token" + (count == 1 ? "" : "s") + " and " +
           std::to_string(made) + " byte" + (made == 1 ? "" : "s") + ")";
}

// Decodes section index into out, or returns what is wrong with it.
std::string decode_section(const uint8_t* archive, std::size_t length, const ArchiveLayout& layout,
                           std::size_t index, DecodedSection& out) {
    out.tokens.clear();
    DecodeFault fault = FAULT_NONE;
    if (engine_inspect_section(archive, length, static_cast<int32_t>(index), out.bytes, out.tokens, &fault) >= 0) {
        return {};
    }
    const std::string section = "section " + std::to_string(index) + " of " + std::to_string(layout.sections.size());
    if (fault == FAULT_MEMORY) return section + ": " + fault_text(fault);
    return section + " is damaged: " + fault_text(fault) + where(out);
}

// Bytes of the stream that a section's tokens take: the writer pads only the
// last byte of each stream.
std::size_t stream_bytes_used(const DecodedSection& section) {
    if (section.tokens.empty()) return 0;
    const Token& last = section.tokens.back();
    const int64_t end_bit = last.bit_offset + last.code_length + last.extra_bits;
    return static_cast<std::size_t>((end_bit + 7) / 8);
}

std::string plural_bytes(std::size_t count) {
    return std::to_string(count) + " byte" + (count == 1 ? "" : "s");
}

// The writer puts the streams back to back in the order of the sections, from
// the end of the directory to the end of the archive. Any other byte is not
// part of the archive, and means it was damaged or made by something else.
std::string misplaced_bytes(const ArchiveLayout& layout, const std::vector<std::size_t>& used, std::size_t length) {
    std::size_t expected = layout.directory_offset + DIRECTORY_ENTRY_BYTES * layout.sections.size();
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        const std::size_t start = layout.sections[i].stream_start;
        if (start > expected) {
            const std::string after = i == 0 ? "the directory" : "the stream of section " + std::to_string(i - 1);
            return plural_bytes(start - expected) + " between " + after + " and that of section " + std::to_string(i) +
                   ", which no packer writes";
        }
        if (start < expected) {
            return "section " + std::to_string(i) + "'s stream starts " + plural_bytes(expected - start) +
                   " before the end of the stream before it, which no packer writes";
        }
        expected = start + used[i];
    }
    if (length > expected) return plural_bytes(length - expected) + " after the last stream, which no packer writes";
    return {};
}

}  // namespace

ArchiveCheck check_archive(const uint8_t* archive, std::size_t length) {
    ArchiveCheck check;
    ArchiveLayout layout;
    DecodeFault fault = FAULT_NONE;
    if (engine_read_layout(archive, length, layout, &fault) < 0) {
        check.problem = fault_text(fault);
        return check;
    }
    check.sections = layout.sections.size();
    DecodedSection section;
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        check.problem = decode_section(archive, length, layout, i, section);
        if (!check.problem.empty()) return check;
        check.unpacked_bytes += section.bytes.size();
        used.push_back(stream_bytes_used(section));
    }
    check.problem = misplaced_bytes(layout, used, length);
    check.ok = check.problem.empty();
    return check;
}

DecodedSection decode_one_section(const std::vector<uint8_t>& archive, const ArchiveLayout& layout,
                                  std::size_t index, const std::string& name) {
    DecodedSection section;
    const std::string problem = decode_section(archive.data(), archive.size(), layout, index, section);
    if (!problem.empty()) throw Failure(quoted(name) + ": " + problem);
    return section;
}

std::vector<DecodedSection> decode_all_sections(const std::vector<uint8_t>& archive, const ArchiveLayout& layout,
                                                const std::string& name) {
    std::vector<DecodedSection> sections;
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        sections.push_back(decode_one_section(archive, layout, i, name));
    }
    return sections;
}
