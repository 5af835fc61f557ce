// Linked with the tool's own main into vortanix_pausing, a program for the
// tests only: every safe write stops just before its temporary file is put in
// place and says so on standard error, so that a test can stop the run with a
// signal at exactly that moment. The real program has no such hook set.
#include <unistd.h>

#include "output_file.h"

namespace {

void announce_and_wait() {
    static const char note[] = "paused before replace\n";
    if (write(STDERR_FILENO, note, sizeof note - 1) < 0) {
        _exit(125);
    }
    for (;;) {
        pause();
    }
}

const bool installed = (output_before_replace = announce_and_wait, true);

}  // namespace
