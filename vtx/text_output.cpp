/*
 * Sends a subcommand's text to standard output for an empty name or "-", and otherwise to the
 * named file through the output-file helpers, turning every failure into a thrown Failure.
 */
#include "text_output.h"

#include <cstdio>

#include "failure.h"
#include "output_file.h"

void write_text_output(const std::string& name, const std::string& text) {
    if (name.empty() || name == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0) fail_errno("cannot write", "standard output");
        return;
    }
    OutputFile file;
    if (!output_open(file, name)) fail_errno("cannot create", name);
    if (!output_write(file, text.data(), text.size())) {
        output_discard(file);
        fail_errno("cannot write", name);
    }
    if (!output_finish(file)) fail_errno("cannot write", name);
}
