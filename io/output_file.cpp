#include "output_file.h"

#include "output_steps.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

void (*output_before_replace)() = nullptr;
const HostFileOps* test_file_ops = nullptr;

const HostFileOps& output_file_ops() {
    return test_file_ops != nullptr ? *test_file_ops : host_file_ops();
}

namespace {

constexpr char TEMP_PREFIX[] = ".vortanix-";
constexpr char TEMP_SUFFIX[] = ".tmp";
constexpr std::size_t TEMP_NAME_LENGTH = sizeof TEMP_PREFIX - 1 + 8 + 1 + 8 + 1 + 4 + sizeof TEMP_SUFFIX - 1;

// A name made of this process's id cannot be in use by a running process,
// so a clash can only be a leftover of an ended one with the same id; a
// few tries step past those.
constexpr std::uint32_t TEMP_NAME_TRIES = 16;

// FNV-1a: short, and stable across runs and systems.
std::uint32_t name_hash(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

std::string last_component(const std::string& name) {
    return fs::path(name).filename().string();
}

std::string folder_of(const std::string& name) {
    return fs::path(name).parent_path().string();
}

bool is_hex(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The process and the clock make the number hard to guess, so that another
// user cannot block the name ahead of time; uniqueness comes from the id.
std::uint32_t first_serial() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(ticks >> 32);
}

}  // namespace

void fill_failure(WriteFailure& failure, WriteStep step, int error) {
    failure.step = step;
    failure.error = error != 0 ? error : EIO;
}

TargetKind target_kind_of(const std::string& name) {
    TargetKind kind = TargetKind::special;
    if (host_target_kind(name, kind) != 0) {
        kind = TargetKind::special;
    }
    return kind;
}

bool rename_refused(int error) {
    return error == EPERM || error == EACCES;
}

int write_sync_close(const HostFileOps& ops, HostFile file, const void* data, std::size_t size) {
    int error = ops.write(file, data, size);
    if (error == 0) {
        error = ops.sync(file);
    }
    const int close_error = ops.close(file);
    return error != 0 ? error : close_error;
}

int create_temp(const HostFileOps& ops, const std::string& target, std::string& temp, HostFile& file) {
    const std::uint32_t serial = first_serial();
    int error = EEXIST;
    for (std::uint32_t n = 0; n < TEMP_NAME_TRIES && error == EEXIST; ++n) {
        temp = temp_name_for(target, host_process_id(), serial + n);
        host_remove_on_signal(temp.c_str());
        error = ops.create_new(temp, file);
        if (error != 0) {
            host_remove_on_signal(nullptr);
        }
    }
    return error;
}

namespace {

// made: whether a temporary file could be made at all; refused: whether the
// rename over an existing file was refused (all else having worked).
bool write_through_temp(const HostFileOps& ops, const std::string& target, TargetKind kind, const void* data,
                        std::size_t size, WriteFailure& failure, bool& made, bool& refused) {
    std::string temp;
    HostFile file = NO_FILE;
    made = create_temp(ops, target, temp, file) == 0;
    if (!made) {
        return false;
    }
    if (kind == TargetKind::single) {
        ops.copy_access(file, target);
    }
    int error = write_sync_close(ops, file, data, size);
    if (error == 0) {
        if (output_before_replace != nullptr) {
            output_before_replace();
        }
        error = ops.replace(temp, target);
    }
    if (error != 0) {
        ops.remove(temp);
        fill_failure(failure, WriteStep::write, error);
    }
    host_remove_on_signal(nullptr);
    refused = kind == TargetKind::single && rename_refused(error);
    return error == 0;
}

}  // namespace

// Reserving first means a full disk is found before the earlier contents are
// touched; what remains is a crash of the machine, or of the device itself,
// halfway through the writing. Stop signals wait until the file is whole.
bool write_in_place(const HostFileOps& ops, const std::string& target, bool creates, const void* data,
                    std::size_t size, WriteFailure& failure) {
    HostFile file = NO_FILE;
    const int open_error = ops.open_in_place(target, file);
    if (open_error != 0) {
        fill_failure(failure, WriteStep::create, open_error);
        return false;
    }
    // Writing to a pipe or terminal may wait for a reader; the user must be
    // able to stop that.
    const bool hold = host_is_regular_file(file);
    if (hold) {
        host_hold_signals(true);
    }
    int error = ops.reserve(file, size);
    if (error == 0) {
        error = ops.write(file, data, size);
    }
    if (error == 0) {
        error = ops.truncate(file, size);
    }
    if (error == 0) {
        error = ops.sync(file);
    }
    const int close_error = ops.close(file);
    if (hold) {
        host_hold_signals(false);
    }
    if (error == 0) {
        error = close_error;
    }
    if (error != 0) {
        fill_failure(failure, WriteStep::write, error);
        if (creates) {
            ops.remove(target);
        }
    }
    return error == 0;
}

// A temporary file whose process still runs may be about to be renamed, so
// only those of ended processes are removed.
void remove_leftover_temps(const HostFileOps& ops, const std::string& target) {
    const std::string folder = folder_of(target);
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : fs::path(folder), error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string entry = entries->path().filename().string();
        std::uint32_t process = 0;
        if (is_temp_name_of(entry, target, process) && process != host_process_id() &&
            host_process_ended(process)) {
            ops.remove(entries->path().string());
        }
    }
}

