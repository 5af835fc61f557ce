// `vtx margins' end to end: the real program in a fresh folder. (run_tool's
// runner is built here with the vtx program in place of vortanix.)
#include "run_tool.h"
#include "vortanix.h"

#include <gtest/gtest.h>

namespace {

// Two files: a run of zeros followed by bytes that hardly compress, whose
// margin is 1 byte for an unpacker that reads no byte ahead and 0 for one
// that reads one ahead, and a short text.
std::string two_file_archive(Sandbox& box)
{
    // The 2000 zeros and the 3000 pseudo-random bytes make 5000 bytes, the length that
    // SKEW.BIN_LEN gives in the include file below.
    std::string skewed(2000, '\0');
    // The seed must not be zero, since xorshift keeps a zero state at zero and the bytes would all
    // be zeros.
    uint32_t x = 1;
    for (int i = 0; i < 3000; ++i) {  // xorshift32
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of each state goes into the string.
        skewed += static_cast<char>(x);
    }
    // Twelve bytes, matching ABC.TXT_LEN.
    const std::string text = "abcabcabcabc";
    const uint8_t* data[2] = {reinterpret_cast<const uint8_t*>(skewed.data()),
                              reinterpret_cast<const uint8_t*>(text.data())};
    const int32_t sizes[2] = {static_cast<int32_t>(skewed.size()), static_cast<int32_t>(text.size())};
    std::vector<uint8_t> archive;
    // Cleared before packing, as compress in pack.h also does.
    engine_progress = nullptr;
    // EXPECT rather than ASSERT, so a failed pack is reported but the function still writes the
    // archive and returns.
    EXPECT_GT(engine_compress(data, sizes, 2, archive), 0);
    box.write("data.arc", std::string(archive.begin(), archive.end()));
    // The include file lists the sections in archive order with their lengths; its names are what
    // the first margins case turns into SKEW.BIN_GAP and ABC.TXT_GAP, while the case without -i
    // gets SECTION0_GAP and SECTION1_GAP.
    box.write("data.inc",
              ";=============================================================================\r\n"
              "; Include file automatically created by VORTANIX   Tue Jun 15 09:30:00 1999\r\n"
              "; Purpose: access of archive `data.arc'\r\n"
              "; That archive consists of 2 files in 2 sections.\r\n"
              ";=============================================================================\r\n"
              "\r\n"
              "SKEW.BIN           EQU       0  ; index of archive section\r\n"
              "SKEW.BIN_LEN       EQU    5000  ; length of file\r\n"
              "ABC.TXT            EQU       1  ; index of archive section\r\n"
              "ABC.TXT_LEN        EQU      12  ; length of file\r\n");
    // Returned so a caller can write damaged copies of the same archive.
    return std::string(archive.begin(), archive.end());
}

// Shared by both cases; the %s takes the read-ahead phrase, "0 bytes" or "1 byte".
const char* const header =
    ";=============================================================================\r\n"
    "; In-place margins written by vtx for archive `data.arc'\r\n"
    "; Place a section's stream so that it ends LABEL_GAP bytes past the end\r\n"
    "; of its output buffer; for unpackers that read %s ahead.\r\n"
    "; That archive consists of 2 sections.\r\n"
    ";=============================================================================\r\n"
    "\r\n";

// Only the first "%s" is replaced; a pattern without one makes find return npos, and replace then
// throws std::out_of_range.
std::string with(const char* pattern, const std::string& value)
{
    std::string text = pattern;
    return text.replace(text.find("%s"), 2, value);
}

TEST(VtxMargins, WritesOneEquatePerSection)
{
    struct Case {
        std::vector<std::string> args;
        std::string ahead;
        std::string body;
    };
    // With no read-ahead the zeros-then-noise section needs a margin of 1 and the text 0; reading
    // one byte ahead brings section 0 down to 0, while the stream end offsets stay the same.
    const Case cases[] = {
        {{"margins", "data.arc", "-i", "data.inc", "-o", "gaps.inc"},
         "0 bytes",
         "SKEW.BIN_GAP       EQU       1  ; margin of section 0; its stream ends at archive offset 3339\r\n"
         "ABC.TXT_GAP        EQU       0  ; margin of section 1; its stream ends at archive offset 3346\r\n"},
        {{"margins", "data.arc", "--read-ahead", "1", "-o", "gaps.inc"},
         "1 byte",
         "SECTION0_GAP       EQU       0  ; margin of section 0; its stream ends at archive offset 3339\r\n"
         "SECTION1_GAP       EQU       0  ; margin of section 1; its stream ends at archive offset 3346\r\n"},
    };
    for (const Case& c : cases) {
        // A fresh sandbox per case, so neither case can see the other's gaps.inc.
        Sandbox box;
        two_file_archive(box);
        RunResult run = run_program(VTX_EXE, box, c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // Success prints nothing; everything goes into the margins file.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        // Compared whole, CRLF line ends included.
        EXPECT_EQ(box.read("gaps.inc"), with(header, c.ahead) + c.body);
    }
}

// A damaged archive, an include file of another archive: one message, exit
// status 1, no margins file.
TEST(VtxMargins, RefusesWhatDoesNotFit)
{
    Sandbox box;
    std::string archive = two_file_archive(box);
    // Dropping the final byte cuts into the last stream, which is why the message names section 1
    // of 2.
    box.write("cut.arc", archive.substr(0, archive.size() - 1));
    // Names one file where the archive has two sections.
    box.write("one.inc", "A.BIN              EQU       0  ; index of archive section\r\n"
                         "A.BIN_LEN          EQU    5000  ; length of file\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"margins", "cut.arc", "-o", "gaps.inc"}, "vtx: `cut.arc': section 1 of 2 is damaged\n"},
        {{"margins", "data.arc", "-i", "one.inc", "-o", "gaps.inc"},
         "vtx: include file `one.inc' does not belong to archive `data.arc': it names 1 files, the archive has 2 "
         "sections\n"},
    };
    // Both cases run in one sandbox, so the exists check after each also shows that no earlier
    // case left a margins file behind.
    for (const Case& c : cases) {
        RunResult run = run_program(VTX_EXE, box, c.args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(box.exists("gaps.inc"));
    }
}

}  // namespace
