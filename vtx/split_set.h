// A split set as files on disk: the include file that a program assembles
// with, and the JSON manifest for scripts. Both are written from one SplitSet
// and both can be read back into one, so that `vtx extract' and `vtx list'
// find every file of the set again.
//
// The include file holds, per archive, a comment line naming it and four
// equates (number, length, sections, merged); per file a comment line with
// its name and the equates of its archive, section, offset in the section,
// length and, when asked, the section's in-place margin. The reader goes by
// the comment lines and the comment after each equate, so it reads the
// NASM, TASM, FASM and C forms alike.
//
// Names are bytes. Where the include file shows one in a comment, every byte
// outside printable ASCII, and \ and *, is written as \xHH (so that a name
// cannot end a C comment or a line). The manifest writes a name as JSON text
// when it is valid UTF-8; each byte that is not is written as \udcHH (a lone
// low surrogate, the convention of Python's surrogateescape), so that every
// name comes back byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "labels.h"

struct SetArchive {
    std::string name;  // as written to disk
    uint32_t bytes = 0;
    uint32_t sections = 0;
    bool merged = false;
    std::vector<uint32_t> gaps;  // per section, when margins were asked for
};

struct SetFile {
    std::string name;  // the input name as given
    uint32_t archive = 0;
    uint32_t section = 0;
    uint32_t offset = 0;  // in a merged section; 0 where the section is the file's own
    uint32_t length = 0;
    std::string label;    // as the include file has it (read back only)
};

struct SplitSet {
    std::vector<SetArchive> archives;
    std::vector<SetFile> files;
};

// The include file's text; CR LF line ends. gap_routine names the unpacker
// the margins are for (empty: no margins).
std::string set_include_text(const SplitSet& set, Language language, const std::string& prefix,
                             const std::string& gap_routine);
std::string set_manifest_text(const SplitSet& set);

// Whether text is an include file of a split set.
bool is_set_include(const std::string& text);

// Reads a split set from its include file or its manifest (told apart by the
// first character); throws Failure naming the file and what is wrong.
SplitSet parse_set(const std::string& text, const std::string& name);

// The last component of a name: after the last /, \ or drive colon.
std::string base_name(const std::string& name);

// The escapings above, and back.
std::string escape_comment_name(const std::string& name);
std::string unescape_comment_name(const std::string& text);
std::string json_name(const std::string& name);
