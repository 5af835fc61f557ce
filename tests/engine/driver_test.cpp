// The pass driver's contract: limits, failures, progress calls and the
// release of everything it took.
#include "test_support.h"

#include <random>

namespace {

std::vector<int32_t> progress_calls;
std::vector<int32_t> progress_counts;  // the section count of every call

class Driver : public EngineTest {
protected:
    void SetUp() override
    {
        progress_calls.clear();
        progress_counts.clear();
        engine_progress = [](int32_t permille, int32_t sections) {
            progress_calls.push_back(permille);
            progress_counts.push_back(sections);
        };
    }
};

Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

TEST_F(Driver, ProgressCountsUpEveryHundredTwentyEightPositionsThenSaysDone)
{
    compress({Bytes(300, 'k')});
    EXPECT_EQ(progress_calls, (std::vector<int32_t>{0, 426, 852, 1000}));
    EXPECT_EQ(progress_counts, (std::vector<int32_t>(4, 1)));
    progress_counts.clear();
    compress({Bytes(100, 'k'), Bytes(100, 'j')});
    EXPECT_EQ(progress_counts, (std::vector<int32_t>(3, 2))) << "the line says files";
}

TEST_F(Driver, ProgressLineSaysFileOrFiles)
{
    testing::internal::CaptureStdout();
    print_progress(426, 1);
    print_progress(1000, 1);
    print_progress(5, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\rCompressing file... 42%\rCompressing file... done\n\rCompressing files... 00%");
}

TEST_F(Driver, MoreThan256SectionsAreRefusedUntouched)
{
    std::vector<const uint8_t*> data(257, nullptr);
    std::vector<int32_t> sizes(257, 0);
    Bytes out = {1, 2, 3};
    EXPECT_EQ(engine_compress(data.data(), sizes.data(), 257, out), -1);
    EXPECT_EQ(engine_error, ERR_TOO_MANY_SECTIONS);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    EXPECT_TRUE(progress_calls.empty());
}

TEST_F(Driver, SectionLengthLimit)
{
    Bytes largest(65535, 'x');
    Bytes archive = compress({largest});
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(decode(archive, 0), largest);

    progress_calls.clear();
    Bytes too_long(65536, 'x');
    Bytes out;
    EXPECT_EQ(engine_compress_one(too_long.data(), 65536, out), -1);
    EXPECT_EQ(engine_error, ERR_SECTION_TOO_LONG);
    EXPECT_TRUE(out.empty());
    ASSERT_FALSE(progress_calls.empty());
    EXPECT_EQ(progress_calls.back(), 1000) << "the progress line still ends in done";
}

TEST_F(Driver, OffsetOverflowWhenEarlierStreamsPassTheLimit)
{
    Bytes noise = random_bytes(65535, 7);
    EXPECT_TRUE(compress({noise, bytes_of("tail")}).empty());
    EXPECT_EQ(engine_error, ERR_OFFSET_OVERFLOW);
    EXPECT_EQ(progress_calls.back(), 1000);
}

TEST_F(Driver, AllEmptySectionsMakeAnArchiveWithAnAllZeroTable)
{
    Bytes archive = compress({{}, {}});
    EXPECT_EQ(hex(archive),
              "FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 00"  // 21-byte table
              " 00 00 0C"                                                       // pad, header 6 x 2
              " 00 08 00 00 00 08 00 00");
    EXPECT_TRUE(decode(archive, 1).empty());
}

TEST_F(Driver, EveryFailedAllocationIsReportedAsMemoryError)
{
    Bytes input = bytes_of("abracadabra abracadabra");
    Bytes expected = compress({input});
    bool saw_silent_failure = false, saw_finished_failure = false;
    CompressContext context;  // reused: a failed run must leave nothing behind in it
    context.settings.progress = [](int32_t permille, int32_t) { progress_calls.push_back(permille); };
    for (int32_t fail_at = 0;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        progress_calls.clear();
        context.settings.allocations_until_failure = fail_at;
        Bytes out;
        const uint8_t* data = input.data();
        int32_t size = static_cast<int32_t>(input.size());
        int32_t length = engine_compress(context, &data, &size, 1, out);
        if (context.settings.allocations_until_failure >= 0) {  // this run never reached the failing allocation
            ASSERT_EQ(length, static_cast<int32_t>(expected.size()));
            EXPECT_EQ(out, expected);
            break;
        }
        ASSERT_EQ(length, -1);
        EXPECT_EQ(context.error, ERR_MEMORY);
        EXPECT_TRUE(out.empty());
        // The working buffer's and the best copy's failures end at once; a
        // stage's failure still finishes the progress line.
        bool finished = !progress_calls.empty() && progress_calls.back() == 1000;
        (finished ? saw_finished_failure : saw_silent_failure) = true;
        ASSERT_LT(fail_at, 1000);
    }
    EXPECT_TRUE(saw_silent_failure);
    EXPECT_TRUE(saw_finished_failure);
    context.settings.allocations_until_failure = -1;
    EXPECT_EQ(compress(context, {input}), expected) << "a failed run leaves nothing behind";
}

TEST_F(Driver, ThinEntryReportsTheContextsError)
{
    // Refused before its bytes are read, so one byte stands for them all.
    const uint8_t byte = 0;
    const uint8_t* data = &byte;
    int32_t size = LARGEST_ANALYSED_SECTION + 1;
    Bytes out;
    CompressContext context;
    engine_error = ERR_NONE;
    EXPECT_EQ(engine_compress(context, &data, &size, 1, out), -1);
    EXPECT_EQ(context.error, ERR_SECTION_TOO_LONG);
    EXPECT_EQ(engine_error, ERR_NONE) << "a context entry leaves the thin entries' error alone";
    EXPECT_EQ(engine_compress(&data, &size, 1, out), -1);
    EXPECT_EQ(engine_error, ERR_SECTION_TOO_LONG);
}

// Candidates kept from packing each file alone and handed to a packing of
// the files as sections of one archive change no byte of it; an entry that
// does not fit its section (another file's) is searched afresh.
TEST_F(Driver, KeptCandidatesGiveTheSameArchive)
{
    Bytes text;
    for (int32_t i = 0; text.size() < 3000; ++i) {
        const std::string line = "line " + std::to_string(i * 7 % 13) + " of the kept candidates\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    const std::vector<Bytes> files = {text, random_bytes(700, 3), Bytes(500, 'z')};
    std::vector<SectionCandidates> kept;
    for (const Bytes& file : files) {
        std::vector<SectionCandidates> found;
        CompressContext alone;
        alone.found_candidates = &found;
        ASSERT_EQ(compress(alone, {file}), compress({file}));
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(found[0].copy_length.size(), file.size());
        kept.push_back(found[0]);
    }
    const Bytes expected = compress(files);
    CompressContext reused;
    reused.known_candidates = {&kept[0], &kept[1], &kept[2]};
    EXPECT_EQ(compress(reused, files), expected);
    CompressContext mismatched;
    mismatched.known_candidates = {&kept[1], nullptr, &kept[0]};
    EXPECT_EQ(compress(mismatched, files), expected);
    // They are taken as given: the random file's, of the text's size, would
    // leave the text without its repeats.
    std::vector<SectionCandidates> other;
    CompressContext noise;
    noise.found_candidates = &other;
    compress(noise, {random_bytes(text.size(), 4)});
    CompressContext taken;
    taken.known_candidates = {&other[0]};
    EXPECT_GT(compress(taken, {text}).size(), compress({text}).size());
}

// The layout's limits, at their exact boundaries. Two present literals of
// equal weight code in one bit each, so eight literal words make one stream
// byte and the second section's offset is 8 + the first stream's bytes.
class LayoutLimits : public EngineTest {
protected:
    int32_t lay_out(int32_t first_stream_bytes, int32_t second_size)
    {
        CompressContext context;
        context.sections.assign(2, SectionState{});
        context.sections[0].size = 1;
        for (int32_t i = 0; i < first_stream_bytes * 8; ++i) context.sections[0].words.push_back(i % 2 ? 'b' : 'a');
        context.sections[1].size = second_size;
        Bytes image;
        int32_t length = lay_out_archive(context, image);
        EXPECT_LE(static_cast<size_t>(std::max(length, 0)), image.size());
        error = context.error;
        return length;
    }
    EngineError error = ERR_NONE;
};

TEST_F(LayoutLimits, OffsetAndSizeBoundaries)
{
    struct { int32_t stream_bytes, second_size; EngineError error; } cases[] = {
        {65527, 0, ERR_NONE},               // second section starts exactly 65535 after D
        {65528, 0, ERR_OFFSET_OVERFLOW},    // 65536 after D
        {100, 65535, ERR_NONE},
        {100, 65536, ERR_SECTION_TOO_LONG},
        {65528, 65536, ERR_OFFSET_OVERFLOW},  // both fail: the offset is tested first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stream_bytes << " stream bytes, size " << c.second_size);
        int32_t length = lay_out(c.stream_bytes, c.second_size);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(length < 0, c.error != ERR_NONE);
    }
}

TEST_F(LayoutLimits, ImageGrowsPastAnUndersizedBuffer)
{
    int32_t length = lay_out(5000, 0);
    EXPECT_EQ(length, 23 + 1 + 2 + 8 + 5000);  // table, pad, header, directory, stream
}

}  // namespace
