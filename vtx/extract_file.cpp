#include "extract_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "failure.h"

namespace fs = std::filesystem;

namespace {

// On DOS and Windows these names, with any extension, are devices in every
// folder: writing to NUL.BIN or CON would not make a file in the folder.
bool is_device_name(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CLOCK$"}) {
        if (stem == device) return true;
    }
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string unsafe_name_reason(const std::string& name) {
    if (name.empty()) return "it is empty";
    if (is_device_name(name)) return "it names a DOS device";
    if (name == "." || name == "..") return "it names a folder";
    for (unsigned char c : name) {
        if (c == '/' || c == '\\') return "it holds a folder separator";
        if (c == ':') return "it holds a drive letter or a colon";
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
    }
    return {};
}

namespace {

// Closes and removes the temporary file unless it was put in place.
struct TempFile {
    std::string path;
    int fd = -1;
    ~TempFile() {
        if (fd >= 0) close(fd);
        if (!path.empty()) unlink(path.c_str());
    }
};

// Windows' write takes an unsigned int count; no section comes near this.
constexpr std::size_t WRITE_CHUNK = 1 << 20;

void write_all(TempFile& temp, const std::vector<uint8_t>& bytes, const std::string& target) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<unsigned>(std::min(bytes.size() - done, WRITE_CHUNK));
        const auto n = write(temp.fd, bytes.data() + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail_errno("cannot write", target);
        done += static_cast<std::size_t>(n);
    }
    const int fd = temp.fd;
    temp.fd = -1;
    if (close(fd) != 0) fail_errno("cannot write", target);
}

Failure exists(const std::string& target) {
    return Failure(quoted(target) + " exists; use -f to overwrite it");
}

#ifdef _WIN32

// MoveFileEx refuses an existing target in the same step unless told to
// replace it; a replaced symbolic link is the link itself.
void move_into_place(TempFile& temp, const std::string& target, bool overwrite) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (overwrite ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(temp.path.c_str(), target.c_str(), flags)) {
        temp.path.clear();
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) throw exists(target);
    errno = error == ERROR_ACCESS_DENIED ? EACCES : EIO;
    fail_errno("cannot create", target);
}

void give_usual_mode(int) {}

#else

// Without overwrite, the check that target is missing and the move are one
// step, so a file that appears meanwhile is not lost. A rename replaces a
// symbolic link itself, never the file it leads to.
void move_into_place(TempFile& temp, const std::string& target, bool overwrite) {
    if (overwrite) {
        if (std::rename(temp.path.c_str(), target.c_str()) != 0) fail_errno("cannot create", target);
        temp.path.clear();
        return;
    }
    if (renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        temp.path.clear();
        return;
    }
    if (errno == EEXIST) throw exists(target);
    if (errno != EINVAL && errno != ENOSYS) fail_errno("cannot create", target);
    // A file system without that kind of rename: a hard link also refuses an
    // existing name (and the temporary name is removed afterwards).
    if (link(temp.path.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) throw exists(target);
        fail_errno("cannot create", target);
    }
}

// mkstemp makes the file private; an extracted file gets the usual mode.
void give_usual_mode(int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

#endif

}  // namespace

void write_extracted(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes,
                     bool overwrite) {
    if (const std::string reason = unsafe_name_reason(name); !reason.empty()) {
        throw Failure("refusing to write " + quoted(name) + ": " + reason);
    }
    const std::string target = (fs::path(dir) / name).string();
    TempFile temp;
    std::string pattern = (fs::path(dir) / (".vtx-" + name + "-XXXXXX")).string();
    temp.fd = mkstemp(pattern.data());
    if (temp.fd < 0) fail_errno("cannot create a file in", dir);
    temp.path = pattern;
    give_usual_mode(temp.fd);
    write_all(temp, bytes, target);
    move_into_place(temp, target, overwrite);
}
