/*
 * Formats and prints vtx's error messages; fail_errno reads errno when it is called, so callers
 * set errno just before.
 */
#include "failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string quoted(const std::string& name) {
    return "`" + name + "'";
}

void fail_errno(const std::string& what, const std::string& name) {
    throw Failure(what + " " + quoted(name) + ": " + std::strerror(errno));
}

void print_error(const std::string& message) {
    // Flushing first keeps pending standard output ahead of the error line.
    std::fflush(stdout);
    std::fprintf(stderr, "vtx: %s\n", message.c_str());
}
