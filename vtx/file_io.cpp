/*
 * Turns the io layer's results, a bool plus a failure record, into a thrown Failure that names the
 * file. Reads go through read_whole_file with a byte limit, and refuse_input picks the message
 * from the step that failed. Writes go through write_output_file or an OutputSet, whose add and
 * commit failures pass to refuse_output. A name that is empty or "-" skips the files and goes
 * straight to standard output, flushed at once so a write error shows up there.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>

#include "failure.h"
#include "output_clash.h"
#include "output_file.h"
#include "read_file.h"

namespace {

[[noreturn]] void refuse_input(const std::string& name, const std::string& kind, std::size_t limit,
                               const ReadFailure& failure) {
    // The open step restores the saved errno so fail_errno reports the system's reason; the
    // length, memory and read steps fall through to the shared code below.
    switch (failure.step) {
    case ReadStep::not_regular:
        throw Failure("cannot read " + kind + " " + quoted(name) + ": it is a folder");
    case ReadStep::too_large:
        throw Failure(kind + " " + quoted(name) + " is too large (more than " + std::to_string(limit) + " bytes)");
    case ReadStep::open:
        errno = failure.error;
        fail_errno("cannot open " + kind, name);
    case ReadStep::length:
    case ReadStep::memory:
    case ReadStep::read:
        break;
    }
    // A zero error on a length, memory or read step is reported as a file that ended early rather
    // than with strerror text.
    if (failure.error == 0) throw Failure("cannot read " + kind + " " + quoted(name) + ": it ended early");
    errno = failure.error;
    fail_errno("cannot read " + kind, name);
}

[[noreturn]] void refuse_output(const std::string& name, const WriteFailure& failure) {
    errno = failure.error;
    fail_errno(failure.step == WriteStep::create ? "cannot create" : "cannot write", name);
}

bool is_standard_output(const std::string& name) {
    return name.empty() || name == "-";
}

void write_standard_output(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The flush makes the text leave at once, and a failed flush is reported with the errno it
    // set.
    if (std::fflush(stdout) != 0) fail_errno("cannot write", "standard output");
}

}  // namespace

std::vector<uint8_t> read_file_bytes(const std::string& name, const std::string& kind, std::size_t limit) {
    std::vector<uint8_t> bytes;
    ReadFailure failure;
    if (!read_whole_file(name, limit, ReadKind::any_but_folder, bytes, failure)) {
        refuse_input(name, kind, limit, failure);
    }
    return bytes;
}

std::vector<uint8_t> read_archive_file(const std::string& name) {
    return read_file_bytes(name, "archive", MAX_ARCHIVE_BYTES);
}

std::string read_text_file(const std::string& name, const std::string& kind) {
    // Text files share the archive limit, 1 << 20 = 1048576 bytes.
    const std::vector<uint8_t> bytes = read_file_bytes(name, kind, MAX_ARCHIVE_BYTES);
    return std::string(bytes.begin(), bytes.end());
}

void refuse_clashing_outputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    const std::optional<NameClash> clash = find_name_clash(inputs, outputs);
    if (!clash) return;
    // clash->other indexes inputs or outputs as other_is_input says, while clash->output always
    // indexes outputs.
    const std::string& other = clash->other_is_input ? inputs[clash->other] : outputs[clash->other];
    throw Failure("output " + quoted(outputs[clash->output]) + " would overwrite " +
                  (clash->other_is_input ? "input " : "output ") + quoted(other) + "; nothing was written");
}

void write_output_file(const std::string& name, const std::string& text) {
    if (is_standard_output(name)) {
        write_standard_output(text);
        return;
    }
    WriteFailure failure;
    if (!write_output_file(name, text.data(), text.size(), failure)) refuse_output(name, failure);
}

void add_output(OutputSet& set, const std::string& name, const std::string& text, Placement placement) {
    // Standard output is written right away rather than held in the set, so commit_outputs never
    // touches it.
    if (is_standard_output(name)) {
        write_standard_output(text);
        return;
    }
    WriteFailure failure;
    if (!set.add(name, text.data(), text.size(), placement, failure)) refuse_output(name, failure);
}

void commit_outputs(OutputSet& set) {
    WriteFailure failure;
    // The name comes from the set, since one commit covers several files.
    if (!set.commit(failure)) refuse_output(set.failed_name(), failure);
}
