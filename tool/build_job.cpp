#include "build_job.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <system_error>

#include "host.h"
#include "output_file.h"
#include "verify.h"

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

bool allocate(std::vector<uint8_t>& buffer, std::size_t size) {
    try {
        buffer.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void release(std::vector<uint8_t>& buffer) {
    std::vector<uint8_t>().swap(buffer);
}

}  // namespace

const char* compress_message(EngineError error) {
    switch (error) {
    case ERR_MEMORY:
        return "Not enough memory for compression.";
    case ERR_TOO_MANY_SECTIONS:
        return "Too many input files.";
    case ERR_SECTION_TOO_LONG:
        return "Input file too long (greater than 65535 bytes).";
    case ERR_OFFSET_OVERFLOW:
        return "Archive became too long (an offset overflowed 65535).";
    case ERR_NONE:
    case ERR_BAD_SECTION:
        break;
    }
    return "";
}

int64_t file_length(std::FILE* stream) {
    return host_stream_length(stream);
}

int32_t read_input_files(const std::vector<std::string>& names, std::vector<std::vector<uint8_t>>& buffers,
                         int32_t* sizes) {
    constexpr int64_t LARGEST = std::numeric_limits<int32_t>::max();
    buffers.assign(names.size(), {});
    int32_t total = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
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
            fatal_error("%s", compress_message(ERR_SECTION_TOO_LONG));
        }
        sizes[i] = static_cast<int32_t>(length);
        total += sizes[i];
        if (!allocate(buffers[i], static_cast<std::size_t>(length))) {
            std::fclose(stream);
            fatal_error("Not enough memory for reading file `%s'.", name.c_str());
        }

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
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        sum += static_cast<std::size_t>(sizes[i]);
    }
    std::vector<uint8_t> joined;
    joined.reserve(sum);
    int32_t offset = 0;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        joined.insert(joined.end(), buffers[i].begin(), buffers[i].end());
        release(buffers[i]);
        offsets[i] = offset;
        offset += sizes[i];
    }
    merged = std::move(joined);
}

void write_archive(const std::string& name, const uint8_t* data, int32_t size) {
    WriteFailure failure;
    if (write_output_file(name, data, static_cast<std::size_t>(size), failure)) {
        return;
    }
    if (failure.step == WriteStep::create) {
        fatal_error("Can't create archive `%s': %s", name.c_str(), std::strerror(failure.error));
    }
    fatal_error("Can't write to archive '%s': %s", name.c_str(), std::strerror(failure.error));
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

BuildResult build_archive(const Options& options) {
    const int32_t input_count = options.input_count();
    std::printf("Reading file%s...\n", plural(input_count));
    BuildResult layout;
    std::vector<std::vector<uint8_t>> section_data;
    const int32_t total = read_input_files(options.input_names, section_data, layout.file_sizes.data());

    layout.section_count = input_count;
    layout.section_sizes = layout.file_sizes;
    if (options.merge) {
        std::printf("Merging files...\n");
        merge_files(section_data, layout.section_sizes.data(), section_data[0], layout.merge_offsets.data());
        layout.section_count = 1;
        layout.section_sizes[0] = total;
        section_data.resize(1);
    }

    std::vector<const uint8_t*> sections;
    for (int32_t i = 0; i < layout.section_count; ++i) {
        sections.push_back(section_pointer(section_data[i]));
    }
    std::vector<uint8_t> archive;
    const int32_t length =
        engine_compress(sections.data(), layout.section_sizes.data(), layout.section_count, archive);
    if (length == -1) {
        fatal_error("%s", compress_message(engine_error));
    }

    if (options.verify) {
        std::printf("Verifying archive...\n");
        verify_archive(section_data, archive);
    }

    std::printf("Creating archive `%s'...\n", options.output_name.c_str());
    write_archive(options.output_name, archive.data(), length);
    print_summary(stdout, total, input_count, length, layout.section_count);

    release(archive);
    section_data.clear();
    return layout;
}
