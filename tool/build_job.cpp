#include "build_job.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "output_file.h"
#include "verify.h"
#include "vortanix.h"

std::array<int32_t, MAX_INPUT_FILES> file_sizes{};
std::array<int32_t, MAX_INPUT_FILES> merge_offsets{};
std::array<int32_t, MAX_INPUT_FILES> section_sizes{};
int32_t section_count = 0;

const char* const compress_messages[5] = {
    "",
    "Not enough memory for compression.",
    "Too many input files.",
    "Input file too long (greater than 65535 bytes).",
    "Archive became too long (an offset overflowed 65535).",
};

namespace {

const char* plural(int32_t count) {
    return count > 1 ? "s" : "";
}

// Opening a FIFO would wait for a writer and a directory or device has no
// length worth reading, so anything but a regular file is refused before it
// is opened. A name we cannot even look at is left to fopen, whose error is
// the one to report.
void refuse_special_file(const std::string& name) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    if (error || std::filesystem::is_regular_file(status)) {
        return;
    }
    const char* reason = std::filesystem::is_directory(status) ? std::strerror(EISDIR) : "Not a regular file";
    fatal_error("Can't read file `%s' : %s", name.c_str(), reason);
}

// Sections are handed over as pointers; an empty buffer may have no storage
// at all, so it gets a valid address that is never read.
const uint8_t* section_pointer(const std::vector<uint8_t>& buffer) {
    static const uint8_t no_bytes = 0;
    return buffer.empty() ? &no_bytes : buffer.data();
}

void release(std::vector<uint8_t>& buffer) {
    std::vector<uint8_t>().swap(buffer);
}

}  // namespace

int64_t file_length(std::FILE* stream) {
#ifdef _WIN32
    // long has 32 bits on Windows: a file of 2 GiB or more must still be
    // measured, so that it is refused as too long like on other hosts.
    if (_fseeki64(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    const int64_t length = _ftelli64(stream);
#else
    if (std::fseek(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    const int64_t length = std::ftell(stream);
#endif
    if (std::fseek(stream, 0, SEEK_SET) != 0) {
        return -1;
    }
    return length;
}

int32_t read_input_files(std::vector<std::vector<uint8_t>>& buffers, int32_t* sizes) {
    constexpr int64_t LARGEST = std::numeric_limits<int32_t>::max();
    buffers.assign(input_count, {});
    int32_t total = 0;
    for (int32_t i = 0; i < input_count; ++i) {
        const std::string& name = input_names[i];
        refuse_special_file(name);
        std::FILE* stream = std::fopen(name.c_str(), "rb");
        if (stream == nullptr) {
            fatal_error("Can't open file `%s': %s", name.c_str(), std::strerror(errno));
        }
        const int64_t length = file_length(stream);
        if (length < 0) {
            const int error = errno;
            std::fclose(stream);
            fatal_error("Can't read file `%s' : %s", name.c_str(), std::strerror(error));
        }
        // The engine counts in signed 32 bits; a length or total beyond that
        // can never become an archive, so it is refused before it is read.
        if (length > LARGEST - total) {
            std::fclose(stream);
            fatal_error("%s", compress_messages[ERR_SECTION_TOO_LONG]);
        }
        sizes[i] = static_cast<int32_t>(length);
        total += sizes[i];
        buffers[i].resize(static_cast<std::size_t>(length));

        errno = 0;
        const std::size_t got = std::fread(buffers[i].data(), 1, buffers[i].size(), stream);
        if (got < buffers[i].size()) {
            // A file that shrank after its length was taken ends early without
            // any error number; say so rather than print "Success".
            const char* reason = errno != 0 ? std::strerror(errno) : "Unexpected end of file";
            std::fclose(stream);
            fatal_error("Can't read file `%s' : %s", name.c_str(), reason);
        }
        std::fclose(stream);
    }
    return total;
}

void merge_files(std::vector<std::vector<uint8_t>>& buffers, const int32_t* sizes, std::vector<uint8_t>& merged,
                 int32_t* offsets) {
    std::size_t sum = 0;
    for (int32_t i = 0; i < input_count; ++i) {
        sum += static_cast<std::size_t>(sizes[i]);
    }
    std::vector<uint8_t> joined;
    joined.reserve(sum);
    int32_t offset = 0;
    for (int32_t i = 0; i < input_count; ++i) {
        joined.insert(joined.end(), buffers[i].begin(), buffers[i].end());
        release(buffers[i]);
        offsets[i] = offset;
        offset += sizes[i];
    }
    merged = std::move(joined);
}

void write_archive(const uint8_t* data, int32_t size) {
    OutputFile file;
    if (!output_open(file, output_name)) {
        fatal_error("Can't create archive `%s': %s", output_name.c_str(), std::strerror(errno));
    }
    if (!output_write(file, data, static_cast<std::size_t>(size))) {
        output_discard(file);
        fatal_error("Can't write to archive '%s': %s", output_name.c_str(), std::strerror(errno));
    }
    if (!output_finish(file)) {
        fatal_error("Can't write to archive '%s': %s", output_name.c_str(), std::strerror(errno));
    }
}

double compression_ratio(int32_t total, int32_t archive_length) {
    if (total == 0) {
        return 0.0;
    }
    return (total - archive_length) * 100.0 / total;
}

void print_summary(std::FILE* out, int32_t total, int32_t files, int32_t archive_length, int32_t sections) {
    std::fprintf(out,
                 "  %li bytes in %i file%s compressed to %li bytes in %i archive section%s.\n"
                 "  Total ratio: %3.2f%%\n",
                 static_cast<long>(total), files, plural(files), static_cast<long>(archive_length), sections,
                 plural(sections), compression_ratio(total, archive_length));
}

void build_archive() {
    std::printf("Reading file%s...\n", plural(input_count));
    std::vector<std::vector<uint8_t>> section_data;
    const int32_t total = read_input_files(section_data, file_sizes.data());

    section_count = input_count;
    section_sizes = file_sizes;
    if (merge_flag) {
        std::printf("Merging files...\n");
        merge_files(section_data, section_sizes.data(), section_data[0], merge_offsets.data());
        section_count = 1;
        section_sizes[0] = total;
        section_data.resize(1);
    }

    std::vector<const uint8_t*> sections;
    for (int32_t i = 0; i < section_count; ++i) {
        sections.push_back(section_pointer(section_data[i]));
    }
    std::vector<uint8_t> archive;
    const int32_t length = engine_compress(sections.data(), section_sizes.data(), section_count, archive);
    if (length == -1) {
        const int32_t code = engine_error;
        fatal_error("%s", code >= 0 && code < 5 ? compress_messages[code] : "");
    }

    if (verify_flag) {
        std::printf("Verifying archive...\n");
        verify_archive(section_data, archive);
    }

    std::printf("Creating archive `%s'...\n", output_name.c_str());
    write_archive(archive.data(), length);
    print_summary(stdout, total, input_count, length, section_count);

    release(archive);
    section_data.clear();
}
