// An archive read whole into memory with its structure and, when given, the
// include file that belongs to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive_view.h"
#include "file_io.h"
#include "include_reader.h"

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
