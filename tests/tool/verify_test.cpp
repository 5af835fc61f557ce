// The "-v" pass: one line per section, and no archive written from an image
// that does not decode back to its sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"
#include "verify.h"

namespace {

// Builds the line verify_archive prints for a section that decodes back to its source. Both the
// program run and the direct calls compare standard output against it, so any change to the
// wording belongs here. Example: ok_line(1) gives "  Extracting section #1 of archive...
// checking... ok.\n".
std::string ok_line(int section) {
    return "  Extracting section #" + std::to_string(section) + " of archive... checking... ok.\n";
}

// One parameter set. contents become in0.bin, in1.bin and so on in that order, merge adds -m, and
// expected_lines is the exact run of ok lines the pass must print.
struct VerifyCase {
    std::string title;
    std::vector<std::string> contents;
    bool merge;
    std::string expected_lines;
};

// Lets gtest name a failing case by its title rather than dumping its contents.
std::ostream& operator<<(std::ostream& os, const VerifyCase& c) {
    return os << c.title;
}

class VerifyRun : public testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyRun, ChecksEverySectionBeforeWriting) {
    const VerifyCase& c = GetParam();
    Sandbox box;
    std::vector<std::string> args{"-v", "-oout.vtx"};
    // Each file is named by its index, so the order of contents is the order of the arguments and
    // of the sections.
    for (std::size_t i = 0; i < c.contents.size(); ++i) {
        const std::string name = "in" + std::to_string(i) + ".bin";
        box.write(name, c.contents[i]);
        args.push_back(name);
    }
    // -m goes after the input names, so the run also covers an option that follows them.
    if (c.merge) {
        args.push_back("-m");
    }
    const RunResult run = run_vortanix(box, args);

    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The block is matched as one substring, so it pins the order: "done", then the verify
    // heading, every section line in turn, and only then the archive creation.
    EXPECT_NE(run.out.find("done\nVerifying archive...\n" + c.expected_lines + "Creating archive `out.vtx'...\n"),
              std::string::npos)
        << run.out;
}

// Merged expects one ok line for two inputs because the merged run makes one section. The empty
// file still counts as a section of its own, #1 of 3.
INSTANTIATE_TEST_SUITE_P(
    Sections, VerifyRun,
    testing::Values(VerifyCase{"TwoFiles", {"abcabcabcabc", "the quick brown fox"}, false, ok_line(0) + ok_line(1)},
                    VerifyCase{"Merged", {"abcabcabcabc", "the quick brown fox"}, true, ok_line(0)},
                    VerifyCase{"EmptyFileAmongOthers", {"aaaaaaaaaaaaaaaaaaaa", "", "ab"}, false,
                               ok_line(0) + ok_line(1) + ok_line(2)}),
    [](const testing::TestParamInfo<VerifyCase>& info) { return info.param.title; });

// The engine's archive of the one section "abc"; byte 23 is padding.
const std::vector<uint8_t> abc_archive = {
    0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xE2, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
    0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFC, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x04, 0x00, 0x03, 0x0D,
};

// Wraps one text as the list of sources, one entry per section, copying its bytes without a
// terminating zero.
std::vector<std::vector<uint8_t>> sources_of(const std::string& text) {
    return {std::vector<uint8_t>(text.begin(), text.end())};
}

TEST(VerifyArchive, MatchingSectionPasses) {
    testing::internal::CaptureStdout();
    // Called in this process rather than through the program, so gtest's capture sees what it
    // prints.
    verify_archive(sources_of("abc"), abc_archive);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ok_line(0));
}

// Only the last byte of the source differs, so the comparison must reach the end. The ^ and $
// anchors hold the message to the exact error_text form, with both its newlines.
TEST(VerifyArchiveDeathTest, DifferenceInTheLastByteIsFatal) {
    EXPECT_EXIT(verify_archive(sources_of("abd"), abc_archive), testing::ExitedWithCode(1),
                "^\nERROR: Extracted section doesn't match source. Please contact me.\n\n$");
}

// A shorter and a longer source both fail, so the length is compared and not only the common part.
TEST(VerifyArchiveDeathTest, SourceOfAnotherLengthIsFatal) {
    EXPECT_EXIT(verify_archive(sources_of("ab"), abc_archive), testing::ExitedWithCode(1),
                "Extracted section doesn't match source");
    EXPECT_EXIT(verify_archive(sources_of("abcd"), abc_archive), testing::ExitedWithCode(1),
                "Extracted section doesn't match source");
}

TEST(VerifyArchiveDeathTest, DamagedArchiveIsFatal) {
    // The section claims 15 bytes, but its one stream byte runs out after 8.
    std::vector<uint8_t> too_large = abc_archive;
    too_large[29] = 0x0F;
    // Keeps the first 30 of the 31 bytes, dropping the last.
    std::vector<uint8_t> no_stream(abc_archive.begin(), abc_archive.begin() + 30);
    // Cuts two more bytes off.
    std::vector<uint8_t> cut_directory(abc_archive.begin(), abc_archive.begin() + 28);
    // All three damaged forms must stop with the same "invalid" message, which differs from the
    // mismatch message, and exit status 1.
    for (const std::vector<uint8_t>* archive : {&too_large, &no_stream, &cut_directory}) {
        EXPECT_EXIT(verify_archive(sources_of("abc"), *archive), testing::ExitedWithCode(1),
                    "^\nERROR: Created archive is invalid. Please contact me.\n\n$");
    }
}

}  // namespace
