// Writing an output file so that a failure never costs the user a good file.
//
// A regular file (or a name that does not exist yet) is written to a new file
// beside it and renamed over it only once every byte is written, flushed and
// closed; if anything fails, the earlier file stays as it was. A special file
// (/dev/null, a terminal, a FIFO) or a symbolic link cannot be replaced that
// way and is written to directly.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct OutputFile {
    std::FILE* stream = nullptr;
    std::string target;     // the file that ends up holding the bytes
    std::string temp_name;  // empty when writing straight into target
};

// Opens name for binary writing. Returns false, with errno set, when neither a
// file beside it nor the file itself can be created.
bool output_open(OutputFile& file, const std::string& name);

// Returns false, with errno set, when not every byte could be handed over.
bool output_write(OutputFile& file, const void* data, std::size_t size);

// Flushes and closes the file and puts it in place. Returns false, with errno
// set, when any of that failed; the temporary file is then removed.
bool output_finish(OutputFile& file);

// Closes and removes the temporary file after a failure, keeping errno.
void output_discard(OutputFile& file);
