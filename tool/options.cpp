/*
 * Turns the argument list into an Options value and reports every command-line failure.
 * read_arguments sorts each argument into an input name or a switch, and read_switch decides which
 * switch it is. check_options then refuses combinations that cannot run. fatal_error and
 * print_help both end the process, so none of these return after a bad argument.
 */
#include "options.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// print_help prints these one by one, and the nullptr entry ends its loop, so it must stay last.
const char* const help_lines[] = {
    "VORTANIX filename [filename filename ...] [-m] [-v] [-i...] [-o...] [-p...]",
    "  filename   Name of input file, may contain wildcards.",
    "  -m         Create archive with one section that contains all files merged.",
    "  -v         Verify archive: extract each section and compare it with it's",
    "             source.",
    "  -i<name>   Create an include-file named `name', containing some equates",
    "             that will help you to access the archive. A different kind of",
    "             include-file is created when you use the `-m' switch.",
    "  -o<name>   Specify the name of the archive to create.",
    nullptr,
};

// The characters the C library counts as white space in the "C" locale;
// spelled out so that the user's locale cannot change how a name is cut.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// For "-o" and "-i": skips white space after the letter and takes the name up
// to the next white space. Returns false when no name is there at all.
bool take_name(const std::string& text, std::string& name) {
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < text.size() && !is_blank(text[end])) {
        ++end;
    }
    // When only white space or nothing follows the letter, start reaches the end and end == start,
    // so false is returned and name is left unchanged.
    if (end == start) {
        return false;
    }
    name = text.substr(start, end - start);
    return true;
}

void read_switch(const std::string& arg, Options& options) {
    const std::string switch_text = arg.substr(1);
    // For "-ofoo.vtx", take_name gets "foo.vtx". A bare "-o" yields no name and falls through to
    // the tests below, where "o" matches none of them, so the run ends with an invalid argument.
    if (!switch_text.empty() && switch_text[0] == 'o' && take_name(switch_text.substr(1), options.output_name)) {
        return;
    }
    if (!switch_text.empty() && switch_text[0] == 'i' && take_name(switch_text.substr(1), options.include_name)) {
        return;
    }
    if (switch_text == "v") {
        options.verify = true;
    } else if (switch_text == "m") {
        options.merge = true;
    } else if (switch_text == "?") {
        print_help();
    } else {
        fatal_error("Invalid argument: `%s'\nType VORTANIX -? for help", arg.c_str());
    }
}

}  // namespace

void fatal_error(const char* format, ...) {
    std::fputs("\nERROR: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\n\n", stderr);
    std::exit(1);
}

void print_banner() {
    const std::string rule(64, '-');
    std::puts(("\n\t" + rule).c_str());
    std::puts("\t               VORTANIX");
    std::puts(("\t" + rule + "\n").c_str());
}

void print_help() {
    for (const char* const* line = help_lines; *line != nullptr; ++line) {
        std::puts(*line);
    }
    std::exit(0);
}

Options read_arguments(const std::vector<std::string>& args) {
    Options options;
    for (const std::string& arg : args) {
        // An empty argument, or any that does not start with '-', counts as an input name.
        if (arg.empty() || arg[0] != '-') {
            if (options.input_count() >= MAX_INPUT_FILES) {
                fatal_error("Too many input files.");
            }
            options.input_names.push_back(arg);
        } else {
            read_switch(arg, options);
        }
    }
    return options;
}

// The checks run in this order, so a run with neither inputs nor output reports only the missing
// inputs.
void check_options(const Options& options) {
    if (options.input_count() == 0) {
        fatal_error("No input files specified.");
    }
    if (options.output_name.empty()) {
        fatal_error("No output file specified.");
    }
    // Zero inputs never reach this test, because the first check has already ended the run.
    if (options.merge && options.input_count() == 1) {
        fatal_error("File merging is futile with one input file.");
    }
    if (options.merge && options.include_name.empty()) {
        std::printf("WARNING: merged files can't be accessed separated without an include-file.\n");
    }
}
