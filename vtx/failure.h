// How vtx fails: a subcommand throws Failure with a message, main prints it on
// standard error as "vtx: <message>" and exits with status 1. Nothing is
// printed to standard output for the failed step.
#pragma once

#include <stdexcept>
#include <string>

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `name' quoted the way every vtx message quotes a file name.
std::string quoted(const std::string& name);

// "<what> `name': <strerror(errno)>", for a failed system call.
[[noreturn]] void fail_errno(const std::string& what, const std::string& name);

// Prints "vtx: <message>" on standard error.
void print_error(const std::string& message);
