// The structure of an archive read without decoding: where the frequency
// table ends, the pad byte, the header word, the directory, and where each
// section's stream lies. Every read is checked against the archive's length,
// so any bytes at all give either a layout or the reason there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SectionEntry {
    uint32_t offset = 0;        // from the directory's start, as stored
    uint32_t size = 0;          // bytes the section decodes to
    std::size_t stream_at = 0;  // in the archive
    std::size_t stream_length = 0;
};

struct ArchiveLayout {
    std::size_t length = 0;        // the whole archive
    std::size_t table_length = 0;  // packed frequency table
    bool has_pad = false;
    std::size_t header_at = 0;
    uint32_t header_word = 0;
    std::size_t directory_at = 0;
    std::vector<SectionEntry> sections;
};

// Fills layout and returns an empty string, or returns what is wrong.
std::string read_layout(const uint8_t* archive, std::size_t length, ArchiveLayout& layout);

// The layout of a whole archive file, or a Failure naming it and what is wrong.
ArchiveLayout layout_of(const std::vector<uint8_t>& archive, const std::string& name);

// The decoded size of every section, in order.
std::vector<uint32_t> section_sizes(const ArchiveLayout& layout);
