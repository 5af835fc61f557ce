/*
 * Reads a whole named file into a byte vector and, on failure, records the step and errno where it
 * stopped. read_whole_file first classes the name with std::filesystem::status: a folder is always
 * refused, and any other non-regular file is refused unless the kind is any_but_folder. It then
 * opens the file with fopen. A regular file is sized and read in one fread, so the limit is
 * checked before any memory is taken; anything else is read in 64 KiB chunks until the stream
 * ends. The unique_ptr's fclose closes the stream on every return.
 */
#include "read_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "host.h"

namespace {

using Stream = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Always returns false, so callers can write "return fail(...)" or "ok || fail(...)".
bool fail(ReadFailure& failure, ReadStep step, int error) {
    failure.step = step;
    failure.error = error;
    return false;
}

// A bad_alloc for a huge length becomes a false return, which is reported as ReadStep::memory.
bool allocate(std::vector<std::uint8_t>& bytes, std::size_t size) {
    try {
        bytes.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A name that cannot even be looked at is left to fopen, whose error is the
// one to report.
bool kind_allowed(const std::string& name, ReadKind kind, bool& regular, ReadFailure& failure) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    // A failed status counts as regular, so the caller still calls fopen.
    regular = error || std::filesystem::is_regular_file(status);
    if (error || regular) {
        return true;
    }
    if (std::filesystem::is_directory(status)) {
        return fail(failure, ReadStep::not_regular, EISDIR);
    }
    // For example, a FIFO with regular_only fails here with error 0, while with any_but_folder it
    // passes with regular left false.
    return kind == ReadKind::any_but_folder || fail(failure, ReadStep::not_regular, 0);
}

bool read_known_length(std::FILE* stream, std::uint64_t limit, std::vector<std::uint8_t>& bytes,
                       ReadFailure& failure) {
    const std::int64_t length = host_stream_length(stream);
    if (length < 0) {
        return fail(failure, ReadStep::length, errno);
    }
    // Checked before allocate, so a 10 GB file with a 1 MB limit costs no memory.
    if (static_cast<std::uint64_t>(length) > limit) {
        return fail(failure, ReadStep::too_large, 0);
    }
    if (!allocate(bytes, static_cast<std::size_t>(length))) {
        return fail(failure, ReadStep::memory, ENOMEM);
    }
    errno = 0;
    if (std::fread(bytes.data(), 1, bytes.size(), stream) < bytes.size()) {
        // A file that shrank after its length was taken ends early without
        // any error number.
        return fail(failure, ReadStep::read, errno);
    }
    return true;
}

// A pipe or device has no length to take: read until it ends or gives more
// than the limit.
bool read_to_end(std::FILE* stream, std::uint64_t limit, std::vector<std::uint8_t>& bytes, ReadFailure& failure) {
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
        // Checked after each chunk, so up to limit plus 65536 bytes may be held before the
        // refusal.
        if (bytes.size() > limit) {
            return fail(failure, ReadStep::too_large, 0);
        }
    }
    // If ferror is set but errno is 0, EIO is reported instead.
    return !std::ferror(stream) || fail(failure, ReadStep::read, errno != 0 ? errno : EIO);
}

}  // namespace

bool read_whole_file(const std::string& name, std::uint64_t limit, ReadKind kind, std::vector<std::uint8_t>& bytes,
                     ReadFailure& failure) {
    bytes.clear();
    bool regular = true;
    if (!kind_allowed(name, kind, regular, failure)) {
        return false;
    }
    const Stream stream(std::fopen(name.c_str(), "rb"), std::fclose);
    if (!stream) {
        return fail(failure, ReadStep::open, errno);
    }
    return regular ? read_known_length(stream.get(), limit, bytes, failure)
                   : read_to_end(stream.get(), limit, bytes, failure);
}
