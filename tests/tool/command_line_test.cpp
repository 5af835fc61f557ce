// The command line as a user meets it: every argument rule and check, run
// through the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"

namespace {

// Expected help text without the banner, one entry per printed line; help_text joins them with
// '\n'.
const std::vector<std::string> help_lines = {
    "VORTANIX filename [filename filename ...] [-m] [-v] [-i...] [-o...] [-p...]",
    "  filename   Name of input file, may contain wildcards.",
    "  -m         Create archive with one section that contains all files merged.",
    "  -v         Verify archive: extract each section and compare it with it's",
    "             source.",
    "  -i<name>   Create an include-file named `name', containing some equates",
    "             that will help you to access the archive. A different kind of",
    "             include-file is created when you use the `-m' switch.",
    "  -o<name>   Specify the name of the archive to create.",
};

std::string help_text() {
    std::string text;
    for (const std::string& line : help_lines) {
        text += line + "\n";
    }
    return text;
}

// Every rejected argument gives this two-line error, quoting the argument exactly as typed, blanks
// included.
std::string invalid(const std::string& arg) {
    return error_text("Invalid argument: `" + arg + "'\nType VORTANIX -? for help");
}

// Names f0.bin up to f<count-1>.bin; a count of 256 gives f0.bin to f255.bin.
std::vector<std::string> numbered_names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        // Appended piece by piece: g++ 12 at -O2 warns falsely about "f" + string.
        std::string name = "f";
        name += std::to_string(i);
        names.push_back(name + ".bin");
    }
    return names;
}

// Joins two name lists. a is taken by value, so the caller's list is not changed.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One command line, run in a fresh sandbox with the listed inputs created first.
struct ArgumentCase {
    std::string title;
    std::vector<std::string> args;
    std::vector<std::string> inputs;  // files made before the run, 3 bytes each
    int exit_code;
    std::string err;                        // exact standard error
    std::string out;                        // exact standard output, unless empty
    std::vector<std::string> out_contains;  // checked when out is empty
    std::vector<std::string> files_after;   // every file in the folder afterwards
};

std::ostream& operator<<(std::ostream& os, const ArgumentCase& c) {
    return os << c.title;
}

