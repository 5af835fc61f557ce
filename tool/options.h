// The command line: banner, help, the options a run is made of, and the one
// way the tool fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t MAX_INPUT_FILES = 256;

// What the command line asks for, filled by read_arguments and handed to the
// steps that need it. Names are stored whole, whatever their length.
struct Options {
    std::vector<std::string> input_names;  // at most MAX_INPUT_FILES, in command-line order
    std::string output_name;
    std::string include_name;  // empty: no include file is written
    bool verify = false;       // "-v"
    bool merge = false;        // "-m"

    int32_t input_count() const { return static_cast<int32_t>(input_names.size()); }
};

// Writes "\nERROR: ", the printf-formatted message and "\n\n" to stderr and
// ends the program with status 1 (stdout is flushed on the way out).
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

void print_banner();
[[noreturn]] void print_help();

// Reads the arguments (program name already dropped) into options. Stops the
// run at the first argument that is invalid, a 257th input name, or "-?".
Options read_arguments(const std::vector<std::string>& args);

// Refuses a run that cannot work and warns about "-m" without "-i".
void check_options(const Options& options);
