// The host layer on Windows. Names are passed on as the program received
// them (the ANSI code page), as the C library's fopen does with the inputs.
#include "host.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace {

HANDLE handle_of(HostFile file) {
    return reinterpret_cast<HANDLE>(file);
}

HostFile file_of(HANDLE handle) {
    return reinterpret_cast<HostFile>(handle);
}

// The errno value whose message (strerror) says what the Windows error
// means, so that messages read as they do on other systems.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
        return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

int last_error() {
    return errno_of(GetLastError());
}

int result_of(BOOL ok) {
    return ok ? 0 : last_error();
}

bool is_folder(const std::string& name) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_disk_file(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_DISK;
}

// Shared for deletion, so that a Ctrl-C handler can remove the temporary file
// while the program still holds it open.
int create_new(const std::string& name, HostFile& file) {
    const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    file = file_of(handle);
    return handle == INVALID_HANDLE_VALUE ? last_error() : 0;
}

int open_in_place(const std::string& name, HostFile& file) {
    const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    file = file_of(handle);
    if (handle != INVALID_HANDLE_VALUE) {
        return 0;
    }
    // Windows refuses a folder as access denied; say what it is.
    const int error = last_error();
    return error == EACCES && is_folder(name) ? EISDIR : error;
}

int move_to(HANDLE handle, std::uint64_t position) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(position);
    return result_of(SetFilePointerEx(handle, distance, nullptr, FILE_BEGIN));
}

int set_length(HANDLE handle, std::uint64_t size) {
    if (const int error = move_to(handle, size)) {
        return error;
    }
    return result_of(SetEndOfFile(handle));
}

int write_all(HostFile file, const void* data, std::size_t size);

// Writes zeros from the end of the file up to its new length before any
// earlier byte is overwritten: on a full disk (or a quota, or a size limit)
// that fails first, and the file is cut back to what it was. Growing it with
// SetEndOfFile instead would not do on every file system, and under Wine it
// is the server process that grows the file, out of reach of the writer's
// limits.
int reserve(HostFile file, std::uint64_t size) {
    const HANDLE handle = handle_of(file);
    if (!is_disk_file(handle)) {
        return 0;
    }
    LARGE_INTEGER length;
    if (!GetFileSizeEx(handle, &length)) {
        return last_error();
    }
    const std::uint64_t earlier = static_cast<std::uint64_t>(length.QuadPart);
    if (earlier < size) {
        static const char zeros[65536] = {};
        int error = move_to(handle, earlier);
        for (std::uint64_t at = earlier; error == 0 && at < size;) {
            const std::size_t chunk = size - at < sizeof zeros ? static_cast<std::size_t>(size - at) : sizeof zeros;
            error = write_all(file, zeros, chunk);
            at += chunk;
        }
        if (error != 0) {
            set_length(handle, earlier);
            return error;
        }
    }
    return move_to(handle, 0);
}

int write_all(HostFile file, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(handle_of(file), bytes, chunk, &done, nullptr)) {
            return last_error();
        }
        if (done == 0) {
            return EIO;
        }
        bytes += done;
        size -= done;
    }
    return 0;
}

int truncate_to(HostFile file, std::uint64_t size) {
    return is_disk_file(handle_of(file)) ? set_length(handle_of(file), size) : 0;
}

int sync(HostFile file) {
    // The console and NUL have nothing to wait for.
    return is_disk_file(handle_of(file)) ? result_of(FlushFileBuffers(handle_of(file))) : 0;
}

int close_file(HostFile file) {
    return result_of(CloseHandle(handle_of(file)));
}

// The new file gets the rights a file made in that folder inherits, which is
// what the user's earlier file had unless it was given its own.
void copy_access(HostFile, const std::string&) {}