std::vector<ArgumentCase> argument_cases() {
    const std::string b = banner();
    // Sorted into the byte order the folder listing is compared in, where f10.bin comes before
    // f2.bin and out.vtx comes last.
    const std::vector<std::string> f256 = numbered_names(256);
    std::vector<std::string> f256_sorted_with_out = f256 + std::vector<std::string>{"out.vtx"};
    std::sort(f256_sorted_with_out.begin(), f256_sorted_with_out.end());
    // Most cases fail on arguments before any file is opened, so they need no inputs and expect
    // only the banner on standard output. An invalid argument before -? wins over help, help wins
    // over anything after it, and 257 names are refused even when -? follows.
    return {
        {"NoArguments", {}, {}, 1, error_text("No input files specified."), b, {}, {}},
        {"OutputOnly", {"-oout.vtx"}, {}, 1, error_text("No input files specified."), b, {}, {}},
        {"InputOnly", {"a.bin"}, {}, 1, error_text("No output file specified."), b, {}, {}},
        {"OAlone", {"a.bin", "-o"}, {}, 1, invalid("-o"), b, {}, {}},
        {"OWithOnlyBlanks", {"a.bin", "-o \t"}, {}, 1, invalid("-o \t"), b, {}, {}},
        {"IAlone", {"a.bin", "-i", "-oout.vtx"}, {}, 1, invalid("-i"), b, {}, {}},
        {"LoneDash", {"-"}, {}, 1, invalid("-"), b, {}, {}},
        {"DoubleDash", {"--"}, {}, 1, invalid("--"), b, {}, {}},
        {"UpperCaseV", {"-V"}, {}, 1, invalid("-V"), b, {}, {}},
        {"CombinedVM", {"-vm"}, {}, 1, invalid("-vm"), b, {}, {}},
        {"VWithTail", {"-vx"}, {}, 1, invalid("-vx"), b, {}, {}},
        {"MWithTail", {"-mx"}, {}, 1, invalid("-mx"), b, {}, {}},
        {"PAlone", {"-p"}, {}, 1, invalid("-p"), b, {}, {}},
        {"PWithName", {"-pname"}, {}, 1, invalid("-pname"), b, {}, {}},
        {"QuestionWithTail", {"-?x"}, {}, 1, invalid("-?x"), b, {}, {}},
        {"InvalidStopsBeforeHelp", {"-x", "-?"}, {}, 1, invalid("-x"), b, {}, {}},
        {"HelpAfterValidArguments", {"a.bin", "-v", "-oout.vtx", "-?", "-bogus"}, {}, 0, "", b + help_text(), {}, {}},
        {"HelpAlone", {"-?"}, {}, 0, "", b + help_text(), {}, {}},
        {"TooManyNamesBeforeHelp", numbered_names(257) + std::vector<std::string>{"-?"}, {}, 1,
         error_text("Too many input files."), b, {}, {}},
        {"MergeWithOneInput", {"a.bin", "-m", "-oout.vtx"}, {"a.bin"}, 1,
         error_text("File merging is futile with one input file."), b, {}, {"a.bin"}},
        // An empty argument is an input name: it only fails when opened.
        {"EmptyArgument", {"", "-oout.vtx"}, {}, 1, error_text("Can't open file `': No such file or directory"),
         b + "Reading file...\n", {}, {}},
        {"LastOutputNameWins", {"a.bin", "-oA.vtx", "-oB.vtx"}, {"a.bin"}, 0, "", "",
         {"Creating archive `B.vtx'...\n"}, {"B.vtx", "a.bin"}},
        {"BlanksBeforeOutputName", {"a.bin", "-o \tname.vtx rest"}, {"a.bin"}, 0, "", "",
         {"Creating archive `name.vtx'...\n"}, {"a.bin", "name.vtx"}},
        {"MergeWithoutIncludeWarns", {"a.bin", "b.bin", "-m", "-oout.vtx"}, {"a.bin", "b.bin"}, 0, "", "",
         {b + "WARNING: merged files can't be accessed separated without an include-file.\nReading files...\n"},
         {"a.bin", "b.bin", "out.vtx"}},
        {"RepeatedSwitchesChangeNothing", {"a.bin", "b.bin", "-v", "-v", "-oout.vtx"}, {"a.bin", "b.bin"}, 0, "", "",
         {"Verifying archive...\n"}, {"a.bin", "b.bin", "out.vtx"}},
        {"Accepts256Names", f256 + std::vector<std::string>{"-oout.vtx"}, f256, 0, "", "",
         {"  768 bytes in 256 files compressed to "}, f256_sorted_with_out},
    };
}

class CommandLine : public testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLine, EndsAsExpected) {
    const ArgumentCase& c = GetParam();
    Sandbox box;
    for (const std::string& name : c.inputs) {
        // Each input holds 3 bytes, so 256 inputs total the 768 that Accepts256Names expects.
        box.write(name, "xyz");
    }
    const RunResult run = run_vortanix(box, c.args);

    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.err);
    // An empty out means only the banner prefix and the listed fragments are checked, since
    // lengths and ratios depend on the compressor.
    if (!c.out.empty()) {
        EXPECT_EQ(run.out, c.out);
    } else {
        EXPECT_EQ(run.out.rfind(banner(), 0), 0u) << run.out;
        for (const std::string& part : c.out_contains) {
            EXPECT_NE(run.out.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << run.out;
        }
    }
    // The folder must hold exactly files_after, so any stray archive, include-file or temporary
    // file fails the case.
    EXPECT_EQ(box.files(), c.files_after);
}

// Each instance is named by its case title.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, testing::ValuesIn(argument_cases()),
                         [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.title; });

}  // namespace
