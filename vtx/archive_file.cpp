#include "archive_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "archive_layout.h"
#include "failure.h"
#include "output_file.h"
#include "split_restore.h"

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

ArchiveInput open_archive(const std::string& name, const std::string& include_name) {
    ArchiveInput input;
    input.name = name;
    input.bytes = read_archive_file(name);
    input.layout = layout_of(input.bytes, name);
    if (!include_name.empty()) {
        // The include file of a split set describes this archive among others.
        const std::string text = read_text_file(include_name, "include file");
        input.include = is_set_include(text) ? include_for_archive(parse_set(text, include_name), name, include_name)
                                             : parse_include(text, include_name);
        check_include_fits(*input.include, section_sizes(input.layout), name);
    }
    return input;
}

void write_output_file(const std::string& name, const std::string& text) {
    if (name.empty() || name == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0) fail_errno("cannot write", "standard output");
        return;
    }
    WriteFailure failure;
    if (!write_output_file(name, text.data(), text.size(), failure)) {
        errno = failure.error;
        fail_errno(failure.step == WriteStep::create ? "cannot create" : "cannot write", name);
    }
}
