// vtx extract: the files come back byte for byte, under the right names, and
// never over an existing file or outside the folder.
#include <algorithm>

#include "vtx_fixture.h"

namespace {

// Without -i there are no labels, so each section is named section_ plus its three-digit index
// plus .bin. example_names gives the packing order.
TEST(VtxExtract, SectionsWithoutIncludeFileGetNumberedNames) {
    Sandbox box;
    pack_examples(box, "ex.vtx", "ex.inc");
    const RunResult result = run_vtx(box, {"extract", "ex.vtx", "-d", "out"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "out/section_000.bin  2048 bytes\nout/section_001.bin  768 bytes\n"
              "out/section_002.bin  16000 bytes\nout/section_003.bin  1147 bytes\n");
    // Prefixing "00" works only because there are four sections, so i stays below 10.
    for (std::size_t i = 0; i < example_names.size(); ++i) {
        EXPECT_EQ(box.read("out/section_00" + std::to_string(i) + ".bin"), example_bytes(example_names[i]));
    }
}

TEST(VtxExtract, LabelsNameTheFilesAndPickThem) {
    Sandbox box;
    pack_examples(box, "ex.vtx", "ex.inc");
    // The picks mix a label in lower case, matched to TITLE.PIC, and a section number. Output
    // follows the order of the picks, TITLE.PIC before GAME.PAL.
    const RunResult result = run_vtx(box, {"extract", "ex.vtx", "-i", "ex.inc", "-d", "out", "title.pic", "1"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "out/TITLE.PIC  16000 bytes\nout/GAME.PAL  768 bytes\n");
    EXPECT_EQ(box.read("out/TITLE.PIC"), example_bytes("title.pic"));
    EXPECT_EQ(box.read("out/GAME.PAL"), example_bytes("game.pal"));
    // Sections that were not picked are not written.
    EXPECT_FALSE(box.exists("out/FONT8X8.FNT"));
}

TEST(VtxExtract, MergedArchiveGivesBackTheOriginalFiles) {
    Sandbox box;
    pack_examples(box, "m.vtx", "m.inc", true);
    const RunResult result = run_vtx(box, {"extract", "m.vtx", "-i", "m.inc", "-d", "out"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> labels{"FONT8X8.FNT", "GAME.PAL", "TITLE.PIC", "INTRO.TXT"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(box.read("out/" + labels[i]), example_bytes(example_names[i])) << labels[i];
    }
    // Without the include file the one section comes out whole.
    ASSERT_EQ(run_vtx(box, {"extract", "m.vtx", "-d", "whole"}).exit_code, 0);
    // 19963 = 2048 + 768 + 16000 + 1147, the four inputs end to end.
    EXPECT_EQ(box.read("whole/section_000.bin").size(), 19963u);
}

TEST(VtxExtract, ExistingFileIsKeptUnlessForced) {
    Sandbox box;
    pack_examples(box, "ex.vtx", "ex.inc");
    fs::create_directory(box.at("out"));
    box.write("out/section_002.bin", "mine");
    const RunResult refused = run_vtx(box, {"extract", "ex.vtx", "-d", "out"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    // Standard output stays empty, so no file was reported as written.
    EXPECT_EQ(refused.err, "vtx: `out/section_002.bin' exists; use -f to overwrite it\n");
    // Checked before anything is written: not even the sections before it.
    EXPECT_EQ(box.read("out/section_002.bin"), "mine");
    EXPECT_FALSE(box.exists("out/section_000.bin"));

    // With -f the same run overwrites the existing file.
    const RunResult forced = run_vtx(box, {"extract", "ex.vtx", "-d", "out", "-f"});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(box.read("out/section_002.bin"), example_bytes("title.pic"));
}

TEST(VtxExtract, ForcedOverwriteReplacesALinkNotWhatItLeadsTo) {
    Sandbox box;
    pack_examples(box, "ex.vtx", "ex.inc");
    box.write("precious", "keep me");
    fs::create_directory(box.at("out"));
    fs::create_symlink("../precious", box.at("out/GAME.PAL"));
    // Without -f the link counts as an existing file and the run is refused.
    EXPECT_EQ(run_vtx(box, {"extract", "ex.vtx", "-i", "ex.inc", "-d", "out", "GAME.PAL"}).exit_code, 1);
    const RunResult forced = run_vtx(box, {"extract", "ex.vtx", "-i", "ex.inc", "-d", "out", "-f", "GAME.PAL"});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(box.read("precious"), "keep me");
    // The link itself was replaced by a regular file holding the section, and the file it pointed
    // to is untouched.
    EXPECT_FALSE(fs::is_symlink(box.at("out/GAME.PAL")));
    EXPECT_EQ(box.read("out/GAME.PAL"), example_bytes("game.pal"));
}

// Labels a hand-edited or hostile include file could hold; none may write
// anything, inside the folder or out of it.
struct EscapeCase {
    // name labels the test instance, label is written into the include file, and reason is the
    // tail of the expected refusal.
    const char* name;
    std::string label;
    std::string reason;
};

// Prints only the name, so control characters in a label stay out of test names and logs.
void PrintTo(const EscapeCase& c, std::ostream* out) {
    *out << c.name;
}

class VtxExtractEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(VtxExtractEscape, NameThatCouldLeaveTheFolderIsRefused) {
    const EscapeCase& c = GetParam();
    Sandbox box;
    box.write("abc.vtx", hand_made_archive());
    box.write("abc.inc", c.label + "   EQU   0  ; index of archive section\r\n" + c.label +
                             "_LEN   EQU   12  ; length of file\r\n");
    fs::create_directory(box.at("out"));
    // -d names out/in, which does not exist yet, so the test also shows that no folder is made
    // when a label is refused.
    const RunResult result = run_vtx(box, {"extract", "abc.vtx", "-i", "abc.inc", "-d", "out/in"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "vtx: refusing to extract `" + c.label + "' from `abc.inc': " + c.reason + "\n");
    // files() lists only the top of the work folder, so out is checked separately to be empty.
    EXPECT_EQ(box.files(), (std::vector<std::string>{"abc.inc", "abc.vtx", "out"}));
    EXPECT_TRUE(fs::is_empty(box.at("out")));
}

// Slash and backslash both count as separators on any host, and an absolute name is caught by its
// slash. DOS device names are refused with or without an extension and in lower case, as com1
// shows.
INSTANTIATE_TEST_SUITE_P(
    Labels, VtxExtractEscape,
    testing::Values(EscapeCase{"DotDot", "..", "it names a folder"},
                    EscapeCase{"Dot", ".", "it names a folder"},
                    EscapeCase{"ParentSlash", "../X.BIN", "it holds a folder separator"},
                    EscapeCase{"ParentBackslash", "..\\X.BIN", "it holds a folder separator"},
                    EscapeCase{"Absolute", "/TMP/X.BIN", "it holds a folder separator"},
                    EscapeCase{"DriveLetter", "C:X.BIN", "it holds a drive letter or a colon"},
                    EscapeCase{"Control", "X\x01.BIN", "it holds a control character"},
                    EscapeCase{"DeviceWithExtension", "NUL.BIN", "it names a DOS device"},
                    EscapeCase{"Device", "com1", "it names a DOS device"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(VtxExtract, TwoFilesOfOneNameAreNotWrittenOverEachOther) {
    Sandbox box;
    fs::create_directory(box.at("a"));
    fs::create_directory(box.at("b"));
    box.write("a/x.bin", "first");
    box.write("b/x.bin", "second");
    // Two inputs from different folders both get the label X.BIN.
    ASSERT_EQ(run_vortanix(box, {"a/x.bin", "b/x.bin", "-ox.vtx", "-ix.inc"}).exit_code, 0);
    const RunResult both = run_vtx(box, {"extract", "x.vtx", "-i", "x.inc", "-d", "out"});
    EXPECT_EQ(both.exit_code, 1);
    EXPECT_EQ(both.err,
              "vtx: two files would be written as `X.BIN'; pick them by section number into different folders (-d)\n");
    // The clash is found before anything is written, so not even the out folder is made.
    EXPECT_FALSE(box.exists("out"));
    // Picking section 1 alone avoids the clash and extracts b/x.bin's bytes.
    ASSERT_EQ(run_vtx(box, {"extract", "x.vtx", "-i", "x.inc", "-d", "two", "1"}).exit_code, 0);
    EXPECT_EQ(box.read("two/X.BIN"), "second");
}

TEST(VtxExtract, UnknownPickIsRefused) {
    Sandbox box;
    pack_examples(box, "ex.vtx", "ex.inc");
    const RunResult by_label = run_vtx(box, {"extract", "ex.vtx", "title.pic"});
    EXPECT_EQ(by_label.exit_code, 1);
    // Without -i a name cannot be resolved, so only numbers are accepted.
    EXPECT_EQ(by_label.err, "vtx: no section `title.pic': without -i, sections are picked by number\n");
    const RunResult by_number = run_vtx(box, {"extract", "ex.vtx", "-i", "ex.inc", "4"});
    EXPECT_EQ(by_number.exit_code, 1);
    // The sections are numbered 0 to 3, so 4 is out of range.
    EXPECT_EQ(by_number.err, "vtx: no section 4: the archive has 4\n");
    // Neither refused run left a file.
    EXPECT_EQ(box.files(), (std::vector<std::string>{"ex.inc", "ex.vtx", "font8x8.fnt", "game.pal", "intro.txt",
                                                     "title.pic"}));
}

// A run that fails half-way leaves nothing of itself: not the files before
// the one that failed, not a part of that one, not the folder it made.
TEST(VtxExtract, FailedWriteLeavesNoPartOfTheRun) {
    Sandbox box;
    pack_examples(box, "ex.vtx", "ex.inc");
    RunOptions small_disk;
    // Sections 0 and 1 (2048 and 768 bytes) fit under 4096 and are written first. Section 2, the
    // 16000-byte picture, fails.
    small_disk.file_size_limit = 4096;  // the 16000-byte picture does not fit
    const RunResult result = run_vtx(box, {"extract", "ex.vtx", "-d", "out"}, small_disk);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "vtx: cannot write `out/section_002.bin': File too large\n");
    EXPECT_EQ(result.out, "");
    // The whole out folder is gone, including the sections written before the failure.
    EXPECT_FALSE(box.exists("out"));
}

}  // namespace
