// What vtx says about work done (test's "ok" lines, extract's list of files,
// pack's summary and its progress), as against the output a command exists to
// give (list's table, an include file on standard output). -q silences the
// first kind; errors are never silenced.
#pragma once

#include <string>

void set_quiet(bool quiet);
bool quiet();

// A line on standard output, unless quiet.
void say(const std::string& line);

// Whether standard error is a terminal, where a progress line that rewrites
// itself makes sense.
bool progress_wanted();
