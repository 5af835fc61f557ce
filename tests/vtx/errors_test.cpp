// Every way a vtx run can fail: one line "vtx: ..." on standard error, exit
// status 1, nothing on standard output and no file left behind.
#include "vtx_fixture.h"

namespace {

// The hand-made archive with its stream replaced: 111 codes a copy of 3 bytes
// before any byte exists.
std::string copy_before_any_byte() {
    // hand_made_archive comes from vtx_fixture. The stream this replaces is its last three bytes.
    std::string archive = hand_made_archive();
    // The literal holds three \xFF bytes and no zero, so the replacement is exactly three bytes
    // long.
    archive.replace(archive.size() - 3, 3, "\xFF\xFF\xFF");
    return archive;
}

// The hand-made archive claiming 20 bytes: its stream has only the 4 spare
// bits of its last byte to give after the 12 it holds, two more literals a.
std::string stream_too_short() {
    std::string archive = hand_made_archive();
    // The byte four from the end is the claimed length; 20 fits in a char. The expected error, "7
    // tokens and 14 bytes", is the 12 held bytes plus the two extra literals.
    archive[archive.size() - 4] = 20;
    return archive;
}

// A valid include for the hand-made archive: one section ABC of 12 bytes, with CRLF lines, a
// comment line and a blank line. Cases that pass it get their error from something else.
const char* const good_include =
    "; a comment line\r\n"
    "\r\n"
    "ABC                EQU       0  ; index of archive section\r\n"
    "ABC_LEN            EQU      12  ; length of file\r\n";

// One failing invocation with the files it needs.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    // An empty string means "write no file", so no case can supply an empty a.vtx.
    std::string archive;  // written as a.vtx when not empty
    std::string include;  // written as a.inc when not empty
    std::string message;  // standard error starts with "vtx: " and this
};

// gtest calls PrintTo to show a parameter in failure messages. Printing only the name keeps the
// archive bytes out of the log.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class VtxErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(VtxErrors, OneLineOnStandardErrorAndExitOne) {
    const ErrorCase& c = GetParam();
    Sandbox box;
    if (!c.archive.empty()) box.write("a.vtx", c.archive);
    if (!c.include.empty()) box.write("a.inc", c.include);
    // A snapshot of the names before the run. Comparing after it shows no file was created or
    // removed.
    const std::vector<std::string> before = box.files();
    const RunResult result = run_vtx(box, c.args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    // Only the start of standard error is compared, 5 + message size characters. This lets
    // messages from the option parser be matched by prefix, as with "The following argument".
    // Messages ending in "\n" pin the whole line.
    EXPECT_EQ(result.err.substr(0, 5 + c.message.size()), "vtx: " + c.message) << result.err;
    EXPECT_EQ(box.files(), before);
}

const std::string missing = "cannot open archive `nope.vtx': No such file or directory";
// The first 30 bytes of the hand-made archive, which the expected errors say end inside its header
// word or directory.
const std::string truncated = hand_made_archive().substr(0, 30);
// extract adds "is not a valid archive" where list and test do not.
const std::string ends_early =
    "`a.vtx' is not a valid archive: the archive ends inside its header word or directory\n";
// Zero tokens: the very first token of the replaced stream is already refused.
const std::string bad_stream =
    "`a.vtx': section 0 of 1 is damaged: a copy reads bytes not produced yet (stopped after 0 tokens and 0 bytes)\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, VtxErrors,
    testing::Values(
        ErrorCase{"NoSubcommand", {}, "", "", "A subcommand is required"},
        ErrorCase{"UnknownSubcommand", {"unpack", "a.vtx"}, "", "",
                  "unknown command `unpack'; the commands are list, test, extract, report, include, margins, pack"},
        ErrorCase{"UnknownOption", {"list", "a.vtx", "--colour"}, "", "", "The following argument"},
        ErrorCase{"ListWithoutArchive", {"list"}, "", "", "ARCHIVE is required"},
        ErrorCase{"ListMissingArchive", {"list", "nope.vtx"}, "", "", missing},
        ErrorCase{"TestMissingArchive", {"test", "nope.vtx"}, "", "", missing},
        ErrorCase{"ExtractMissingArchive", {"extract", "nope.vtx"}, "", "", missing},
        ErrorCase{"IncludeMissingArchive", {"include", "nope.vtx", "-i", "a.inc", "--for", "c"}, "", good_include,
                  missing},
        ErrorCase{"ReportMissingArchive", {"report", "nope.vtx", "-o", "r.html"}, "", "", missing},
        ErrorCase{"ReportDamagedStream", {"report", "a.vtx", "-o", "r.html"}, copy_before_any_byte(), "", bad_stream},
        ErrorCase{"ReportWithoutOutput", {"report", "a.vtx"}, hand_made_archive(), "", "--output is required"},
        ErrorCase{"FolderAsArchive", {"list", "."}, "", "", "cannot read archive `.': it is a folder"},
        ErrorCase{"ListTruncated", {"list", "a.vtx"}, truncated, "", "`a.vtx': the archive ends inside its header word or directory\n"},
        ErrorCase{"TestTruncated", {"test", "a.vtx"}, truncated, "", "`a.vtx': the archive ends inside its header word or directory\n"},
        ErrorCase{"ExtractTruncated", {"extract", "a.vtx"}, truncated, "", ends_early},
        ErrorCase{"TestDamagedStream", {"test", "a.vtx"}, copy_before_any_byte(), "", bad_stream},
        ErrorCase{"TestStreamTooShort", {"test", "a.vtx"}, stream_too_short(), "",
                  "`a.vtx': section 0 of 1 is damaged: its stream runs past the end of the archive (stopped after 7 "
                  "tokens and 14 bytes)\n"},
        ErrorCase{"ExtractDamagedStream", {"extract", "a.vtx", "-d", "out"}, copy_before_any_byte(), "", bad_stream},
        ErrorCase{"MissingInclude", {"list", "a.vtx", "-i", "nope.inc"}, hand_made_archive(), "",
                  "cannot open include file `nope.inc': No such file or directory"},
        ErrorCase{"IncludeOfAnotherArchive", {"list", "a.vtx", "-i", "a.inc"}, hand_made_archive(),
                  "X  EQU  0  ; index of archive section\nX_LEN  EQU  13  ; length of file\n",
                  "include file `a.inc' does not belong to archive `a.vtx': line 1: X is section 0 of 13 bytes, "
                  "section 0 holds 12"},
        ErrorCase{"IncludeWithForeignLine", {"extract", "a.vtx", "-i", "a.inc"}, hand_made_archive(),
                  "X   EQU   0  ; index of archive section\nmov ax, 3\n",
                  "include file `a.inc', line 2: not an equate that vortanix writes"},
        ErrorCase{"IncludeWithoutLength", {"include", "a.vtx", "-i", "a.inc", "--for", "nasm"}, hand_made_archive(),
                  "X   EQU   0  ; index of archive section\n", "include file `a.inc', line 1: ends before `X_LEN'"},
        ErrorCase{"UnknownLanguage", {"include", "a.vtx", "-i", "a.inc", "--for", "masm"}, hand_made_archive(),
                  good_include, "--for: Check masm value in {"},
        ErrorCase{"EnumOnlyForC", {"include", "a.vtx", "-i", "a.inc", "--for", "nasm", "--enum"}, hand_made_archive(),
                  good_include, "--enum goes with --for c only"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