int check_writable(const HostFileOps& ops, const std::string& target) {
    HostFile file = NO_FILE;
    const int error = ops.open_in_place(target, file);
    if (error == 0) {
        ops.close(file);
    }
    return error;
}

std::string temp_name_for(const std::string& target, std::uint32_t process, std::uint32_t serial) {
    char name[TEMP_NAME_LENGTH + 1];
    std::snprintf(name, sizeof name, "%s%08x-%08x-%04x%s", TEMP_PREFIX,
                  static_cast<unsigned>(name_hash(last_component(target))), static_cast<unsigned>(process),
                  static_cast<unsigned>(serial & 0xFFFF), TEMP_SUFFIX);
    const std::string folder = folder_of(target);
    return folder.empty() ? std::string(name) : (fs::path(folder) / name).string();
}

bool is_temp_name_of(const std::string& entry, const std::string& target, std::uint32_t& process) {
    const std::string own = last_component(temp_name_for(target, 0, 0));
    // Prefix and hash, then "-", the id, "-", the number and the suffix.
    const std::size_t id_at = sizeof TEMP_PREFIX - 1 + 9;
    if (entry.size() != TEMP_NAME_LENGTH || entry.compare(0, id_at, own, 0, id_at) != 0 ||
        !is_hex(entry, id_at, 8) || entry[id_at + 8] != '-' || !is_hex(entry, id_at + 9, 4) ||
        !entry.ends_with(TEMP_SUFFIX)) {
        return false;
    }
    process = static_cast<std::uint32_t>(std::stoul(entry.substr(id_at, 8), nullptr, 16));
    return true;
}

bool write_output_file(const std::string& name, const void* data, std::size_t size, WriteFailure& failure,
                       const HostFileOps& ops) {
    const TargetKind kind = target_kind_of(name);
    if (kind == TargetKind::single) {
        if (const int error = check_writable(ops, name)) {
            fill_failure(failure, WriteStep::create, error);
            return false;
        }
    }
    bool written = false;
    bool made = false;
    bool refused = false;
    if (kind == TargetKind::missing || kind == TargetKind::single) {
        written = write_through_temp(ops, name, kind, data, size, failure, made, refused);
    }
    // No temporary file could be made in that folder (no right to create
    // files there, say), or the file may be written but not replaced:
    // writing in place is the one way left.
    if (!made || refused) {
        written = write_in_place(ops, name, kind == TargetKind::missing, data, size, failure);
    }
    if (written) {
        remove_leftover_temps(ops, name);
    }
    return written;
}
