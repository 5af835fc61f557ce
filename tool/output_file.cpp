#include "output_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Enough tries to step past leftovers of earlier runs that were killed.
constexpr int TEMP_NAME_TRIES = 100;

// Creates a new file beside target with mode "wbx", so that an existing file
// of that name is never touched.
std::FILE* open_temp_beside(const std::string& target, std::string& temp_name) {
    for (int n = 0; n < TEMP_NAME_TRIES; ++n) {
        const std::string candidate = target + ".part" + std::to_string(n);
        std::FILE* stream = std::fopen(candidate.c_str(), "wbx");
        if (stream != nullptr) {
            temp_name = candidate;
            return stream;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

bool output_open(OutputFile& file, const std::string& name) {
    file = OutputFile{};
    file.target = name;

    // A symbolic link is written through, never replaced: it may lead to a
    // device or to this very program's output (/dev/stdout), which must not
    // be swapped for a new file.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(name, error);
    // A name that does not exist yet reports an error as well as not_found.
    // A file with several hard links is written in place so that every name
    // sees the new contents, as it would after a plain write.
    const bool replaceable = status.type() == fs::file_type::not_found ||
                             (!error && fs::is_regular_file(status) && fs::hard_link_count(name, error) == 1);
    if (replaceable && fs::is_regular_file(status)) {
        // A rename would replace even a file we may not write to; refuse it
        // the way opening it for writing would. Appending changes nothing.
        std::FILE* probe = std::fopen(file.target.c_str(), "ab");
        if (probe == nullptr) {
            return false;
        }
        std::fclose(probe);
    }
    if (replaceable) {
        file.stream = open_temp_beside(file.target, file.temp_name);
        if (file.stream != nullptr) {
            if (fs::is_regular_file(status)) {
                std::error_code ignored;
                fs::permissions(file.temp_name, status.permissions(), ignored);
            }
            return true;
        }
        // A folder we may not create files in can still hold a file we may
        // write; fall back to writing it in place.
    }

    file.target = name;
    file.temp_name.clear();
    file.stream = std::fopen(name.c_str(), "wb");
    return file.stream != nullptr;
}

bool output_write(OutputFile& file, const void* data, std::size_t size) {
    errno = 0;
    if (std::fwrite(data, 1, size, file.stream) == size) {
        return true;
    }
    if (errno == 0) {
        errno = EIO;
    }
    return false;
}

bool output_finish(OutputFile& file) {
    errno = 0;
    // A buffered write can fail only when the buffer is flushed, and some
    // file systems report a failure only at close: both count.
    const bool flushed = std::fflush(file.stream) == 0;
    int saved_errno = errno;
    const bool closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    if (!flushed || !closed) {
        if (flushed) {
            saved_errno = errno;
        }
        output_discard(file);
        errno = saved_errno != 0 ? saved_errno : EIO;
        return false;
    }
    if (!file.temp_name.empty()) {
        if (std::rename(file.temp_name.c_str(), file.target.c_str()) != 0) {
            output_discard(file);
            return false;
        }
        file.temp_name.clear();
    }
    return true;
}

void output_discard(OutputFile& file) {
    const int saved_errno = errno;
    if (file.stream != nullptr) {
        std::fclose(file.stream);
        file.stream = nullptr;
    }
    if (!file.temp_name.empty()) {
        std::remove(file.temp_name.c_str());
        file.temp_name.clear();
    }
    errno = saved_errno;
}
