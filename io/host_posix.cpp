// The host layer on POSIX systems.
#include "host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

int fd_of(HostFile file) {
    return static_cast<int>(file);
}

int error_of(int result) {
    return result == 0 ? 0 : errno;
}

int create_new(const std::string& name, HostFile& file) {
    // O_EXCL also refuses a symbolic link planted at the name.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    file = fd;
    return fd < 0 ? errno : 0;
}

int open_in_place(const std::string& name, HostFile& file) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    file = fd;
    return fd < 0 ? errno : 0;
}

bool is_regular(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

int reserve(HostFile file, std::uint64_t size) {
    struct stat info {};
    if (fstat(fd_of(file), &info) != 0 || !S_ISREG(info.st_mode) || size == 0) {
        return 0;
    }
    // Allocates the blocks (the C library writes them itself where the file
    // system cannot), keeps every byte already there, and fails on a full
    // disk or a file size limit before anything has been overwritten. A
    // failure may have grown the file part of the way; it is cut back.
    const int error = posix_fallocate(fd_of(file), 0, static_cast<off_t>(size));
    if (error != 0 && ftruncate(fd_of(file), info.st_size) != 0) {
        // The earlier bytes are all there still; only zeros may follow them.
    }
    return error;
}

int write_all(HostFile file, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd_of(file), bytes, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (done == 0) {
            return EIO;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return 0;
}

int truncate_to(HostFile file, std::uint64_t size) {
    if (!is_regular(fd_of(file))) {
        return 0;
    }
    return error_of(ftruncate(fd_of(file), static_cast<off_t>(size)));
}

int sync(HostFile file) {
    if (fsync(fd_of(file)) == 0) {
        return 0;
    }
    // A terminal, a pipe or /dev/null has nothing to wait for.
    return errno == EINVAL || errno == EROFS || errno == ENOTSUP ? 0 : errno;
}

int close_file(HostFile file) {
    return error_of(::close(fd_of(file)));
}

void copy_access(HostFile file, const std::string& original) {
    struct stat info {};
    if (stat(original.c_str(), &info) != 0) {
        return;
    }
    // The owner first: changing it may clear the set-id bits that the mode
    // then puts back.
    if (fchown(fd_of(file), info.st_uid, info.st_gid) != 0) {
        // Only the superuser may give a file away; the file stays ours.
    }
    fchmod(fd_of(file), info.st_mode & 07777);
}

int replace(const std::string& from, const std::string& to) {
    return error_of(std::rename(from.c_str(), to.c_str()));
}

int remove_file(const std::string& name) {
    return error_of(unlink(name.c_str()));
}

int link_file(const std::string& existing, const std::string& new_name) {
    return error_of(::link(existing.c_str(), new_name.c_str()));
}

std::string folder_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string last_component(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The name of a missing file in its folder's resolved path; the folder as
// given when it cannot be resolved (then it cannot hold the file either).
std::string resolved_name(const std::string& name) {
    char resolved[PATH_MAX];
    const std::string folder = folder_of(name);
    const std::string base = realpath(folder.c_str(), resolved) != nullptr ? resolved : folder;
    return (base == "/" ? "" : base) + "/" + last_component(name);
}

// Where writing to a missing name lands: through a symbolic link that leads
// nowhere yet, at the name it leads to (relative to the link's folder).
std::string landing_name(const std::string& name) {
    // As many links as the system follows in one name before it gives up.
    constexpr int MAX_LINKS = 40;
    std::string at = resolved_name(name);
    for (int step = 0; step < MAX_LINKS; ++step) {
        char target[PATH_MAX];
        const ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
        if (length < 0) {
            break;
        }
        const std::string next(target, static_cast<std::size_t>(length));
        at = resolved_name(next.starts_with('/') ? next : folder_of(at) + "/" + next);
    }
    return at;
}

std::atomic<const char*> temp_to_remove{nullptr};
std::atomic<const char* const*> temps_to_remove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads it");
static_assert(std::atomic<const char* const*>::is_always_lock_free, "the signal handler reads it");

extern "C" void remove_temp_and_stop(int signal_number) {
    if (const char* name = temp_to_remove.load()) {
        unlink(name);
    }
    if (const char* const* names = temps_to_remove.load()) {
        for (; *names != nullptr; ++names) {
            unlink(*names);
        }
    }
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

const HostFileOps& host_file_ops() {
    static const HostFileOps ops{create_new, open_in_place, reserve, write_all,   truncate_to, sync,
                                 close_file, copy_access,   replace, remove_file, link_file};
    return ops;
}

int host_target_kind(const std::string& name, TargetKind& kind) {
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            kind = TargetKind::missing;
            return 0;
        }
        return errno;
    }
    if (S_ISLNK(info.st_mode)) {
        kind = TargetKind::link;
    } else if (!S_ISREG(info.st_mode)) {
        kind = TargetKind::special;
    } else {
        kind = info.st_nlink > 1 ? TargetKind::shared : TargetKind::single;
    }
    return 0;
}

bool host_may_replace(const std::string& name) {
    struct stat folder {};
    struct stat file {};
    if (stat(folder_of(name).c_str(), &folder) != 0 || lstat(name.c_str(), &file) != 0) {
        return true;  // the rename itself will say what is wrong
    }
    const uid_t self = geteuid();
    return (folder.st_mode & S_ISVTX) == 0 || self == 0 || file.st_uid == self || folder.st_uid == self;
}

FileKey host_file_key(const std::string& name) {
    FileKey key;
    struct stat info {};
    if (stat(name.c_str(), &info) == 0) {
        key.exists = true;
        key.special = !S_ISREG(info.st_mode);
        key.device = static_cast<std::uint64_t>(info.st_dev);
        key.number = static_cast<std::uint64_t>(info.st_ino);
        return key;
    }
    key.resolved = landing_name(name);
    return key;
}

std::int64_t host_stream_length(std::FILE* stream) {
    if (fseeko(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    const off_t length = ftello(stream);
    return fseeko(stream, 0, SEEK_SET) != 0 ? -1 : static_cast<std::int64_t>(length);
}

bool host_is_regular_file(HostFile file) {
    return is_regular(fd_of(file));
}

std::uint32_t host_process_id() {
    return static_cast<std::uint32_t>(getpid());
}

bool host_process_ended(std::uint32_t id) {
    if (id == 0 || id > static_cast<std::uint32_t>(INT_MAX)) {
        return true;
    }
    return kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

namespace {

void install_handlers() {
    static bool installed = false;
    if (installed) {
        return;
    }
    for (const int signal_number : STOP_SIGNALS) {
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        for (const int other : STOP_SIGNALS) {
            sigaddset(&action.sa_mask, other);
        }
        action.sa_handler = remove_temp_and_stop;
        struct sigaction previous {};
        sigaction(signal_number, nullptr, &previous);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (previous.sa_handler != SIG_IGN) {
            sigaction(signal_number, &action, nullptr);
        }
    }
    installed = true;
}

}  // namespace

void host_remove_on_signal(const char* name) {
    temp_to_remove.store(name);
    if (name != nullptr) {
        install_handlers();
    }
}

void host_remove_all_on_signal(const char* const* names) {
    temps_to_remove.store(names);
    if (names != nullptr) {
        install_handlers();
    }
}

void host_hold_signals(bool hold) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : STOP_SIGNALS) {
        sigaddset(&set, signal_number);
    }
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
