#include "extract_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "failure.h"

namespace fs = std::filesystem;

std::string unsafe_name_reason(const std::string& name) {
    if (name.empty()) return "it is empty";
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

void write_all(TempFile& temp, const std::vector<uint8_t>& bytes, const std::string& target) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(temp.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail_errno("cannot write", target);
        done += static_cast<std::size_t>(n);
    }
    const int fd = temp.fd;
    temp.fd = -1;
    if (close(fd) != 0) fail_errno("cannot write", target);
}

// Moves temp to target only if target does not exist; the check and the move
// are one step, so a file that appears meanwhile is not lost.
void move_without_replacing(TempFile& temp, const std::string& target) {
    if (renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        temp.path.clear();
        return;
    }
    if (errno == EEXIST) throw Failure(quoted(target) + " exists; use -f to overwrite it");
    if (errno != EINVAL && errno != ENOSYS) fail_errno("cannot create", target);
    // A file system without that kind of rename: a hard link also refuses an
    // existing name.
    if (link(temp.path.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) throw Failure(quoted(target) + " exists; use -f to overwrite it");
        fail_errno("cannot create", target);
    }
}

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
    // mkstemp makes the file private; an extracted file gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(temp.fd, 0666 & ~mask);
    write_all(temp, bytes, target);
    if (!overwrite) {
        move_without_replacing(temp, target);
        return;
    }
    // A rename replaces a symbolic link itself, never the file it leads to.
    if (std::rename(temp.path.c_str(), target.c_str()) != 0) fail_errno("cannot create", target);
    temp.path.clear();
}
