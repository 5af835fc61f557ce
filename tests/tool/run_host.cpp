/*
 * Chooses which program the end-to-end tests start and keeps a record of each finished run.
 * program_command builds the command from the environment. finish_run is called after a run has
 * ended, while its sandbox still exists. It turns CR LF into LF when a runner is set. When a
 * record folder is named, it writes the exit status, both console streams and the sandbox's work
 * files into a folder for that run. A static counter per test numbers the runs, so repeated runs
 * within one test never overwrite each other's records.
 */
#include "run_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace {

// An unset variable reads as the empty string, so unset and empty behave the same everywhere
// below.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

// "\r\n" becomes "\n"; a lone "\r" (the progress counter's) stays.
std::string lf_lines(const std::string& text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR is dropped only when an LF follows it. A CR at the very end of the text, or before
        // any other byte, is kept.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            lines += text[i];
        }
    }
    return lines;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

// RECORD/<test>/<n>/ for the n-th run of the current test, from 1.
fs::path record_folder(const fs::path& record) {
    // The counts live for the whole test process and are keyed by the full test name. A test's
    // first run gets folder 1, its second run folder 2, and so on.
    static std::map<std::string, int> runs;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised test names contain '/', which is replaced so that each name stays a single
    // folder level.
    std::string name = test == nullptr ? "outside_a_test" : std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    // The pre-increment makes numbering start at 1.
    return record / name / std::to_string(++runs[name]);
}

// Copies the files a run left, except that a file too large for any archive
// (the sparse inputs of the length tests) is kept as a note of its length.
void keep_files(const fs::path& from, const fs::path& to) {
    // Files over 1 MiB (1 << 20 bytes) are not copied.
    constexpr std::uintmax_t LARGEST_KEPT = 1 << 20;
    // Recording is best effort: any file-system error only leaves that entry out and never fails
    // the test.
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from, ignored)) {
        const fs::path target = to / fs::relative(entry.path(), from, ignored);
        if (entry.is_directory(ignored)) {
            fs::create_directories(target, ignored);
        } else if (entry.is_regular_file(ignored) && entry.file_size(ignored) > LARGEST_KEPT) {
            // A large file becomes "<name>.length", holding its size in decimal followed by a
            // newline.
            write_file(target.string() + ".length", std::to_string(entry.file_size(ignored)) + "\n");
        } else if (entry.is_regular_file(ignored)) {
            // If the folder of a nested file has not been created yet, the copy fails silently.
            fs::copy_file(entry.path(), target, ignored);
        }
    }
}

}  // namespace

std::vector<std::string> program_command(const std::string& program) {
    // A test's own program runs as given, with no runner in front of it.
    if (!program.empty()) {
        return {program};
    }
    std::vector<std::string> command;
    const std::string runner = environment("VORTANIX_TEST_RUNNER");
    if (!runner.empty()) {
        command.push_back(runner);
    }
    const std::string exe = environment("VORTANIX_TEST_EXE");
    // VORTANIX_EXE is the build-time path used when the environment names no executable.
    command.push_back(exe.empty() ? VORTANIX_EXE : exe);
    return command;
}

void finish_run(const Sandbox& box, RunResult& result) {
    // Line ends are converted only under a runner, so a native run's output is compared exactly as
    // written.
    if (!environment("VORTANIX_TEST_RUNNER").empty()) {
        result.out = lf_lines(result.out);
        result.err = lf_lines(result.err);
    }
    const std::string record = environment("VORTANIX_TEST_RECORD");
    if (record.empty()) {
        return;
    }
    const fs::path folder = record_folder(record);
    fs::create_directories(folder / "files");
    // The status file holds "<exit code> <signal>" on one line.
    write_file(folder / "status", std::to_string(result.exit_code) + " " + std::to_string(result.signal) + "\n");
    write_file(folder / "stdout", result.out);
    write_file(folder / "stderr", result.err);
    // Only the work folder is kept. The captured stdout and stderr files in the sandbox root are
    // recorded from the result instead.
    keep_files(box.work(), folder / "files");
}
