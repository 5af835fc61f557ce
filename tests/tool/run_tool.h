// Runs the real vortanix program in a fresh folder and collects what it left:
// standard output, standard error, exit status and the files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards. The
// program runs in work(); its captured output lives beside it, so work() holds
// only the files the test made and the files the program left.
struct Sandbox {
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    fs::path root;
    fs::path work() const { return root / "work"; }
    fs::path at(const std::string& name) const { return work() / name; }

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The names in work(), sorted, for checking that nothing else was left.
    std::vector<std::string> files() const;
};

struct RunResult {
    int exit_code = -1;  // -1 when the program did not exit normally
    int signal = 0;      // the signal that ended it, if any
    std::string out;
    std::string err;
};

struct RunOptions {
    long file_size_limit = 0;  // bytes; 0 for none (writes past it fail)
    unsigned timeout_seconds = 60;
};

RunResult run_vortanix(const Sandbox& box, const std::vector<std::string>& args, const RunOptions& options = {});

// The same for any program, by the path of its executable.
RunResult run_program(const std::string& program, const Sandbox& box, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// What every run prints first.
std::string banner();

// "\nERROR: " + message + "\n\n", as written to standard error.
std::string error_text(const std::string& message);
