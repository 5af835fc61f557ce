// What vortanix and vtx ask of the operating system beyond the C library:
// writing a file so that a failure never costs the user an earlier one,
// telling whether two names are one file, and cleaning up when the user stops
// a run.
//
// host_posix.cpp and host_windows.cpp each implement all of it; nothing else
// in either program knows which system it runs on. Failures come back as errno
// values (the Windows layer translates its own codes), so that every message
// reads the same on both systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// An open file: a descriptor on POSIX, a handle on Windows.
using HostFile = std::intptr_t;
constexpr HostFile NO_FILE = -1;

// What stands at a name before the tool writes there. A symbolic link is
// reported as such, not as what it leads to.
enum class TargetKind {
    missing,  // nothing: the name can be created
    single,   // a regular file with one name
    shared,   // a regular file with several hard links
    link,     // a symbolic link (or, on Windows, another reparse point)
    special,  // a device, FIFO, folder or anything else
};

// Every call that writes a file, gathered so that a test can make any one of
// them fail. Each returns 0 or an errno value.
struct HostFileOps {
    // Creates name, which must not exist yet, for writing; never follows or
    // replaces anything already there (EEXIST instead).
    int (*create_new)(const std::string& name, HostFile& file);
    // Opens name for writing in place, creating it when it is missing, and
    // never cuts it short.
    int (*open_in_place)(const std::string& name, HostFile& file);
    // Makes sure the file has room for size bytes without changing any byte
    // it holds; nothing to do for a file that is not a regular file.
    int (*reserve)(HostFile file, std::uint64_t size);
    // Writes all size bytes at the current position.
    int (*write)(HostFile file, const void* data, std::size_t size);
    // Cuts a regular file to size bytes; nothing to do for other files.
    int (*truncate)(HostFile file, std::uint64_t size);
    // Waits until the bytes are on the device, where the file has one.
    int (*sync)(HostFile file);
    int (*close)(HostFile file);
    // Gives the new file the access rights of the one it replaces (best
    // effort: a failure here loses nothing).
    void (*copy_access)(HostFile file, const std::string& original);
    // Puts from in the place of to in one step, replacing to.
    int (*replace)(const std::string& from, const std::string& to);
    int (*remove)(const std::string& name);
    // Gives the file existing the further name new_name, which must not
    // exist yet (EEXIST, in the same step). A file system without hard links
    // refuses it (EPERM, EXDEV, ENOTSUP and the like).
    int (*link)(const std::string& existing, const std::string& new_name);
};

const HostFileOps& host_file_ops();

// Looks at name without following a symbolic link at its end. Returns 0 or an
// errno value (a missing name is not an error).
int host_target_kind(const std::string& name, TargetKind& kind);

// Whether a rename may replace the existing file at name: not someone else's
// file in someone else's folder with the sticky bit (/tmp), where only the
// owner of either may. Writing such a file in place may still be allowed.
bool host_may_replace(const std::string& name);

// Identifies the file a name stands for, so that two spellings of one file
// compare equal: for an existing file (a symbolic link followed) its device
// and file number, for a name not yet created its folder's resolved path
// and its last component. A symbolic link that leads nowhere yet stands for
// the name it leads to, since writing through it creates that file.
struct FileKey {
    bool exists = false;
    bool special = false;  // exists, and is a device, FIFO or folder
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    std::string resolved;  // only when the file does not exist
    bool operator==(const FileKey&) const = default;
};
FileKey host_file_key(const std::string& name);

// The length of an open stream's file, in 64 bits on every system (long has
// only 32 on Windows, where a file of 2 GiB must still be measured), or -1.
// Leaves the stream at its start.
std::int64_t host_stream_length(std::FILE* stream);

// Whether an open file is a regular file (not a device, FIFO or terminal).
bool host_is_regular_file(HostFile file);

// This process's id, and whether the process with the given id has ended (a
// process that exists but belongs to someone else still counts as running).
std::uint32_t host_process_id();
bool host_process_ended(std::uint32_t id);

// While a temporary file exists, the signals with which a user stops a run
// (SIGINT, SIGTERM, SIGHUP; Ctrl-C and closing the console on Windows) remove
// it and then end the program as they would have. name must stay valid until
// the call with nullptr that ends the guard.
void host_remove_on_signal(const char* name);

// The same for every temporary file of a set being written: names is an
// array ending in nullptr, or nullptr to end the guard; it and the names must
// stay valid until then. Independent of the single name above.
void host_remove_all_on_signal(const char* const* names);

// While a file is written in place those signals are held back, so that it is
// never left half-written by them; they take effect once the hold ends.
void host_hold_signals(bool hold);
