// Wildcard expansion for input names that reach the program unexpanded (a
// quoted pattern on a POSIX shell, or any pattern on Windows, whose shell
// leaves the arguments alone; the MinGW start-up does not expand them either).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Returns argv[1..argc-1] with every argument that is not a switch (does not
// begin with '-') and contains '*' or '?' replaced, in its place, by the names
// that match it, in ascending byte order. A pattern may carry a folder part,
// which is taken literally; only the part after the last '/' (on Windows also
// '\' or a drive's ':') is matched, with the rules of a shell glob (a leading
// '.' must be matched explicitly). A pattern that matches nothing is kept as
// it is.
std::vector<std::string> expand_wildcards(int argc, const char* const* argv);

// The matching names for one pattern, sorted; empty when nothing matches.
std::vector<std::string> match_wildcard(const std::string& pattern);

// Where the name part of a pattern begins: after the last '/', and with
// windows_names also after the last '\' or a drive letter's ':'.
std::size_t name_part_start(const std::string& pattern, bool windows_names);

// Whether name matches the glob pattern: '*' any run of characters, '?' any
// one, '[...]' one of a set ('!' or '^' negates; ranges, [:class:], '\'
// escapes), '\' takes the next character literally; '*', '?' and a set never
// match a leading '.'. Byte by byte, as the C library's fnmatch with
// FNM_PERIOD does in the "C" locale; with ignore_case, 'a'-'z' and 'A'-'Z'
// match each other, as Windows file names do.
bool wildcard_match(const std::string& pattern, const std::string& name, bool ignore_case);
