// Writing the several files of one run as one: either every file is in place,
// or every name is left as it was before the run.
//
//     OutputSet set;                       // one per run
//     WriteFailure failure;
//     if (!set.add("out/a.bin", a.data(), a.size(), Placement::replace_name, failure) ||
//         !set.add("out/b.bin", b.data(), b.size(), Placement::replace_name, failure) ||
//         !set.commit(failure)) {
//         report(set.failed_name(), failure);  // the names are as they were
//     }
//
// add writes each file's bytes to a new temporary file beside its target and
// waits until they are on the device; nothing at the target changes yet, so
// a failure there (a full disk, a name too long) costs nothing. commit then
// keeps every file it is about to replace under a second name (a hard link
// where the file system has them, else by moving it aside), renames each
// temporary file into place, and only then lets the kept files go. If one
// step of that fails, the files already put in place are taken back: a
// replaced file gets its earlier contents again, a new one is removed. A set
// that is destroyed without a successful commit removes its temporary files,
// and so does a stop signal (Ctrl-C) while files are staged; the renames of
// commit are made with stop signals held back, so that a run is never
// stopped half-way through them.
//
// The temporary and kept files are named as write_output_file's are
// (".vortanix-...tmp", of one length whatever the target's), so any target
// name that fits its folder leaves room for them, and leftovers of a crashed
// run are removed by a later successful write to the same target.
//
// What cannot be taken back: a target of Placement::follow that is written in
// place (see below). Those are written last, after every rename has worked,
// each with room reserved before its first byte is touched, so a full disk
// still leaves it and every other target as it was; only a failure further
// into such a write (a device failing), or one in a later in-place target,
// leaves the in-place files written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "output_file.h"

// What add does with what already stands at a target name.
enum class Placement {
    // As write_output_file: a regular file with one name (or no file) is
    // replaced; a symbolic link, a file with several hard links or a special
    // file (/dev/null, a FIFO) is written through, in place, and so is a
    // file the user may write but not replace (in a folder with the sticky
    // bit). For files named on a command line, as a user expects of any
    // program.
    follow,
    // The name itself gets the new file: a symbolic link or hard link there
    // is replaced, never written through. For names that come from data (an
    // include file's labels), which must never reach outside their folder.
    replace_name,
    // As replace_name, but an existing name is never replaced: commit fails
    // with EEXIST, even for a file that appears while the run is writing.
    new_name,
};

class OutputSet {
public:
    explicit OutputSet(const HostFileOps& ops = output_file_ops());
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Stages size bytes for the file called name. Returns false with failure
    // filled in (WriteStep::create: no temporary file could be made there;
    // write: it could not be written whole); the files staged before stay
    // staged, and the set may still be committed or dropped.
    bool add(const std::string& name, const void* data, std::size_t size, Placement placement,
             WriteFailure& failure);

    // Puts every staged file in place, in the order they were added. Returns
    // false with failure filled in, and every target as it was, when one of
    // them could not be put in place. A set is committed once; adding to it
    // afterwards starts nothing new.
    bool commit(WriteFailure& failure);

    // The target the last failure of add or commit was about.
    const std::string& failed_name() const { return failed_; }

    // How many files are staged.
    std::size_t size() const;

private:
    struct File;
    bool keep_earlier(File& file, WriteFailure& failure);
    bool place(File& file, WriteFailure& failure);
    void take_back();
    void remove_temporaries();
    void guard_temporaries();

    const HostFileOps& ops_;
    std::vector<File> files_;
    std::vector<const char*> guarded_;  // the temporary names, for the signal guard
    std::string failed_;
    bool committed_ = false;
};
