// What `vtx test' and `vtx list' decide about one archive image: its structure
// is read, every section is decoded, token by token, by the engine's checked
// decoder, and the streams must fill the archive back to back as the packer
// writes them, with no byte between or after them.
// Pure: no files and no output, so the fuzz target drives exactly this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_view.h"

struct ArchiveCheck {
    bool ok = false;
    std::string problem;  // empty when ok: what is wrong, naming the section
    std::size_t sections = 0;
    std::size_t unpacked_bytes = 0;
};

ArchiveCheck check_archive(const uint8_t* archive, std::size_t length);

// One section decoded, with the tokens that made it.
struct DecodedSection {
    std::vector<uint8_t> bytes;
    std::vector<Token> tokens;
};

// Decodes one section, or every section, or throws Failure naming the archive
// and what is wrong.
DecodedSection decode_one_section(const std::vector<uint8_t>& archive, const ArchiveLayout& layout,
                                  std::size_t index, const std::string& name);
std::vector<DecodedSection> decode_all_sections(const std::vector<uint8_t>& archive, const ArchiveLayout& layout,
                                                const std::string& name);
