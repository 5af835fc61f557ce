// An archive's structure and sections through the engine's inspection
// interface, with its faults put into words for vtx's messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_view.h"

// What a fault means, as the end of a sentence about the archive or section.
std::string fault_text(DecodeFault fault);

// The layout of a whole archive file, or a Failure naming it and what is wrong.
ArchiveLayout layout_of(const std::vector<uint8_t>& archive, const std::string& name);

// The decoded size of every section, in order.
std::vector<uint32_t> section_sizes(const ArchiveLayout& layout);

// The bytes the shared parts take: table, pad byte, header word, directory.
struct Overhead {
    std::size_t table, pad, header_word, directory;
    std::size_t total() const { return table + pad + header_word + directory; }
};
Overhead overhead_of(const ArchiveLayout& layout);
