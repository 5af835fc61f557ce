/*
 * Provides the sandbox and process runner for end-to-end tests. A Sandbox owns a fresh temporary
 * root holding a work folder, and its helpers read and write files relative to the sandbox.
 * run_program forks and redirects the child's standard streams: stdout and stderr go to files in
 * the root, outside the work folder, so files() never lists them. The child then changes into the
 * work folder, applies the requested limits and execs the program. The parent waits, records the
 * exit code or terminating signal, and reads both streams back. banner and error_text build the
 * exact console texts that tests expect.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

Sandbox::Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "vortanix-tool-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so afterwards pattern holds the name of the folder
    // it created.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root = pattern;
    fs::create_directory(work());
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    // Owner rights are added back to the root first, so remove_all can still enter it if a test
    // took them away. Errors are swallowed so that the destructor never throws.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
}

void Sandbox::write(const std::string& name, const std::string& bytes) const {
    std::ofstream file(at(name), std::ios::binary);
    file << bytes;
}

std::string Sandbox::read(const std::string& name) const {
    std::ifstream file(at(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Sandbox::exists(const std::string& name) const {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling symlink still counts as existing.
    return fs::exists(fs::symlink_status(at(name), ignored));
}

std::vector<std::string> Sandbox::files() const {
    std::vector<std::string> names;
    // Only the top level of the work folder is listed. Sorting lets tests compare the result
    // against a literal vector.
    for (const auto& entry : fs::directory_iterator(work())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

RunResult run_vortanix(const Sandbox& box, const std::vector<std::string>& args, const RunOptions& options) {
    // The built executable is started directly, without program_command's runner or environment
    // override.
    return run_program(VORTANIX_EXE, box, args, options);
}

RunResult run_program(const std::string& program, const Sandbox& box, const std::vector<std::string>& args,
                      const RunOptions& options) {
    const fs::path out_path = box.root / "stdout";
    const fs::path err_path = box.root / "stderr";

    // argv[0] is the program path itself, and execv uses it as given without searching PATH.
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into argv_strings, which must stay alive and unchanged until the exec.
    for (std::string& arg : argv_strings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        // Any setup failure in the child exits with 127, the same status as a failed exec.
        if (out < 0 || err < 0 || in < 0 || chdir(box.work().c_str()) != 0) {
            _exit(127);
        }
        // With stdin on /dev/null, a program that reads input gets end of file instead of waiting.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (options.file_size_limit > 0) {
            // Without this the kernel kills the writer instead of failing the write.
            signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits are equal and apply only to the child, so a write past the
            // limit fails there with an error.
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // A program that hangs (say on a FIFO) is killed rather than the suite.
        alarm(options.timeout_seconds);
        // execv returns only on failure.
        execv(argv[0], argv.data());
        _exit(127);
    }

    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    // A run that neither exited nor was killed by a signal leaves both fields at their defaults.
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    return result;
}

std::string banner() {
    const std::string rule(64, '-');
    // Each rule is 64 dashes and is preceded by a newline and a tab.
    return "\n\t" + rule + "\n\t               VORTANIX\n\t" + rule + "\n\n";
}

std::string error_text(const std::string& message) {
    // For example, error_text("x") gives "\nERROR: x\n\n".
    return "\nERROR: " + message + "\n\n";
}
