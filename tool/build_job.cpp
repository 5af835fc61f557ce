/*
 * Reads each input file whole into its own buffer, optionally joins them all into one section,
 * hands the section pointers and sizes to engine_compress, optionally verifies the result, writes
 * the archive and prints a summary. build_archive calls the other functions in that order and
 * fills a BuildResult with the length of each file, the length of each section and, when merging,
 * where each file starts inside the single section. Every failure ends in fatal_error with a
 * message, so the helpers return only on success. Buffers are freed as soon as their bytes have
 * been copied or used.
 */
#include "build_job.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "output_file.h"
#include "read_file.h"
#include "verify.h"

namespace {

// Counts of 0 and 1 both take the singular, so an empty run prints "0 file".
const char* plural(int32_t count) {
    return count > 1 ? "s" : "";
}

// Sections are handed over as pointers; an empty buffer may have no storage
// at all, so it gets a valid address that is never read.
const uint8_t* section_pointer(const std::vector<uint8_t>& buffer) {
    static const uint8_t no_bytes = 0;
    return buffer.empty() ? &no_bytes : buffer.data();
}

// Swapping with an empty temporary frees the storage; clear() would keep the capacity allocated.
void release(std::vector<uint8_t>& buffer) {
    std::vector<uint8_t>().swap(buffer);
}

}  // namespace

// ERR_NONE and ERR_BAD_SECTION have no message of their own here and fall through to the empty
// string.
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

namespace {

// Every message names the file; the order of the checks is the order in
// which a run meets them.
[[noreturn]] void refuse_input(const std::string& name, const ReadFailure& failure) {
    const char* file = name.c_str();
    // Each failed ReadStep picks its own message; too_large reuses the compressor's
    // section-too-long text.
    switch (failure.step) {
    case ReadStep::not_regular:
        fatal_error("Can't read file `%s' : %s", file,
                    failure.error != 0 ? std::strerror(failure.error) : "Not a regular file");
    case ReadStep::open:
        fatal_error("Can't open file `%s': %s", file, std::strerror(failure.error));
    case ReadStep::too_large:
        fatal_error("%s", compress_message(ERR_SECTION_TOO_LONG));
    case ReadStep::memory:
        fatal_error("Not enough memory for reading file `%s'.", file);
    case ReadStep::length:
    case ReadStep::read:
        break;
    }
    // A file that shrank after its length was taken ends early without any
    // error number; say so rather than print "Success".
    fatal_error("Can't read file `%s' : %s", file,
                failure.error != 0 ? std::strerror(failure.error) : "Unexpected end of file");
}

}  // namespace

int32_t read_input_files(const std::vector<std::string>& names, std::vector<std::vector<uint8_t>>& buffers,
                         int32_t* sizes) {
    constexpr int64_t LARGEST = std::numeric_limits<int32_t>::max();
    // One empty buffer per name, so buffers[i] exists before it is read; sizes must have room for
    // names.size() entries.
    buffers.assign(names.size(), {});
    int32_t total = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The engine counts in signed 32 bits; a length or total beyond that
        // can never become an archive, so it is refused before it is read.
        const auto limit = static_cast<std::uint64_t>(LARGEST - total);
        ReadFailure failure;
        // The limit shrinks as files are read: with 2147483000 bytes already read, the next file
        // may bring at most 647.
        if (!read_whole_file(names[i], limit, ReadKind::regular_only, buffers[i], failure)) {
            refuse_input(names[i], failure);
        }
        sizes[i] = static_cast<int32_t>(buffers[i].size());
        total += sizes[i];
    }
    return total;
}

// The total is taken from sizes so the joined copy is reserved once. The bytes go into a separate
// vector and are moved into merged only at the end, because merged may be buffers[0], and
// appending to it directly would add onto the first file. Freeing each buffer after its copy keeps
// peak memory near the total plus one file. For sizes 10, 20 and 5 the offsets come out as 0, 10
// and 30.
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
    // A failure to create the file and a failure while writing get different messages.
    if (failure.step == WriteStep::create) {
        fatal_error("Can't create archive `%s': %s", name.c_str(), std::strerror(failure.error));
    }
    fatal_error("Can't write to archive '%s': %s", name.c_str(), std::strerror(failure.error));
}

// The difference is taken in integers, then scaled in double: 1000 bytes packed to 400 gives
// 60.00; an archive longer than its input gives a negative ratio.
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

// Sizes go into fixed arrays of MAX_INPUT_FILES entries, one per input name. section_sizes starts
// as a copy of file_sizes and is changed only by merging.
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
        // section_data[0] is both a source and the destination of the merge; afterwards its one
        // section holds the total, and resize(1) drops the buffers that were already freed.
        merge_files(section_data, layout.section_sizes.data(), section_data[0], layout.merge_offsets.data());
        layout.section_count = 1;
        layout.section_sizes[0] = total;
        section_data.resize(1);
    }

    // An empty file still gets a non-null pointer from section_pointer.
    std::vector<const uint8_t*> sections;
    for (int32_t i = 0; i < layout.section_count; ++i) {
        sections.push_back(section_pointer(section_data[i]));
    }
    std::vector<uint8_t> archive;
    const int32_t length =
        engine_compress(sections.data(), layout.section_sizes.data(), layout.section_count, archive);
    // engine_compress reports failure as -1 with the reason in engine_error; otherwise length is
    // the archive size written below.
    if (length == -1) {
        fatal_error("%s", compress_message(engine_error));
    }

    // Verification runs before anything is written, while section_data still holds the inputs.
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
