// Whether a run would write over one of its own inputs, or write two of its
// outputs to one file, however the names are spelled: by device and file
// number for files that exist, by resolved name (through the symbolic links
// that lead to it) for files not made yet.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host.h"

// Whether two keys stand for one file that writing could harm. Writing twice
// to a device or a FIFO (both outputs to /dev/null, say) costs nothing the
// user had, so special files never clash.
bool one_file(const FileKey& a, const FileKey& b);

struct NameClash {
    std::size_t output = 0;       // index into outputs
    std::size_t other = 0;        // index into inputs, or into outputs
    bool other_is_input = false;
};

// The first clash, looking at each output in turn against every input and
// then every earlier output. Empty names and "-" (standard output or input)
// are never a clash.
std::optional<NameClash> find_name_clash(const std::vector<std::string>& inputs,
                                         const std::vector<std::string>& outputs);
