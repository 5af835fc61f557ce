// The files vtx reads and writes: an archive whole into memory with its
// structure and, when given, the include file that belongs to it; and an
// output file written so that a failure never leaves half of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "include_reader.h"
#include "archive_view.h"

// No archive comes near this: 65535 bytes of streams before the last one
// begins, and the last section's 65535 bytes at a few bytes each.
constexpr std::size_t MAX_ARCHIVE_BYTES = 1 << 20;

// The bytes of an archive file. Throws Failure when it cannot be read, is not
// a regular file or is larger than any archive can be.
std::vector<uint8_t> read_archive_file(const std::string& name);

// The whole of a small text file, bytes unchanged.
std::string read_text_file(const std::string& name, const std::string& kind);

// An archive read and its structure checked, with its include file if one was
// named, checked to belong to it.
struct ArchiveInput {
    std::string name;
    std::vector<uint8_t> bytes;
    ArchiveLayout layout;
    std::optional<IncludeFile> include;
    const IncludeFile* labels() const { return include ? &*include : nullptr; }
};

// Throws Failure when either file cannot be read or does not fit.
ArchiveInput open_archive(const std::string& name, const std::string& include_name);

// Writes text to the file name through a file beside it that replaces it when
// complete; "-" or an empty name is standard output. Throws Failure.
void write_output_file(const std::string& name, const std::string& text);
