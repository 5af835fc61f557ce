// Reading the files vtx is given: an archive whole into memory, and any text
// file (an include file) as one string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// No archive comes near this: 65535 bytes of streams before the last one
// begins, and the last section's 65535 bytes at a few bytes each.
constexpr std::size_t MAX_ARCHIVE_BYTES = 1 << 20;

// The bytes of an archive file. Throws Failure when it cannot be read, is not
// a regular file or is larger than any archive can be.
std::vector<uint8_t> read_archive_file(const std::string& name);

// The whole of a small text file, bytes unchanged.
std::string read_text_file(const std::string& name, const std::string& kind);
