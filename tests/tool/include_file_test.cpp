// The include file: labels, time layout, exact layout and line ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <string>

#include "build_job.h"
#include "include_file.h"
#include "options.h"
#include "run_tool.h"

namespace {

// One input path paired with the label the include file must show for it.
struct LabelCase {
    std::string input_name;
    std::string label;
};

// The label is the text after the cut, with only a to z upper-cased. A slash takes precedence even
// over a backslash or colon that comes after it, and in that case the later separator stays in the
// label. A path ending in a separator gives an empty label.
TEST(IncludeLabel, CutsAtTheRightSeparatorAndUpperCasesOnlyAtoZ) {
    const LabelCase cases[] = {
        {"C:\\GAME\\DATA\\title.bin", "TITLE.BIN"},
        {"b:x.dat", "X.DAT"},
        {"dir/sub\\a.bin", "SUB\\A.BIN"},  // a slash wins over later backslashes
        {"gfx/c:odd.bin", "C:ODD.BIN"},    // and over a later colon
        {"font.dat", "FONT.DAT"},
        {"caf\xe9_\xc3\xa9t\xc3\xa9.pal", "CAF\xe9_\xc3\xa9T\xc3\xa9.PAL"},  // bytes beyond a-z stay as they are
        {"mixed-Case_09.Bin", "MIXED-CASE_09.BIN"},
        {"folder/", ""},
        {"deep/" + std::string(600, 'x') + ".bin", std::string(600, 'X') + ".BIN"},  // no length limit
    };
    for (const LabelCase& c : cases) {
        EXPECT_EQ(include_label(c.input_name), c.label) << c.input_name;
    }
}

// Builds a calendar time from plain numbers (1-based month, full year). All other fields stay
// zero. The weekday is passed in explicitly because nothing here derives it from the date.
std::tm make_time(int year, int month, int day, int wday, int hour, int min, int sec) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

TEST(IncludeTime, FollowsTheFixedLayout) {
    // The day is right-aligned in two columns ("Jan  5"), the clock is zero-padded, and the line
    // ends in a single LF.
    EXPECT_EQ(format_time_line(make_time(1999, 6, 15, 2, 9, 30, 0)), "Tue Jun 15 09:30:00 1999\n");
    EXPECT_EQ(format_time_line(make_time(2025, 1, 5, 0, 0, 0, 7)), "Sun Jan  5 00:00:07 2025\n");
    EXPECT_EQ(format_time_line(make_time(2026, 12, 31, 4, 23, 59, 59)), "Thu Dec 31 23:59:59 2026\n");
}

// The options and layout of a run over the named files of the given sizes.
struct PackRun {
    Options options;
    BuildResult layout;
};

// Fills only what the include file reads. Offsets accumulate the sizes, so sizes {700, 512} give
// offsets 0 and 700. A merged run has 1 section, and any other run has one section per input.
PackRun make_run(const std::vector<std::string>& names, const std::vector<int32_t>& sizes, bool merge,
             const std::string& archive) {
    PackRun run;
    run.options.input_names = names;
    run.options.output_name = archive;
    run.options.merge = merge;
    run.layout.section_count = merge ? 1 : run.options.input_count();
    int32_t offset = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        run.layout.file_sizes[i] = sizes[i];
        run.layout.merge_offsets[i] = offset;
        offset += sizes[i];
    }
    return run;
}

std::string text_of(const PackRun& run) {
    // A fixed time makes the whole text predictable byte for byte.
    return include_file_text(run.options, run.layout, make_time(1999, 6, 15, 2, 9, 30, 0));
}

const std::string rule = ";=============================================================================\r\n";

// The example's lines after the time line: data.arc holding gfx/title.bin
// (700 bytes) and font.dat (512 bytes), without -m.
const std::string example_after_time =
    "; Purpose: access of archive `data.arc'\r\n"
    "; That archive consists of 2 files in 2 sections.\r\n" +
    rule +
    "\r\n"
    "TITLE.BIN          EQU       0  ; index of archive section\r\n"
    "TITLE.BIN_LEN      EQU     700  ; length of file\r\n"
    "FONT.DAT           EQU       1  ; index of archive section\r\n"
    "FONT.DAT_LEN       EQU     512  ; length of file\r\n";

TEST(IncludeText, MatchesTheExampleByteForByte) {
    // The label drops the "gfx/" folder. Without merging, each file's value is its section index,
    // and the _LEN line gives its size.
    const PackRun run = make_run({"gfx/title.bin", "font.dat"}, {700, 512}, false, "data.arc");
    EXPECT_EQ(text_of(run),
              rule +
                  "; Include file automatically created by VORTANIX   Tue Jun 15 09:30:00 1999\r\n" +
                  example_after_time);
}

