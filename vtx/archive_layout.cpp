#include "archive_layout.h"

#include "failure.h"

namespace {

constexpr int SYMBOLS = 321;
constexpr int FIRST_REPEAT_BYTE = 0xE0;
constexpr std::size_t ENTRY_BYTES = 4;

uint32_t word_at(const uint8_t* archive, std::size_t at) {
    return static_cast<uint32_t>(archive[at] << 8 | archive[at + 1]);
}

// Walks the packed table's items without keeping the weights: a plain byte is
// one entry, a repeat byte and its value are 1..32 entries.
std::string measure_table(const uint8_t* archive, std::size_t length, std::size_t& table_length) {
    std::size_t at = 0;
    int entries = 0;
    while (entries < SYMBOLS) {
        if (at >= length) return "the frequency table runs past the end";
        const int b = archive[at++];
        if (b < FIRST_REPEAT_BYTE) {
            ++entries;
            continue;
        }
        if (at >= length) return "the frequency table runs past the end";
        ++at;
        entries += (b & 0x1F) + 1;
        if (entries > SYMBOLS) return "the frequency table has more than 321 entries";
    }
    table_length = at;
    return {};
}

}  // namespace

std::string read_layout(const uint8_t* archive, std::size_t length, ArchiveLayout& layout) {
    layout = ArchiveLayout{};
    layout.length = length;
    if (std::string problem = measure_table(archive, length, layout.table_length); !problem.empty()) {
        return problem;
    }
    layout.has_pad = layout.table_length % 2 != 0;
    layout.header_at = layout.table_length + (layout.has_pad ? 1 : 0);
    layout.directory_at = layout.header_at + 2;
    if (layout.directory_at + ENTRY_BYTES > length) return "the archive ends before its directory";
    layout.header_word = word_at(archive, layout.header_at);

    // The archive stores no section count: the first stream follows the
    // directory, so the first entry's offset is four times the count.
    const uint32_t first_offset = word_at(archive, layout.directory_at);
    if (first_offset < ENTRY_BYTES || first_offset % ENTRY_BYTES != 0) {
        return "the directory's first offset " + std::to_string(first_offset) + " is not 4 x a section count";
    }
    const std::size_t count = first_offset / ENTRY_BYTES;
    if (layout.directory_at + first_offset > length) return "the archive ends inside its directory";
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = layout.directory_at + ENTRY_BYTES * i;
        SectionEntry section;
        section.offset = word_at(archive, entry);
        section.size = word_at(archive, entry + 2);
        section.stream_at = layout.directory_at + section.offset;
        layout.sections.push_back(section);
    }
    // Streams lie back to back in section order, so each one ends where the
    // next begins and the last one at the end of the archive.
    for (std::size_t i = 0; i < count; ++i) {
        SectionEntry& section = layout.sections[i];
        const std::size_t end = i + 1 < count ? layout.sections[i + 1].stream_at : length;
        if (section.stream_at > length) {
            return "section " + std::to_string(i) + " begins past the end of the archive";
        }
        if (end < section.stream_at) {
            return "section " + std::to_string(i + 1) + " begins before section " + std::to_string(i);
        }
        section.stream_length = end - section.stream_at;
    }
    return {};
}

ArchiveLayout layout_of(const std::vector<uint8_t>& archive, const std::string& name) {
    ArchiveLayout layout;
    const std::string problem = read_layout(archive.data(), archive.size(), layout);
    if (!problem.empty()) throw Failure(quoted(name) + " is not a valid archive: " + problem);
    return layout;
}

std::vector<uint32_t> section_sizes(const ArchiveLayout& layout) {
    std::vector<uint32_t> sizes;
    for (const SectionEntry& section : layout.sections) sizes.push_back(section.size);
    return sizes;
}
