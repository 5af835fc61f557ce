/*
 * Keeps the -q setting in one file-level flag that say and progress_wanted consult; it affects
 * only output made after set_quiet.
 */
#include "messages.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define VTX_ISATTY _isatty
#define VTX_FILENO _fileno
#else
#include <unistd.h>
#define VTX_ISATTY isatty
#define VTX_FILENO fileno
#endif

namespace {

bool quiet_run = false;

}  // namespace

void set_quiet(bool quiet) {
    quiet_run = quiet;
}

bool quiet() {
    return quiet_run;
}

void say(const std::string& line) {
    if (quiet_run) return;
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

bool progress_wanted() {
    // Progress also needs standard error to be a terminal, checked with the platform's isatty.
    return !quiet_run && VTX_ISATTY(VTX_FILENO(stderr)) != 0;
}
