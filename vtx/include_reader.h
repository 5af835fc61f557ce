// Reading back the include file that vortanix writes beside an archive: for
// every input file two equates, LABEL (its section index, or with -m its offset
// in the one merged section) and LABEL_LEN (its length), recognised by the
// comments vortanix puts after them. Comment lines and blank lines are skipped;
// CR LF and LF line ends are both taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IncludeEntry {
    std::string label;
    uint32_t value = 0;   // section index, or offset in section 0 when merged
    uint32_t length = 0;  // the file's length
    int line = 0;         // of the first equate, for messages
};

struct IncludeFile {
    std::string name;
    bool merged = false;
    std::vector<IncludeEntry> entries;
};

// The lines of an include file's text, each without its LF or CR LF end.
std::vector<std::string> split_lines(const std::string& text);

// Throws Failure naming the file and line of the first thing it cannot take.
IncludeFile parse_include(const std::string& text, const std::string& name);
IncludeFile read_include(const std::string& name);

// Throws Failure unless the include file describes exactly these sections:
// one entry per section with its index and size, or for a merged archive one
// section that the files fill back to back from offset 0.
void check_include_fits(const IncludeFile& include, const std::vector<uint32_t>& section_sizes,
                        const std::string& archive_name);
