#include "output_set.h"

#include <cerrno>
#include <chrono>

#include "output_steps.h"

namespace {

// Enough tries to step past leftovers of ended runs with this process's id.
constexpr std::uint32_t KEPT_NAME_TRIES = 16;

std::uint32_t clock_serial() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(ticks >> 32);
}

bool replaceable(TargetKind kind) {
    return kind == TargetKind::single || kind == TargetKind::shared || kind == TargetKind::link;
}

}  // namespace

struct OutputSet::File {
    std::string target;
    Placement placement = Placement::follow;
    std::string temp;                  // empty: written in place by commit
    std::vector<std::uint8_t> bytes;   // kept for a follow target, which may end up written in place
    std::string kept;                  // the earlier file's second name, while commit runs
    bool moved_aside = false;          // kept by moving it, so the target is missing meanwhile
    bool placed = false;               // the temporary file is in place
};

OutputSet::OutputSet(const HostFileOps& ops) : ops_(ops) {}

OutputSet::~OutputSet() {
    if (!committed_) {
        remove_temporaries();
    }
}

void OutputSet::guard_temporaries() {
    host_remove_all_on_signal(nullptr);
    guarded_.clear();
    for (const File& file : files_) {
        if (!file.temp.empty() && !file.placed) {
            guarded_.push_back(file.temp.c_str());
        }
    }
    guarded_.push_back(nullptr);
    host_remove_all_on_signal(guarded_.data());
}

void OutputSet::remove_temporaries() {
    host_remove_all_on_signal(nullptr);
    for (File& file : files_) {
        if (!file.temp.empty() && !file.placed) {
            ops_.remove(file.temp);
            file.temp.clear();
        }
    }
}

bool OutputSet::add(const std::string& name, const void* data, std::size_t size, Placement placement,
                    WriteFailure& failure) {
    failed_ = name;
    File file;
    file.target = name;
    file.placement = placement;
    const TargetKind kind = target_kind_of(name);
    const bool follow = placement == Placement::follow;
    if (follow) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        file.bytes.assign(bytes, bytes + size);
    }
    if (follow && kind == TargetKind::single) {
        if (const int error = check_writable(ops_, name)) {
            fill_failure(failure, WriteStep::create, error);
            return false;
        }
    }
    // A link, a file with several names or a device is written through, and
    // so is a file that may be written but not replaced. Finding the last
    // out before anything is made matters: a kept second name of someone
    // else's file in a sticky folder could not be removed again.
    if (follow && kind != TargetKind::missing && (kind != TargetKind::single || !host_may_replace(name))) {
        files_.push_back(std::move(file));
        return true;
    }
    // The name itself is to be replaced, and may not be: say so before
    // anything is made.
    if (!follow && kind != TargetKind::missing && !host_may_replace(name)) {
        fill_failure(failure, WriteStep::create, EPERM);
        return false;
    }
    HostFile handle = NO_FILE;
    if (const int error = create_temp(ops_, name, file.temp, handle)) {
        host_remove_on_signal(nullptr);
        file.temp.clear();
        // As write_output_file does: where no temporary file can be made, a
        // followed target is written in place.
        if (follow) {
            files_.push_back(std::move(file));
            return true;
        }
        fill_failure(failure, WriteStep::create, error);
        return false;
    }
    if (follow && kind == TargetKind::single) {
        ops_.copy_access(handle, name);
    }
    if (const int error = write_sync_close(ops_, handle, data, size)) {
        ops_.remove(file.temp);
        host_remove_on_signal(nullptr);
        fill_failure(failure, WriteStep::write, error);
        return false;
    }
    files_.push_back(std::move(file));
    guard_temporaries();
    host_remove_on_signal(nullptr);
    return true;
}

// Gives an existing target a second name to take it back from. A hard link
// leaves the target where it is; where the file system has none, the target
// is moved aside until its replacement is in place.
bool OutputSet::keep_earlier(File& file, WriteFailure& failure) {
    if (file.placement == Placement::new_name || !replaceable(target_kind_of(file.target))) {
        return true;
    }
    const std::uint32_t serial = clock_serial();
    int error = EEXIST;
    for (std::uint32_t n = 0; n < KEPT_NAME_TRIES && error == EEXIST; ++n) {
        file.kept = temp_name_for(file.target, host_process_id(), serial + n);
        error = ops_.link(file.target, file.kept);
    }
    if (error != 0) {
        file.moved_aside = true;
        error = ops_.replace(file.target, file.kept);
    }
    if (error != 0) {
        file.kept.clear();
        file.moved_aside = false;
    }
    // A followed file the user may write but not replace (someone else's, in
    // a folder with the sticky bit) is written in place, after the renames.
    if (error != 0 && file.placement == Placement::follow && rename_refused(error) &&
        check_writable(ops_, file.target) == 0) {
        ops_.remove(file.temp);
        file.temp.clear();
        return true;
    }
    if (error != 0) {
        fill_failure(failure, WriteStep::write, error);
        return false;
    }
    return true;
}

bool OutputSet::place(File& file, WriteFailure& failure) {
    if (output_before_replace != nullptr) {
        output_before_replace();
    }
    int error = 0;
    if (file.placement != Placement::new_name) {
        error = ops_.replace(file.temp, file.target);
    } else {
        // A hard link refuses an existing name in the same step; without
        // hard links, a look just before the rename is the best there is.
        error = ops_.link(file.temp, file.target);
        if (error == 0) {
            ops_.remove(file.temp);
        } else if (error != EEXIST) {
            error = target_kind_of(file.target) != TargetKind::missing ? EEXIST
                                                                        : ops_.replace(file.temp, file.target);
        }
    }
    if (error != 0) {
        fill_failure(failure, error == EEXIST ? WriteStep::create : WriteStep::write, error);
        return false;
    }
    file.placed = true;
    return true;
}

void OutputSet::take_back() {
    for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
        if (!file->kept.empty()) {
            // Whether the replacement is in place or the earlier file was
            // moved aside, renaming the kept name back restores it; a kept
            // hard link beside an untouched target only has to go.
            if (file->placed || file->moved_aside) {
                ops_.replace(file->kept, file->target);
            } else {
                ops_.remove(file->kept);
            }
        } else if (file->placed) {
            ops_.remove(file->target);
        }
        file->kept.clear();
        file->placed = false;
    }
    remove_temporaries();
}

bool OutputSet::commit(WriteFailure& failure) {
    if (committed_) {
        return true;
    }
    host_hold_signals(true);
    bool good = true;
    for (File& file : files_) {
        if (!file.temp.empty()) {
            failed_ = file.target;
            good = keep_earlier(file, failure) && (file.temp.empty() || place(file, failure));
            if (!good) {
                break;
            }
        }
    }
    if (!good) {
        take_back();
    }
    host_remove_all_on_signal(nullptr);
    host_hold_signals(false);
    for (File& file : files_) {
        if (good && file.temp.empty()) {
            failed_ = file.target;
            const bool creates = target_kind_of(file.target) == TargetKind::missing;
            good = write_in_place(ops_, file.target, creates, file.bytes.data(), file.bytes.size(), failure);
            if (!good) {
                take_back();
            }
        }
    }
    if (!good) {
        return false;
    }
    committed_ = true;
    for (File& file : files_) {
        if (!file.kept.empty()) {
            ops_.remove(file.kept);
        }
        remove_leftover_temps(ops_, file.target);
    }
    return true;
}

std::size_t OutputSet::size() const {
    return files_.size();
}
