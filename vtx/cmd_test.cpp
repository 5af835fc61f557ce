// vtx test: decodes every section of each archive with the checked decoder
// and says, one line per archive, whether all of them came back.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive_check.h"
#include "archive_file.h"
#include "commands.h"
#include "failure.h"
#include "messages.h"

namespace {

// The archives are tested in the order they were named.
struct TestOptions {
    std::vector<std::string> archives;
};

// The line for one archive, or a Failure whose message is that line.
std::string test_one(const std::string& name) {
    // An archive that cannot be read fails like a damaged one; per the help text, run_test reports
    // it and goes on.
    const std::vector<uint8_t> archive = read_archive_file(name);
    const ArchiveCheck check = check_archive(archive.data(), archive.size());
    // The message of a failing check becomes the whole error line for that archive.
    if (!check.ok) throw Failure(quoted(name) + ": " + check.problem);
    // An archive holding three sections and 12000 bytes gives "data.vtx: ok, 3 sections, 12000
    // bytes"; the s is dropped only for exactly one section.
    return name + ": ok, " + std::to_string(check.sections) + " section" + (check.sections > 1 ? "s" : "") +
           ", " + std::to_string(check.unpacked_bytes) + " bytes";
}

// Each archive is tried in turn; a Failure is printed, counted and the loop goes on, so one bad
// archive does not stop the others. Only Failure is caught here.
void run_test(const TestOptions& options) {
    int failed = 0;
    for (const std::string& name : options.archives) {
        try {
            say(test_one(name));
        } catch (const Failure& e) {
            print_error(e.what());
            ++failed;
        }
    }
    // Standard output is flushed so the ok lines are out before the closing error on standard
    // error.
    std::fflush(stdout);
    // Two bad archives out of five give "2 of 5 archives failed the test", and the throw makes the
    // exit status 1.
    if (failed > 0) {
        throw Failure(std::to_string(failed) + " of " + std::to_string(options.archives.size()) + " archive" +
                      (options.archives.size() > 1 ? "s" : "") + " failed the test");
    }
}

}  // namespace

void add_test_command(CLI::App& vtx) {
    auto options = std::make_shared<TestOptions>();
    // The callback gets the shared options, which outlive this function.
    CLI::App* test = vtx.add_subcommand("test", "Decode every section of each archive and report ok or what is wrong");
    test->description(test->get_description() + "\n\n" +
        "Decodes every section of each ARCHIVE with the checked decoder, which refuses\n"
        "anything a packer could not have written: a table that overruns, a directory\n"
        "or stream past the end, a copy from bytes not yet produced, a stream that\n"
        "does not end exactly at its section's size, or bytes that lie before,\n"
        "between or after the streams, which the packer never writes (such an\n"
        "archive fails: exit status 1). Nothing is written.\n"
        "\n"
        "Prints `NAME: ok, N sections, M bytes' on standard output for each good\n"
        "archive and `vtx: `NAME': section I of N is damaged: ...' on standard error\n"
        "for each bad or unreadable one, then goes on with the next.\n"
        "The format has no checksum: a flipped bit whose tokens still end at the\n"
        "right size decodes to different bytes and passes.");
    test->add_option("ARCHIVE", options->archives, "archives to test")->required();
    test->footer("Exit status: 0 when every archive is ok, 1 when any is not.\n"
                 "Example: vtx test data.vtx backup/*.vtx");
    test->callback([options] { run_test(*options); });
}
