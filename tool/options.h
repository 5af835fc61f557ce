// The command line: banner, help, the options a run is made of, and the one
// way the tool fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t MAX_INPUT_FILES = 256;

// Filled by read_arguments, read by the build job, the verification and the
// include-file writer. Names are stored whole, whatever their length.
extern std::vector<std::string> input_names;
extern int32_t input_count;
extern std::string output_name;
extern std::string include_name;  // empty: no include file is written
extern int32_t verify_flag;
extern int32_t merge_flag;

// Writes "\nERROR: ", the printf-formatted message and "\n\n" to stderr and
// ends the program with status 1 (stdout is flushed on the way out).
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

void print_banner();
[[noreturn]] void print_help();

// Reads the arguments (program name already dropped) into the options above.
// Stops the run at the first argument that is invalid, a 257th input name, or
// "-?".
void read_arguments(const std::vector<std::string>& args);

// Refuses a run that cannot work and warns about "-m" without "-i".
void check_options();
