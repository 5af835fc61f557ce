// Reading, merging, compressing and writing the archive, and the summary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "build_job.h"
#include "run_tool.h"
#include "verify.h"

namespace {

// Substring test used by checks that match only the fixed pieces of the program's output, where
// the rest depends on the compressor.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The summary must give the archive file's real length, and the ratio that
// follows from the two lengths.
void expect_summary_matches_archive(const RunResult& run, const Sandbox& box, long total, int files,
                                    int sections) {
    // The expected summary is built from the archive's length on disk, so it holds whatever size
    // the compressor produced. The ratio is (total - archive) * 100 / total: a total of 24 and an
    // archive of 48 bytes gives -100.00%. Callers pass a nonzero total; with 0 this division would
    // give -inf, not the 0.00% the tool prints.
    const long archive_length = static_cast<long>(box.read("out.vtx").size());
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "  %ld bytes in %d file%s compressed to %ld bytes in %d archive section%s.\n"
                  "  Total ratio: %.2f%%\n",
                  total, files, files > 1 ? "s" : "", archive_length, sections, sections > 1 ? "s" : "",
                  (total - archive_length) * 100.0 / total);
    // The summary must directly follow the line naming the archive, not just appear somewhere in
    // the output.
    EXPECT_TRUE(contains(run.out, "Creating archive `out.vtx'...\n" + std::string(summary))) << run.out;
}

TEST(BuildJob, OneFileMakesTheWorkedExampleArchiveAndSpeaksInSingular) {
    Sandbox box;
    box.write("abc.txt", "abc");
    const RunResult run = run_vortanix(box, {"abc.txt", "-oout.vtx"});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // rfind at position 0 is a starts-with check: the output must open with the banner and the
    // singular reading line.
    EXPECT_EQ(run.out.rfind(banner() + "Reading file...\n", 0), 0u) << run.out;
    EXPECT_TRUE(contains(run.out, "\rCompressing file... done\n")) << run.out;
    const std::string tail =
        "done\nCreating archive `out.vtx'...\n"
        "  3 bytes in 1 file compressed to 31 bytes in 1 archive section.\n"
        "  Total ratio: -933.33%\n";
    // Compares the last tail.size() bytes. std::min keeps the start of substr from going below
    // zero when the output is shorter, and then the whole output is compared and fails. The ratio
    // follows from 3 bytes becoming 31: (3 - 31) * 100 / 3 = -933.33.
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), tail.size())), tail);

    std::string archive = box.read("out.vtx");
    ASSERT_EQ(archive.size(), 31u);
    archive[23] = '\0';  // the pad byte may hold anything
    // The length 31 is given explicitly because the literal holds NUL bytes that would otherwise
    // end the string early.
    const std::string expected("\xFF\x00\xFF\x00\xFF\x00\x00\xE2\xFF"
                               "\xFF\x00\xFF\x00\xFF\x00\xFF\x00\xFF\x00\xFF\x00"
                               "\xFC\x00"
                               "\x00"
                               "\x00\x0E\x00\x04\x00\x03\x0D",
                               31);
    EXPECT_EQ(archive, expected);
}

TEST(BuildJob, TwoFilesSpeakInPlural) {
    Sandbox box;
    box.write("a.bin", "hello, hello, hello");
    box.write("b.bin", "world");
    const RunResult run = run_vortanix(box, {"a.bin", "b.bin", "-oout.vtx"});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Reading files...\n"));
    EXPECT_TRUE(contains(run.out, "\rCompressing files... done\n"));
    // 24 bytes is 19 + 5. Without -m each input is its own section, so there are two.
    expect_summary_matches_archive(run, box, 24, 2, 2);
}

TEST(BuildJob, MergeMakesOneSectionOfAllFiles) {
    Sandbox box;
    box.write("a.bin", "abc");
    box.write("empty.bin", "");
    box.write("c.bin", "defgh");
    // -i writes the include-file whose equates are checked below; the empty file is there to test
    // a zero-length member.
    const RunResult run = run_vortanix(box, {"a.bin", "empty.bin", "c.bin", "-m", "-oout.vtx", "-iout.inc"});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Reading files...\nMerging files...\n"));
    // A merged input is one section, so the progress line speaks of one file.
    EXPECT_TRUE(contains(run.out, "\rCompressing file... done\n"));
    // 8 bytes is 3 + 0 + 5 from three files, all in the one merged section.
    expect_summary_matches_archive(run, box, 8, 3, 1);
    const std::string include = box.read("out.inc");
    // Offsets in section #0 follow the input order. A.BIN is at 0, EMPTY.BIN at 3, and C.BIN also
    // at 3 because the empty file takes no room. Names are upper-cased, and each line ends in CR
    // LF.
    EXPECT_TRUE(contains(include, "A.BIN              EQU       0  ; offset of file in archive section #0\r\n"));
    EXPECT_TRUE(contains(include, "EMPTY.BIN          EQU       3  ; offset of file in archive section #0\r\n"));
    EXPECT_TRUE(contains(include, "C.BIN              EQU       3  ; offset of file in archive section #0\r\n"));
    EXPECT_TRUE(contains(include, "C.BIN_LEN          EQU       5  ; length of file\r\n"));
}

