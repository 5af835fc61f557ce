// Wildcard expansion for input names that reach the program unexpanded (a
// quoted pattern on a POSIX shell, or a platform whose start-up leaves the
// arguments alone).
#pragma once

#include <string>
#include <vector>

// Returns argv[1..argc-1] with every argument that is not a switch (does not
// begin with '-') and contains '*' or '?' replaced, in its place, by the names
// that match it, in ascending byte order. A pattern may carry a folder part,
// which is taken literally; only the part after the last '/' is matched, with
// the rules of a shell glob (a leading '.' must be matched explicitly). A
// pattern that matches nothing is kept as it is.
std::vector<std::string> expand_wildcards(int argc, const char* const* argv);

// The matching names for one pattern, sorted; empty when nothing matches.
std::vector<std::string> match_wildcard(const std::string& pattern);