int replace(const std::string& from, const std::string& to) {
    return result_of(
        MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

int remove_file(const std::string& name) {
    return result_of(DeleteFileA(name.c_str()));
}

int link_file(const std::string& existing, const std::string& new_name) {
    return result_of(CreateHardLinkA(new_name.c_str(), existing.c_str(), nullptr));
}

// Opens an existing name for its identity only (no access to the contents);
// folders need the backup flag to be opened at all.
HANDLE open_to_look(const std::string& name) {
    return CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::string full_path(const std::string& name) {
    const DWORD needed = GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return name;
    }
    std::vector<char> buffer(needed);
    const DWORD length = GetFullPathNameA(name.c_str(), needed, buffer.data(), nullptr);
    return length == 0 || length >= needed ? name : std::string(buffer.data(), length);
}

// Windows file systems ignore case in names (and "/" means "\").
std::string folded(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == '/') {
            c = '\\';
        }
    }
    return name;
}

std::atomic<const char*> temp_to_remove{nullptr};
std::atomic<const char* const*> temps_to_remove{nullptr};
std::atomic<bool> signals_held{false};

// Runs on a thread of its own when the user presses Ctrl-C or Ctrl-Break or
// closes the console. Returning FALSE lets the default handler end the
// program as it would have.
BOOL WINAPI remove_temp_and_stop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    while (signals_held.load()) {
        Sleep(10);
    }
    if (const char* name = temp_to_remove.load()) {
        DeleteFileA(name);
    }
    if (const char* const* names = temps_to_remove.load()) {
        for (; *names != nullptr; ++names) {
            DeleteFileA(*names);
        }
    }
    return FALSE;
}

void install_handler() {
    static bool installed = false;
    if (!installed) {
        SetConsoleCtrlHandler(remove_temp_and_stop, TRUE);
        installed = true;
    }
}

}  // namespace

const HostFileOps& host_file_ops() {
    static const HostFileOps ops{create_new, open_in_place, reserve, write_all,   truncate_to, sync,
                                 close_file, copy_access,   replace, remove_file, link_file};
    return ops;
}

int host_target_kind(const std::string& name, TargetKind& kind) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            kind = TargetKind::missing;
            return 0;
        }
        return errno_of(error);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        kind = TargetKind::link;
        return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = TargetKind::special;
        return 0;
    }
    const HANDLE handle = open_to_look(name);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    if (!is_disk_file(handle)) {
        kind = TargetKind::special;  // NUL, CON and the like
    } else {
        kind = known && info.nNumberOfLinks > 1 ? TargetKind::shared : TargetKind::single;
    }
    CloseHandle(handle);
    return 0;
}

// Windows has no sticky folders; what the rename refuses, it reports.
bool host_may_replace(const std::string&) {
    return true;
}

FileKey host_file_key(const std::string& name) {
    FileKey key;
    const HANDLE handle = open_to_look(name);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(handle, &info)) {
            key.exists = true;
            key.special = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !is_disk_file(handle);
            key.device = info.dwVolumeSerialNumber;
            key.number = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        } else {
            // A device such as NUL has no file number.
            key.exists = true;
            key.special = true;
            key.resolved = folded(name);
        }
        CloseHandle(handle);
        return key;
    }
    key.resolved = folded(full_path(name));
    return key;
}

std::int64_t host_stream_length(std::FILE* stream) {
    if (_fseeki64(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    const std::int64_t length = _ftelli64(stream);
    return _fseeki64(stream, 0, SEEK_SET) != 0 ? -1 : length;
}

bool host_is_regular_file(HostFile file) {
    return is_disk_file(handle_of(file));
}

std::uint32_t host_process_id() {
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

bool host_process_ended(std::uint32_t id) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        // Someone else's process may not be looked at; only a missing one has ended.
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return !running;
}

void host_remove_on_signal(const char* name) {
    temp_to_remove.store(name);
    if (name != nullptr) {
        install_handler();
    }
}

void host_remove_all_on_signal(const char* const* names) {
    temps_to_remove.store(names);
    if (names != nullptr) {
        install_handler();
    }
}

void host_hold_signals(bool hold) {
    if (hold) {
        install_handler();
    }
    signals_held.store(hold);
}
