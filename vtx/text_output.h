// Where a subcommand that writes a text file puts it: the named file, or
// standard output for no name or "-".
#pragma once

#include <string>

// Writes text whole, or throws Failure and leaves no half-written file.
void write_text_output(const std::string& name, const std::string& text);
