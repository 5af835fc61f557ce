#include "archive_check.h"

#include "archive_layout.h"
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
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        check.problem = decode_section(archive, length, layout, i, section);
        if (!check.problem.empty()) return check;
        check.unpacked_bytes += section.bytes.size();
    }
    check.ok = true;
    return check;
}

std::vector<DecodedSection> decode_all_sections(const std::vector<uint8_t>& archive, const ArchiveLayout& layout,
                                                const std::string& name) {
    std::vector<DecodedSection> sections(layout.sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::string problem = decode_section(archive.data(), archive.size(), layout, i, sections[i]);
        if (!problem.empty()) throw Failure(quoted(name) + ": " + problem);
    }
    return sections;
}
