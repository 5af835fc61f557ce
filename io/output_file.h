// Writing an output file so that a failure never costs the user a good file.
//
// A regular file with one name, or a name that does not exist yet, is written
// to a new temporary file in the same folder, which is put in its place only
// once every byte is on the device; if anything fails, or the user stops the
// run, the temporary file is removed and the earlier file stays as it was.
//
// Everything else is written in place: a special file (/dev/null, a terminal,
// a FIFO), a symbolic link (which may lead to such a file, or to /dev/stdout),
// a file with several hard links (so that every name sees the new contents),
// and any file in a folder where no temporary file can be made. Room for the
// whole image is reserved before the first byte is overwritten, so a full disk
// or a file size limit still leaves the earlier file as it was. So is a file
// the user may write but not replace: one of someone else's in a folder
// with the sticky bit (/tmp), where the rename is refused.
//
// Several files that must change together go through an OutputSet
// (output_set.h) instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host.h"

// Which of the two messages a failure calls for.
enum class WriteStep {
    create,  // the file could not be made at all
    write,   // it could be made, but not written, flushed or put in place
};

struct WriteFailure {
    WriteStep step = WriteStep::create;
    int error = 0;  // an errno value
};

// The calls every write makes unless told otherwise: the system's, or while
// a test has set test_file_ops, those.
extern const HostFileOps* test_file_ops;
const HostFileOps& output_file_ops();

// Writes size bytes to the file called name. Returns false, with failure
// filled in, when the new contents could not be put in place whole.
bool write_output_file(const std::string& name, const void* data, std::size_t size, WriteFailure& failure,
                       const HostFileOps& ops = output_file_ops());

// The temporary files: ".vortanix-TTTTTTTT-PPPPPPPP-NNNN.tmp" in the target's
// folder, where T is a hash of the target's last name component, P the
// writing process's id and N a number that makes the name new. The length is
// the same for every target, so any name that fits the folder leaves room for
// it, and the two numbers tell whose a leftover file was: one for the same
// target whose process has ended is removed after the next successful write.
std::string temp_name_for(const std::string& target, std::uint32_t process, std::uint32_t serial);

// For a file name in the target's folder: whether it is a temporary file of
// this tool for that target, and if so, which process made it.
bool is_temp_name_of(const std::string& entry, const std::string& target, std::uint32_t& process);

// Called, when set, after the temporary file is written and before it is put
// in place. Only a test sets it, to stop a run at that moment.
extern void (*output_before_replace)();
