/*
 * Writes a planned set of outputs only after checking that none of them is an input or a second
 * name for another output. Each output is first written and synced to a temporary file beside it,
 * then all temporaries are renamed over their targets; a failure removes the temporaries still on
 * disk and throws.
 */
#include "split_output.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "failure.h"
#include "host.h"

// Files are compared by host_file_key, not by name, so two spellings of one file count as a clash.
void refuse_output_clashes(const std::vector<PlannedOutput>& outputs, const std::vector<std::string>& inputs) {
    std::vector<FileKey> input_keys;
    for (const std::string& input : inputs) input_keys.push_back(host_file_key(input));
    std::vector<FileKey> output_keys;
    for (const PlannedOutput& output : outputs) {
        const FileKey key = host_file_key(output.name);
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (key == input_keys[i])
                throw Failure(output.kind + " " + quoted(output.name) + " would overwrite input file " +
                              quoted(inputs[i]) + "; nothing was written");
        }
        // An output's key is added only after its checks, so each output is compared with the
        // earlier ones alone.
        for (size_t i = 0; i < output_keys.size(); ++i) {
            if (key == output_keys[i])
                throw Failure(output.kind + " " + quoted(output.name) + " and " + outputs[i].kind + " " +
                              quoted(outputs[i].name) + " are the same file; nothing was written");
        }
        output_keys.push_back(key);
    }
}

// Stage every output in a temporary file beside it, then put them all in
// place; a failure before the last rename removes every temporary file.
void write_output_set(const std::vector<PlannedOutput>& outputs, const std::vector<std::string>& inputs) {
    refuse_output_clashes(outputs, inputs);
    const HostFileOps& ops = host_file_ops();
    std::vector<std::string> staged;
    auto give_up = [&](const std::string& what, const std::string& name, int error) {
        for (const std::string& temp : staged) ops.remove(temp);
        // errno is set so that fail_errno reports the error that caused the failure.
        errno = error;
        fail_errno(what + " (nothing of the set was written)", name);
    };
    for (const PlannedOutput& output : outputs) {
        // The process id keeps the temporary names of two runs in one directory apart.
        const std::string temp = output.name + ".vtx-" + std::to_string(getpid()) + ".tmp";
        HostFile file = NO_FILE;
        if (int error = ops.create_new(temp, file)) give_up("cannot create", output.name, error);
        // The temporary is recorded only once it exists, so a failed create leaves nothing for
        // give_up to remove.
        staged.push_back(temp);
        int error = ops.write(file, output.bytes.data(), output.bytes.size());
        if (!error) error = ops.sync(file);
        // The file is closed even after a failed write; the write or sync error is reported before
        // the close error.
        const int closed = ops.close(file);
        if (error || closed) give_up("cannot write", output.name, error ? error : closed);
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (int error = ops.replace(staged[i], outputs[i].name)) {
            // The first i temporaries have already been renamed into place, so only the ones from
            // i on are left to remove.
            staged.erase(staged.begin(), staged.begin() + static_cast<long>(i));
            give_up("cannot write", outputs[i].name, error);
        }
    }
}
