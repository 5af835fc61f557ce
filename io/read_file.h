// Reading a whole file into memory, with the reason when that fails, so that
// each program can say it in its own words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The step at which reading stopped.
enum class ReadStep {
    not_regular,  // a folder, device or FIFO where only a regular file will do
    open,         // the file could not be opened
    length,       // its length could not be taken
    too_large,    // it holds more than the limit
    memory,       // no memory for its bytes
    read,         // reading failed, or the file ended before its length
};

struct ReadFailure {
    ReadStep step = ReadStep::open;
    // An errno value. For not_regular: EISDIR for a folder, 0 for anything
    // else; for read: 0 when the file ended early without an error.
    int error = 0;
};

enum class ReadKind {
    regular_only,  // refuse folders, devices and FIFOs before opening them
    any_but_folder,  // also read a FIFO or device (standard input, say) to its end
};

// Reads the file called name whole into bytes. A regular file longer than
// limit bytes is refused before any of it is read; any other is read until
// it has given more than limit. Returns false with failure filled in.
bool read_whole_file(const std::string& name, std::uint64_t limit, ReadKind kind, std::vector<std::uint8_t>& bytes,
                     ReadFailure& failure);
