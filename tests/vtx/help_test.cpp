// --help and --version: on standard output, exit status 0, for the program
// and every subcommand.
#include "vtx_fixture.h"

namespace {

// rfind with position 0 only matches at the start, so this checks that the output begins with the
// usage line.
TEST(VtxHelp, EverySubcommandHasAManualOnStandardOutput) {
    Sandbox box;
    const RunResult top = run_vtx(box, {"--help"});
    EXPECT_EQ(top.exit_code, 0);
    EXPECT_EQ(top.err, "");
    EXPECT_EQ(top.out.rfind("Usage: vtx [OPTIONS] SUBCOMMAND\n", 0), 0u) << top.out;
    for (const char* command : {"list", "test", "extract", "report", "include"}) {
        SCOPED_TRACE(command);
        // Each subcommand must be listed in the top manual on its own line, indented by two blanks
        // and followed by a blank.
        EXPECT_NE(top.out.find(std::string("\n  ") + command + " "), std::string::npos);
        const RunResult help = run_vtx(box, {command, "--help"});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind(std::string("Usage: vtx ") + command + " [OPTIONS] ARCHIVE", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos);
    }
    // No --help run may create a file.
    EXPECT_TRUE(box.files().empty());
}

TEST(VtxHelp, VersionIsOneLine) {
    Sandbox box;
    const RunResult result = run_vtx(box, {"--version"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // More than "vtx " and a newline, so a version is present.
    ASSERT_GT(result.out.size(), 5u);
    EXPECT_EQ(result.out.rfind("vtx ", 0), 0u);
    // The only newline is the last character, so the version is exactly one line.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);
}

}  // namespace
