// The stages one at a time, through the engine's internal state: bit order,
// table packing, the code tree's tie-breaks, position widths, and what the
// analysis and the parse leave in the records.
#include "test_support.h"

namespace {

// ---- bit streams ----

TEST(Bits, FieldsGoMostSignificantFirstIntoLowBitsFirst)
{
    Bytes image;
    bits_set_output(image, 0);
    bits_begin_section();
    bits_put(1), bits_put(0), bits_put(1);
    bits_put_field(5, 5);
    EXPECT_EQ(output_index, 1);  // exactly one byte, nothing added by the end
    bits_end_section();
    EXPECT_EQ(output_index, 1);
    EXPECT_EQ(image[0], 0xA5);
    EXPECT_EQ(image[1], 0x00);  // the byte after a full byte is cleared ahead

    input_archive = image.data(), input_length = image.size(), read_position = 0;
    bits_reader_reset();
    EXPECT_EQ(bits_get_field(3), 0b101);
    EXPECT_EQ(bits_get_field(5), 5);
}

TEST(Bits, StreamLengths)
{
    Bytes image(4, 0xEE);
    bits_set_output(image, 0);
    bits_begin_section();
    bits_end_section();
    EXPECT_EQ(output_index, 0) << "a stream with no bits takes no byte";
    bits_begin_section();
    bits_put_field(0x1FF, 9);
    bits_end_section();
    EXPECT_EQ(output_index, 2);
    EXPECT_EQ(image[1], 0x01) << "high bits of the last byte stay 0";
}

TEST(Bits, ReaderStopsAtTheEndOfTheImage)
{
    Bytes image = {0xFF};
    input_archive = image.data(), input_length = image.size(), read_position = 0, read_overrun = false;
    bits_reader_reset();
    EXPECT_EQ(bits_get_field(8), 0xFF);
    EXPECT_FALSE(read_overrun);
    EXPECT_EQ(bits_get(), 0);
    EXPECT_TRUE(read_overrun);
}

// ---- frequency table packing ----

struct PackingCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> runs;  // (count, value) from entry 0
    const char* packed_start;
};

class Packing : public ::testing::TestWithParam<PackingCase> {};

TEST_P(Packing, PacksTheLeadingEntries)
{
    const PackingCase& c = GetParam();
    int32_t i = 0;
    for (auto [count, value] : c.runs)
        while (count-- > 0) frequency_table[i++] = value;
    // Fill the rest with 1, 2, 1, 2 ... which always packs as plain bytes.
    for (int32_t k = 0; i < SYMBOL_COUNT; ++i, ++k) frequency_table[i] = 1 + k % 2;
    Bytes image;
    bits_set_output(image, 0);
    put_frequency_table();
    Bytes expected = from_hex(c.packed_start);
    image.resize(output_index);
    ASSERT_GE(image.size(), expected.size());
    EXPECT_EQ(hex(Bytes(image.begin(), image.begin() + expected.size())), hex(expected));
    EXPECT_EQ(image[expected.size()], 1) << "the filler starts right after";
}

const PackingCase packing_cases[] = {
    {"ninety_seven_zeros", {{97, 0}}, "FF 00 FF 00 FF 00 00"},
    {"lone_230", {{1, 230}}, "E0 E6"},
    {"two_255", {{2, 255}}, "E1 FF"},
    {"two_100", {{2, 100}}, "64 64"},
    {"three_100", {{3, 100}}, "E2 64"},
    {"thirty_three_zeros", {{33, 0}}, "FF 00 00"},
    {"thirty_four_zeros", {{34, 0}}, "FF 00 00 00"},
    {"thirty_five_zeros", {{35, 0}}, "FF 00 E2 00"},
    {"lone_223_is_plain", {{1, 223}}, "DF"},
};