TEST(BuildJob, ArchiveTwiceAsLongAsInputGivesMinus100Percent) {
    // Fifteen equal bytes code as a single symbol with no stream bytes: the
    // archive is the 30 bytes of table, header and directory.
    Sandbox box;
    // 15 input bytes giving 30 archive bytes: (15 - 30) * 100 / 15 = -100.00%.
    box.write("a.bin", std::string(15, 'a'));
    const RunResult run = run_vortanix(box, {"a.bin", "-oout.vtx"});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "  15 bytes in 1 file compressed to 30 bytes in 1 archive section.\n"
                                  "  Total ratio: -100.00%\n"))
        << run.out;
}

TEST(BuildJob, MissingInputStopsBeforeCompressingAndLeavesTheArchiveAlone) {
    Sandbox box;
    box.write("a.bin", "abc");
    // An existing archive whose contents must survive the failed run unchanged.
    box.write("out.vtx", "earlier archive");
    const RunResult run = run_vortanix(box, {"a.bin", "missing.bin", "-oout.vtx"});

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, error_text("Can't open file `missing.bin': No such file or directory"));
    // Output ends after the reading line, so the open error stops the run before any compression
    // starts.
    EXPECT_EQ(run.out, banner() + "Reading files...\n");
    EXPECT_EQ(box.read("out.vtx"), "earlier archive");
    // No temporary or partial file is left beside the inputs.
    EXPECT_EQ(box.files(), (std::vector<std::string>{"a.bin", "out.vtx"}));
}

TEST(BuildJob, MissingInputCreatesNoArchive) {
    Sandbox box;
    const RunResult run = run_vortanix(box, {"missing.bin", "-oout.vtx"});
    EXPECT_EQ(run.exit_code, 1);
    // With nothing readable, not even an empty archive file may appear.
    EXPECT_TRUE(box.files().empty());
}

// Input lengths for one run, and whether they are merged with -m and an include-file.
struct TooLongCase {
    std::string title;
    std::vector<std::size_t> sizes;
    bool merge;
};

// Lets gtest print a failing parameter by its title.
std::ostream& operator<<(std::ostream& os, const TooLongCase& c) {
    return os << c.title;
}

class TooLong : public testing::TestWithParam<TooLongCase> {};

TEST_P(TooLong, IsRefusedAfterCompressionAndWritesNoArchive) {
    const TooLongCase& c = GetParam();
    Sandbox box;
    std::vector<std::string> args{"-oout.vtx"};
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        // A varied byte pattern rather than one repeated byte. For example, k = 1 gives 7, and k =
        // 251 gives (1757 + 1) & 0xFF = 222.
        std::string bytes(c.sizes[i], '\0');
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            bytes[k] = static_cast<char>((k * 7 + k / 251) & 0xFF);
        }
        const std::string name = "in" + std::to_string(i) + ".bin";
        box.write(name, bytes);
        args.push_back(name);
    }
    if (c.merge) {
        args.push_back("-m");
        args.push_back("-iout.inc");
    }
    const RunResult run = run_vortanix(box, args);

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, error_text("Input file too long (greater than 65535 bytes)."));
    // The output ends with "done\n": the length limit is enforced after compression finishes, not
    // while reading.
    EXPECT_EQ(run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 5)), "done\n") << run.out;
    EXPECT_FALSE(box.exists("out.vtx"));
    EXPECT_FALSE(box.exists("out.inc"));
}

// 65536 is one above the 65535 limit, either as one file or as the merged sum 40000 + 25536.
INSTANTIATE_TEST_SUITE_P(Inputs, TooLong,
                         testing::Values(TooLongCase{"OneFileOf65536", {65536}, false},
                                         TooLongCase{"MergedFilesOf65536", {40000, 25536}, true}),
                         [](const testing::TestParamInfo<TooLongCase>& info) { return info.param.title; });

TEST(BuildJob, LengthsBeyondThirtyTwoBitsAreRefusedBeforeReading) {
    // Sparse files: their lengths are real but they take no disk space.
    struct Case {
        std::vector<std::uintmax_t> sizes;
    };
    // One length beyond 2^31 - 1, and two that only together go beyond it.
    const Case cases[] = {{{std::uintmax_t{1} << 31}}, {{100, (std::uintmax_t{1} << 31) - 50}}};
    for (const Case& c : cases) {
        Sandbox box;
        std::vector<std::string> args{"-oout.vtx"};
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string name = "huge" + std::to_string(i) + ".bin";
            box.write(name, "");
            // resize_file extends the empty file to the full length without writing any data.
            fs::resize_file(box.at(name), c.sizes[i]);
            args.push_back(name);
        }
        const RunResult run = run_vortanix(box, args);

        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, error_text("Input file too long (greater than 65535 bytes)."));
        // Only the reading line appears, singular or plural by input count: the lengths are
        // refused from their sizes before any content is read.
        EXPECT_EQ(run.out, banner() + (c.sizes.size() > 1 ? "Reading files...\n" : "Reading file...\n"));
        EXPECT_FALSE(box.exists("out.vtx"));
    }
}

