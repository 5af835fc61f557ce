// A split set read back: every archive of the set opened, checked against
// what the set's include file (or manifest) says of it, and decoded, and
// every original file cut out of its section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include_reader.h"
#include "split_set.h"

struct RestoredFile {
    std::string name;  // the last component of the name the file was packed under
    std::vector<uint8_t> bytes;
};

// Reads the include file or manifest `set_name' and every archive it names,
// looked for as named and then beside the set file. Throws Failure naming
// the file and what does not fit.
std::vector<RestoredFile> restore_set(const std::string& set_name);

// What the set says of one archive, in the form an archive's own include
// file takes, so that list, extract and margins read it alike. The archive is
// found by its last name component, in any case.
IncludeFile include_for_archive(const SplitSet& set, const std::string& archive_name, const std::string& set_name);