INSTANTIATE_TEST_SUITE_P(Table, Packing, ::testing::ValuesIn(packing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Packing, AStretchNeverPassesTheLastEntry)
{
    std::fill(std::begin(frequency_table), std::end(frequency_table), 0);
    Bytes image;
    bits_set_output(image, 0);
    put_frequency_table();
    image.resize(output_index);
    EXPECT_EQ(hex(image), "FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 00");  // 21 bytes
}

// ---- code tree ----

// The code of `symbol` as a string of 0 and 1, root end first.
std::string code_of(int32_t symbol)
{
    Bytes image;
    bits_set_output(image, 0);
    bits_begin_section();
    put_code(symbol);
    int32_t bits = cost_table[symbol];
    std::string code;
    for (int32_t i = 0; i < bits; ++i) code += static_cast<char>('0' + ((image[i / 8] >> (i % 8)) & 1));
    return code;
}

void build_from(std::initializer_list<std::pair<int32_t, int32_t>> weights)
{
    std::fill(std::begin(frequency_table), std::end(frequency_table), 0);
    for (auto [symbol, weight] : weights) frequency_table[symbol] = weight;
    ASSERT_TRUE(build_code_tree());
    assign_codes();
}

TEST(CodeTree, ThreeEqualWeightsFollowTheMergeMoves)
{
    build_from({{10, 5}, {20, 5}, {30, 5}});
    EXPECT_EQ(code_of(30), "0");
    EXPECT_EQ(code_of(10), "10");
    EXPECT_EQ(code_of(20), "11");
    EXPECT_EQ(header_word_counter, 8);
    EXPECT_EQ(cost_table[0], 20) << "absent symbols cost 20 bits next pass";
}

TEST(CodeTree, TwoEqualWeightsGiveTheLowerSymbolZero)
{
    build_from({{300, 9}, {4, 9}});
    EXPECT_EQ(code_of(4), "0");
    EXPECT_EQ(code_of(300), "1");
}

TEST(CodeTree, SingleSymbolHasAnEmptyCode)
{
    build_from({{97, 255}});
    EXPECT_EQ(cost_table[97], 0);
    EXPECT_EQ(header_word_counter, 0);
    Bytes image(2, 0);
    bits_set_output(image, 0);
    bits_begin_section();
    put_code(97);
    bits_end_section();
    EXPECT_EQ(output_index, 0);
}

TEST(CodeTree, FiveWeightsOfTheCopyExample)
{
    build_from({{97, 255}, {98, 255}, {99, 255}, {257, 255}, {260, 255}});
    EXPECT_EQ(code_of(97), "00");
    EXPECT_EQ(code_of(98), "01");
    EXPECT_EQ(code_of(260), "10");
    EXPECT_EQ(code_of(99), "110");
    EXPECT_EQ(code_of(257), "111");
}

TEST(CodeTree, CountsScaleToOneByte)
{
    sections.assign(1, SectionState{});
    sections[0].words.assign(1000, 'x');
    sections[0].words.push_back('y');
    sections[0].words.insert(sections[0].words.end(), {SYM_RUN, 7, 300, 9, 'x'});  // run and copy fields are skipped
    count_symbols();
    EXPECT_EQ(frequency_table['x'], 255);
    EXPECT_EQ(frequency_table['y'], 1);
    EXPECT_EQ(frequency_table[SYM_RUN], 1);
    EXPECT_EQ(frequency_table[300], 1);
    EXPECT_EQ(frequency_table[7], 0);
    EXPECT_EQ(frequency_table[9], 0);
    sections.clear();
}

// ---- position widths ----

TEST(PositionWidth, GrowsByTheDoublingThreshold)
{
    int32_t width = 4, threshold = 16;
    for (int64_t preceding = 0; preceding <= (1 << 20); ++preceding) {
        while (threshold + 3 <= preceding) threshold *= 2, ++width;
        ASSERT_EQ(position_width(preceding), width) << "after " << preceding << " bytes";
    }
    EXPECT_EQ(position_width(18), 4);
    EXPECT_EQ(position_width(19), 5);
    EXPECT_EQ(position_width(34), 5);
    EXPECT_EQ(position_width(35), 6);
    EXPECT_EQ(position_width(66), 6);
    EXPECT_EQ(position_width(67), 7);
    EXPECT_EQ(position_width(130), 7);
    EXPECT_EQ(position_width(65534), 16);
}

// ---- analysis and parse ----

class Records : public EngineTest {
protected:
    void analyse(const Bytes& input)
    {
        data = input;
        for (int32_t s = 0; s < SYMBOL_COUNT; ++s) cost_table[s] = s < 256 ? 7 : 10;
        sections.assign(1, SectionState{});
        sections[0].data = data.data();
        sections[0].size = static_cast<int32_t>(data.size());
        total_input_bytes = sections[0].size;
        analyse_sections();
    }
    void TearDown() override
    {
        sections.clear();
        EngineTest::TearDown();
    }
    PositionRecords& records() { return sections[0].records; }
    Bytes data;
};

TEST_F(Records, AaaaHasShrinkingRunsAndNoCopies)
{
    analyse(bytes_of("aaaa"));
    EXPECT_EQ(run_cost, 15);
    EXPECT_EQ(std::vector<int>(records().run_length.begin(), records().run_length.end()),
              (std::vector<int>{0, 3, 2, 0}));
    for (uint8_t length : records().match_length) EXPECT_EQ(length, 0);

    parse_sections();
    EXPECT_EQ(sections[0].words, (std::vector<uint16_t>{97, SYM_RUN, 1}));
}

TEST_F(Records, CopiesNeverOverlapTheirDestination)
{
    analyse(bytes_of("abcabcabcabc"));
    EXPECT_EQ(records().match_length[3], 3);
    EXPECT_EQ(records().match_source[3], 0);
    EXPECT_EQ(records().match_length[6], 6);
    EXPECT_EQ(records().match_source[6], 0);
    EXPECT_EQ(records().match_length[9], 3);
    EXPECT_EQ(records().match_source[9], 6);
    EXPECT_EQ(records().match_length[0], 0);
    EXPECT_EQ(records().run_length[0], 0);
}

TEST_F(Records, RunCandidateStopsAtThirtyThree)
{
    analyse(Bytes(40, 'z'));
    EXPECT_EQ(records().run_length[1], 33);
    EXPECT_EQ(records().run_length[7], 33);
    EXPECT_EQ(records().run_length[8], 32);
    EXPECT_EQ(records().run_length[38], 2);
    EXPECT_EQ(records().run_length[39], 0);
}

TEST_F(Records, RunBeatsALiteralOnlyWhenNotDearer)
{
    // "xyyy": at 2 a run of 2 costs run_cost, two literals y cost 2 x 8.
    struct { int32_t run_price; std::vector<uint16_t> words; } cases[] = {
        {16, {'x', 'y', SYM_RUN, 0}},  // equal price: the run
        {17, {'x', 'y', 'y', 'y'}},    // literals strictly cheaper
    };
    for (const auto& c : cases) {
        analyse(bytes_of("xyyy"));
        ASSERT_EQ(records().run_length[2], 2);
        cost_table['x'] = cost_table['y'] = 8;
        run_cost = c.run_price;
        parse_sections();
        EXPECT_EQ(sections[0].words, c.words) << "run price " << c.run_price;
    }
}

TEST_F(Records, CopyBeatsARunOfEqualPrice)
{
    // "aaaabaaaa": at 6 a run of 3 and a copy of 3 from 1 both reach the end.
    struct { int32_t copy_symbol_price; uint8_t choice; } cases[] = {
        {11, CHOICE_MATCH},  // 11 + 4 width bits = 15 = run price
        {12, CHOICE_RUN},
    };
    for (const auto& c : cases) {
        analyse(bytes_of("aaaabaaaa"));
        ASSERT_EQ(records().run_length[6], 3);
        ASSERT_EQ(records().match_length[6], 3);
        ASSERT_EQ(records().match_source[6], 1) << "the newest of equally long sources";
        cost_table[3 + MATCH_SYMBOL_BIAS] = c.copy_symbol_price;
        parse_sections();
        EXPECT_EQ(records().choice[6], c.choice) << "copy symbol price " << c.copy_symbol_price;
    }
}

TEST_F(Records, LaterPassesNeverConsiderLongerLengthsThanChosen)
{
    analyse(Bytes(100, 'q'));
    std::vector<uint8_t> before = records().run_length;
    for (int pass = 0; pass < 3; ++pass) {
        parse_sections();
        for (size_t pos = 0; pos < before.size(); ++pos) {
            ASSERT_LE(records().run_length[pos], before[pos]) << "pass " << pass << " pos " << pos;
        }
        before = records().run_length;
        for (int32_t s = 0; s < SYMBOL_COUNT; ++s) cost_table[s] = 1 + (s * 7 + pass) % 13;
    }
}

}  // namespace
