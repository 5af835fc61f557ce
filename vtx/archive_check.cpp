#include "archive_check.h"

#include "archive_layout.h"
#include "failure.h"
#include "vortanix.h"

namespace {

std::string section_problem(std::size_t index, std::size_t count, const SectionEntry& section) {
    return "section " + std::to_string(index) + " of " + std::to_string(count) + " is damaged: its " +
           std::to_string(section.stream_length) + "-byte stream does not decode to its " +
           std::to_string(section.size) + " bytes";
}

// Decodes section index into out, or returns what is wrong with it.
std::string decode_section(const uint8_t* archive, std::size_t length, const ArchiveLayout& layout,
                           std::size_t index, std::vector<uint8_t>& out) {
    if (engine_decompress_checked(archive, length, static_cast<int32_t>(index), out) >= 0) return {};
    if (engine_error == ERR_MEMORY) return "not enough memory to decode section " + std::to_string(index);
    return section_problem(index, layout.sections.size(), layout.sections[index]);
}

}  // namespace

ArchiveCheck check_archive(const uint8_t* archive, std::size_t length) {
    ArchiveCheck check;
    ArchiveLayout layout;
    check.problem = read_layout(archive, length, layout);
    if (!check.problem.empty()) return check;
    check.sections = layout.sections.size();
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        check.problem = decode_section(archive, length, layout, i, out);
        if (!check.problem.empty()) return check;
        check.unpacked_bytes += out.size();
    }
    check.ok = true;
    return check;
}

std::vector<std::vector<uint8_t>> decode_all_sections(const std::vector<uint8_t>& archive,
                                                      const std::string& name) {
    ArchiveLayout layout;
    std::string problem = read_layout(archive.data(), archive.size(), layout);
    std::vector<std::vector<uint8_t>> sections(layout.sections.size());
    for (std::size_t i = 0; problem.empty() && i < sections.size(); ++i) {
        problem = decode_section(archive.data(), archive.size(), layout, i, sections[i]);
    }
    if (!problem.empty()) throw Failure(quoted(name) + ": " + problem);
    return sections;
}