TEST(BuildJob, DirectoryAndFifoInputsAreRefusedWithoutHanging) {
    Sandbox box;
    box.write("a.bin", "abc");
    fs::create_directory(box.at("folder"));
    // A FIFO with no writer. Opening it for reading would block, which is why that run has a
    // timeout and checks for a signal.
    ASSERT_EQ(mkfifo(box.at("pipe").c_str(), 0644), 0);

    const RunResult dir_run = run_vortanix(box, {"a.bin", "folder", "-oout.vtx"});
    EXPECT_EQ(dir_run.exit_code, 1);
    // The message has a space before the colon, unlike the open error; the expected text must
    // match exactly.
    EXPECT_EQ(dir_run.err, error_text("Can't read file `folder' : Is a directory"));

    const RunResult fifo_run = run_vortanix(box, {"a.bin", "pipe", "-oout.vtx"}, {.timeout_seconds = 10});
    EXPECT_EQ(fifo_run.signal, 0) << "the program hung on the FIFO";
    EXPECT_EQ(fifo_run.exit_code, 1);
    EXPECT_EQ(fifo_run.err, error_text("Can't read file `pipe' : Not a regular file"));

    // /dev/zero is a character device that never ends, so it must be refused without being read.
    const RunResult device_run = run_vortanix(box, {"/dev/zero", "-oout.vtx"}, {.timeout_seconds = 10});
    EXPECT_EQ(device_run.exit_code, 1);
    EXPECT_EQ(device_run.err, error_text("Can't read file `/dev/zero' : Not a regular file"));

    EXPECT_FALSE(box.exists("out.vtx"));
}

struct SummaryCase {
    int32_t total, files, archive_length, sections;
    std::string expected;
};

TEST(Summary, FormatsCountsPluralsAndRatio) {
    const SummaryCase cases[] = {
        {1000, 1, 250, 1,
         "  1000 bytes in 1 file compressed to 250 bytes in 1 archive section.\n  Total ratio: 75.00%\n"},
        {10, 2, 20, 2, "  10 bytes in 2 files compressed to 20 bytes in 2 archive sections.\n  Total ratio: -100.00%\n"},
        {8, 3, 30, 1, "  8 bytes in 3 files compressed to 30 bytes in 1 archive section.\n  Total ratio: -275.00%\n"},
        // Nothing to compress: a plain 0.00 rather than the -inf of 0/0.
        {0, 2, 30, 2, "  0 bytes in 2 files compressed to 30 bytes in 2 archive sections.\n  Total ratio: 0.00%\n"},
    };
    for (const SummaryCase& c : cases) {
        // tmpfile gives print_summary a real FILE* to write to; rewind lets the same stream be
        // read back.
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        print_summary(out, c.total, c.files, c.archive_length, c.sections);
        std::rewind(out);
        // The zeroed buffer reads at most 255 bytes, and the string is built from the count
        // actually read.
        char buffer[256] = {};
        const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, out);
        std::fclose(out);
        EXPECT_EQ(std::string(buffer, got), c.expected);
    }
}

}  // namespace

namespace {

TEST(EngineMessages, EveryErrorHasItsMessage) {
    struct Case {
        EngineError error;
        const char* compressing;
        const char* verifying;
    };
    // An empty string means the error has no message in that phase: ERR_BAD_SECTION has one only
    // while verifying, and the size and count errors only while compressing.
    const Case cases[] = {
        {ERR_NONE, "", ""},
        {ERR_MEMORY, "Not enough memory for compression.", "Not enough memory for extraction during verification."},
        {ERR_TOO_MANY_SECTIONS, "Too many input files.", ""},
        {ERR_SECTION_TOO_LONG, "Input file too long (greater than 65535 bytes).", ""},
        {ERR_OFFSET_OVERFLOW, "Archive became too long (an offset overflowed 65535).", ""},
        {ERR_BAD_SECTION, "", "Created archive is invalid. Please contact me."},
    };
    for (const Case& c : cases) {
        // EXPECT_STREQ treats a null pointer differently from "", so both functions must return a
        // real string even when there is no message.
        EXPECT_STREQ(compress_message(c.error), c.compressing) << c.error;
        EXPECT_STREQ(extract_message(c.error), c.verifying) << c.error;
    }
}

}  // namespace
