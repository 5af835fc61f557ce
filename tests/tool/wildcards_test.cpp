// Patterns that reach the program unexpanded are expanded in place, in byte
// order, like the shell or the DOS start-up would have done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"
#include "wildcards.h"

namespace {

// Each test gets a fresh Sandbox holding seven one-byte files. Their names differ in case, in a
// non-ASCII first byte, in a leading dot and in extension.
class Wildcards : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"b.bin", "a.bin", "A.bin", "\xc3\xa9.bin", ".hidden.bin", "c.txt", "ab.txt"}) {
            box.write(name, "x");
        }
        // The absolute work folder with a trailing slash, so patterns reach the files without
        // changing the current folder.
        prefix = box.work().string() + "/";
    }

    // Builds argv as main would receive it, program name first. The result is compared with the
    // arguments alone, so the program name is not returned.
    std::vector<std::string> expand(const std::vector<std::string>& args) const {
        std::vector<const char*> argv{"vortanix"};
        for (const std::string& arg : args) {
            // These pointers stay valid only while args lives, which spans the call below.
            argv.push_back(arg.c_str());
        }
        return expand_wildcards(static_cast<int>(argv.size()), argv.data());
    }

    Sandbox box;
    std::string prefix;
};

TEST_F(Wildcards, MatchesTheNamePartInByteOrder) {
    // Each expected list is in byte order. "A" (0x41) sorts before "a" and "b", and é, whose UTF-8
    // starts with 0xC3, comes last. ".hidden.bin" is absent from the first list because a star
    // does not match a leading dot. A folder that does not exist gives an empty list rather than
    // an error.
    const std::vector<std::string> cases[][2] = {
        {{prefix + "*.bin"}, {prefix + "A.bin", prefix + "a.bin", prefix + "b.bin", prefix + "\xc3\xa9.bin"}},
        {{prefix + "?.txt"}, {prefix + "c.txt"}},
        {{prefix + "a*"}, {prefix + "a.bin", prefix + "ab.txt"}},
        {{prefix + ".*.bin"}, {prefix + ".hidden.bin"}},  // a leading dot is matched only when asked for
        {{prefix + "*.zip"}, {}},
        {{prefix + "missing/*.bin"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_wildcard(c[0][0]), c[1]) << c[0][0];
    }
}

TEST_F(Wildcards, ReplacesPatternsInPlaceAndLeavesTheRestAlone) {
    // Only bare patterns that match are replaced. Option arguments such as -o*.vtx and -i? stay as
    // typed, and so does a pattern that matches nothing.
    EXPECT_EQ(expand({"first", prefix + "?.txt", "-o*.vtx", prefix + "*.zip", "-i?", "last"}),
              (std::vector<std::string>{"first", prefix + "c.txt", "-o*.vtx", prefix + "*.zip", "-i?", "last"}));
}

TEST(WildcardRun, QuotedPatternIsExpandedByTheProgram) {
    Sandbox box;
    box.write("b.bin", "second");
    box.write("a.bin", "first");
    box.write("note.txt", "not matched");
    const RunResult run = run_vortanix(box, {"*.bin", "-oout.vtx", "-iout.inc"});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    // 11 bytes is "second" plus "first". The include file shows A.BIN as section 0 and B.BIN as 1,
    // so the names were sorted before the sections were numbered.
    EXPECT_NE(run.out.find("  11 bytes in 2 files compressed to "), std::string::npos) << run.out;
    const std::string include = box.read("out.inc");
    EXPECT_NE(include.find("A.BIN              EQU       0"), std::string::npos) << include;
    EXPECT_NE(include.find("B.BIN              EQU       1"), std::string::npos) << include;
}

// 257 files match one pattern, and the error shows that the limit is applied to the expanded list,
// not to the single argument.
TEST(WildcardRun, LimitCountsNamesAfterExpansion) {
    Sandbox box;
    for (int i = 0; i < 257; ++i) {
        std::string name = "f";  // not "f" + ...: g++ 12 at -O2 warns falsely
        name += std::to_string(i);
        box.write(name + ".bin", "x");
    }
    const RunResult run = run_vortanix(box, {"*.bin", "-oout.vtx"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, error_text("Too many input files."));
}

TEST(WildcardRun, PatternThatMatchesNothingFailsToOpen) {
    Sandbox box;
    const RunResult run = run_vortanix(box, {"*.bin", "-oout.vtx"});
    EXPECT_EQ(run.exit_code, 1);
    // The unmatched pattern is left in place, so the program tries to open a file literally named
    // "*.bin".
    EXPECT_EQ(run.err, error_text("Can't open file `*.bin': No such file or directory"));
}

}  // namespace
