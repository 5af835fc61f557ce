#include "archive_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "failure.h"

namespace fs = std::filesystem;

namespace {

// Reads at most limit + 1 bytes, so that an oversized file is noticed without
// reading all of it.
std::string read_bounded(const std::string& name, const std::string& kind, std::size_t limit) {
    std::error_code error;
    if (fs::is_directory(name, error)) {
        throw Failure("cannot read " + kind + " " + quoted(name) + ": it is a folder");
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"), std::fclose);
    if (!file) fail_errno("cannot open " + kind, name);
    std::string bytes;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, got);
        if (bytes.size() > limit) {
            throw Failure(kind + " " + quoted(name) + " is too large (more than " + std::to_string(limit) +
                          " bytes)");
        }
    }
    if (std::ferror(file.get())) fail_errno("cannot read " + kind, name);
    return bytes;
}

}  // namespace

std::vector<uint8_t> read_archive_file(const std::string& name) {
    const std::string bytes = read_bounded(name, "archive", MAX_ARCHIVE_BYTES);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string read_text_file(const std::string& name, const std::string& kind) {
    return read_bounded(name, kind, MAX_ARCHIVE_BYTES);
}