TEST(IncludeText, MergedRunGivesOffsetsAndOneSection) {
    // In a merged run every file sits in section #0, so its value is its offset: FONT.DAT follows
    // the 700 bytes of TITLE.BIN. The archive name keeps its folder.
    const std::string text = text_of(make_run({"gfx/title.bin", "font.dat"}, {700, 512}, true, "out/data.arc"));
    EXPECT_TRUE(text.ends_with("; Purpose: access of archive `out/data.arc'\r\n"
                               "; That archive consists of 2 files in 1 section.\r\n" +
                               rule +
                               "\r\n"
                               "TITLE.BIN          EQU       0  ; offset of file in archive section #0\r\n"
                               "TITLE.BIN_LEN      EQU     700  ; length of file\r\n"
                               "FONT.DAT           EQU     700  ; offset of file in archive section #0\r\n"
                               "FONT.DAT_LEN       EQU     512  ; length of file\r\n"))
        << text;
}

TEST(IncludeText, LongLabelsPushTheColumnsRightAndOneFileIsSingular) {
    // Shorter labels end their padding at the same column: TITLE.BIN is 9 characters plus 10
    // spaces. A 17-character label gets only the three-space gap, and the value is right-aligned
    // in eight columns (65535 takes five). Counts of one are singular.
    const std::string text = text_of(make_run({"a_seventeen_chars"}, {65535}, false, "x.vtx"));
    EXPECT_TRUE(text.ends_with("; That archive consists of 1 file in 1 section.\r\n" + rule +
                               "\r\n"
                               "A_SEVENTEEN_CHARS   EQU       0  ; index of archive section\r\n"
                               "A_SEVENTEEN_CHARS_LEN   EQU   65535  ; length of file\r\n"))
        << text;
}

TEST(IncludeFile, WrittenByARunWithCrLfAndTheCurrentTime) {
    Sandbox box;
    box.write("title.bin", std::string(700, 't'));
    fs::create_directory(box.at("gfx"));
    box.write("gfx/font.dat", std::string(512, 'f'));
    // Taken before the run, so the stamp's year can be checked against the local year.
    const std::time_t before = std::time(nullptr);
    const RunResult run = run_vortanix(box, {"title.bin", "gfx/font.dat", "-odata.arc", "-idata.inc"});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The last progress line ends in "%" and a newline before the include-file message.
    EXPECT_TRUE(run.out.ends_with("%\nCreating include file `data.inc'...\n")) << run.out;

    const std::string text = box.read("data.inc");
    const std::string prefix = "; Include file automatically created by VORTANIX   ";
    const std::size_t start = text.find(prefix);
    ASSERT_NE(start, std::string::npos) << text;
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string stamp = text.substr(start + prefix.size(), end - start - prefix.size());
    const std::string weekdays = "Sun Mon Tue Wed Thu Fri Sat ";
    const std::string months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
    // 24 is the length of "Www Mmm dd hh:mm:ss yyyy".
    ASSERT_GE(stamp.size(), 24u) << stamp;
    // Each four-character piece includes its trailing space, so it can only match a whole entry of
    // the list.
    EXPECT_NE(weekdays.find(stamp.substr(0, 4)), std::string::npos) << stamp;
    EXPECT_NE(months.find(stamp.substr(4, 4)), std::string::npos) << stamp;
    int day = 0, hour = 0, minute = 0, second = 0, year = 0;
    char tail = 0;
    // Exactly 5 conversions means %c found nothing after the year, so the stamp ends there.
    ASSERT_EQ(std::sscanf(stamp.c_str() + 7, "%3d %2d:%2d:%2d %4d%c", &day, &hour, &minute, &second, &year, &tail),
              5)
        << stamp;
    // Read back, the stamp must be laid out exactly as the formatter lays out
    // that time (zero-padded clock, day right-aligned in three columns).
    std::tm parsed = make_time(year, static_cast<int>(months.find(stamp.substr(4, 4)) / 4) + 1, day,
                               static_cast<int>(weekdays.find(stamp.substr(0, 4)) / 4), hour, minute, second);
    // Reformatting the parsed fields must give back the stamp exactly, which checks the padding as
    // well as the values.
    EXPECT_EQ(format_time_line(parsed), stamp + "\n");
    std::tm local{};
    localtime_r(&before, &local);
    // A tolerance of one year allows the run to cross New Year.
    EXPECT_LE(std::abs(year - (1900 + local.tm_year)), 1);

    std::string masked = text;
    // end + 2 also covers the CR LF, so what remains must equal the example with its time line
    // masked.
    masked.replace(start, end + 2 - start, "<time line>");
    EXPECT_EQ(masked, rule +
                          "<time line>" +
                          example_after_time);
}

}  // namespace
