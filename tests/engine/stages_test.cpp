// The stages one at a time, through the engine's internal state: bit order,
// table packing, the code tree's tie-breaks, position widths, and what the
// analysis and the parse leave in the records.
#include "test_support.h"

namespace {

// ---- bit streams ----

TEST(Bits, FieldsGoMostSignificantFirstIntoLowBitsFirst)
{
    Bytes image;
    BitWriter writer;
    writer.start(image, 0);
    writer.begin_section();
    // Single bits fill from bit 0, and the field 5 goes in as 0,0,1,0,1 into bits 3 to 7, giving
    // 1010 0101 = 0xA5.
    writer.put(1), writer.put(0), writer.put(1);
    writer.put_field(5, 5);
    EXPECT_EQ(writer.index, 1);  // exactly one byte, nothing added by the end
    writer.end_section();
    EXPECT_EQ(writer.index, 1);
    EXPECT_EQ(image[0], 0xA5);
    EXPECT_EQ(image[1], 0x00);  // the byte after a full byte is cleared ahead

    ArchiveReader reader{image.data(), image.size()};
    // The reader takes bits in the same low-first order and puts each field's first bit highest,
    // so it recovers 101 and 00101.
    EXPECT_EQ(reader.field(3), 0b101);
    EXPECT_EQ(reader.field(5), 5);
}

TEST(Bits, StreamLengths)
{
    // The image starts as 0xEE bytes, so the check on image[1] shows the writer clears each byte
    // it starts rather than relying on zeroed storage.
    Bytes image(4, 0xEE);
    BitWriter writer;
    writer.start(image, 0);
    writer.begin_section();
    writer.end_section();
    EXPECT_EQ(writer.index, 0) << "a stream with no bits takes no byte";
    writer.begin_section();
    // Nine bits fill byte 0 and only bit 0 of byte 1, so index ends at 2.
    writer.put_field(0x1FF, 9);
    writer.end_section();
    EXPECT_EQ(writer.index, 2);
    EXPECT_EQ(image[1], 0x01) << "high bits of the last byte stay 0";
}

TEST(Bits, ReaderStopsAtTheEndOfTheImage)
{
    Bytes image = {0xFF};
    ArchiveReader reader{image.data(), image.size()};
    EXPECT_EQ(reader.field(8), 0xFF);
    try {
        reader.get_bit();
        FAIL() << "read past the end";
    } catch (const BadArchive& bad) {
        EXPECT_EQ(bad.fault, FAULT_STREAM_ENDED);
    }
    EXPECT_EQ(reader.position, 1u) << "nothing moved";
    // Both byte and word reads check the remaining length before reading and throw instead of
    // reading past the image.
    EXPECT_THROW(reader.byte(FAULT_TABLE_TRUNCATED), BadArchive);
    EXPECT_THROW(reader.word_at(0, FAULT_DIRECTORY_TRUNCATED), BadArchive) << "a word needs two bytes";
}

// ---- weight table packing ----

struct PackingCase {
    const char* name;
    // Entries past the runs are filled in the test, so only the packing of these leading entries
    // is pinned.
    std::vector<std::pair<int32_t, int32_t>> runs;  // (count, value) from entry 0
    const char* packed_start;
};

class Packing : public ::testing::TestWithParam<PackingCase> {};

TEST_P(Packing, PacksTheLeadingEntries)
{
    const PackingCase& c = GetParam();
    Weights weights = {};
    int32_t i = 0;
    for (auto [count, value] : c.runs)
        while (count-- > 0) weights[i++] = value;
    // Fill the rest with 1, 2, 1, 2 ... which always packs as plain bytes.
    for (int32_t k = 0; i < SYMBOL_COUNT; ++i, ++k) weights[i] = 1 + k % 2;
    Bytes image;
    BitWriter writer;
    writer.start(image, 0);
    put_weight_table(writer, weights);
    Bytes expected = from_hex(c.packed_start);
    image.resize(writer.index);
    ASSERT_GE(image.size(), expected.size());
    EXPECT_EQ(hex(Bytes(image.begin(), image.begin() + expected.size())), hex(expected));
    // The filler's first entry is 1, so this byte shows the packed prefix ends exactly where
    // expected and nothing extra was written.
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
    Weights weights = {};
    Bytes image;
    BitWriter writer;
    writer.start(image, 0);
    // With every entry zero there is no filler, so the whole image is compared: ten FF 00 pairs
    // and a final 00.
    put_weight_table(writer, weights);
    image.resize(writer.index);
    EXPECT_EQ(hex(image), "FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 00");  // 21 bytes
}

// ---- code tree ----

// A code built from a few weights, as the writer sends it.
struct Code {
    explicit Code(std::initializer_list<std::pair<int32_t, int32_t>> present)
    {
        for (auto [symbol, weight] : present) weights[symbol] = weight;
        // The tree must build, since every caller passes at least one nonzero weight; prices come
        // from the code lengths the book assigns.
        EXPECT_TRUE(build_code_tree(weights, tree));
        assign_codes(tree, book);
        prices_from_codes(weights, book, prices);
    }
    // The code of `symbol` as a string of 0 and 1, root end first, written out
    // by the writer.
    std::string of(int32_t symbol) const
    {
        Bytes image;
        BitWriter writer;
        writer.start(image, 0);
        writer.begin_section();
        put_code(writer, book, symbol);
        std::string code;
        for (int32_t i = 0; i < book.length[symbol]; ++i)
            code += static_cast<char>('0' + ((image[i / 8] >> (i % 8)) & 1));
        return code;
    }
    Weights weights = {};
    CodeTree tree;
    CodeBook book = {};
    int32_t prices[SYMBOL_COUNT] = {};
};

TEST(CodeTree, ThreeEqualWeightsFollowTheMergeMoves)
{
    Code code({{10, 5}, {20, 5}, {30, 5}});
    EXPECT_EQ(code.of(30), "0");
    EXPECT_EQ(code.of(10), "10");
    EXPECT_EQ(code.of(20), "11");
    EXPECT_EQ(code.tree.merges, 2);
    // The price of a present symbol equals its code length, here 2 for "11".
    EXPECT_EQ(header_word(code.tree.merges, 0), 8);
    EXPECT_EQ(code.prices[20], 2);
    EXPECT_EQ(code.prices[0], 20) << "absent symbols cost 20 bits next pass";
}

TEST(CodeTree, TwoEqualWeightsGiveTheLowerSymbolZero)
{
    Code code({{300, 9}, {4, 9}});
    EXPECT_EQ(code.of(4), "0");
    EXPECT_EQ(code.of(300), "1");
}

TEST(CodeTree, SingleSymbolHasAnEmptyCode)
{
    Code code({{97, 255}});
    EXPECT_EQ(code.prices[97], 0);
    EXPECT_EQ(code.tree.merges, 0);
    Bytes image(2, 0);
    BitWriter writer;
    writer.start(image, 0);
    writer.begin_section();
    put_code(writer, code.book, 97);
    writer.end_section();
    // A lone symbol's code has length 0, so writing it adds no bit and no byte.
    EXPECT_EQ(writer.index, 0);
}

TEST(CodeTree, NoWeightNoTree)
{
    Weights weights = {};
    CodeTree tree;
    EXPECT_FALSE(build_code_tree(weights, tree));
    EXPECT_EQ(tree.root, -1);
    EXPECT_EQ(tree.merges, 0);
}

TEST(CodeTree, FiveWeightsOfTheCopyExample)
{
    Code code({{97, 255}, {98, 255}, {99, 255}, {257, 255}, {260, 255}});
    EXPECT_EQ(code.of(97), "00");
    EXPECT_EQ(code.of(98), "01");
    EXPECT_EQ(code.of(260), "10");
    EXPECT_EQ(code.of(99), "110");
    EXPECT_EQ(code.of(257), "111");
}

TEST(CodeTree, CountsScaleToOneByte)
{
    CompressContext context;
    context.sections.assign(1, SectionState{});
    std::vector<uint16_t>& words = context.sections[0].words;
    words.assign(1000, 'x');
    words.push_back('y');
    // The 7 after SYM_RUN and the 9 after 300 are fields, so they must stay at weight 0 although
    // they look like symbols.
    words.insert(words.end(), {SYM_RUN, 7, 300, 9, 'x'});  // run and copy fields are skipped
    int32_t counts[SYMBOL_COUNT];
    count_symbols(context, counts);
    Weights weights;
    scale_counts(counts, weights);
    // A count equal to the largest gives WEIGHT_SCALE + 1, and any nonzero count gives at least 1,
    // as 'y' and SYM_RUN show.
    EXPECT_EQ(weights['x'], 255);
    EXPECT_EQ(weights['y'], 1);
    EXPECT_EQ(weights[SYM_RUN], 1);
    EXPECT_EQ(weights[300], 1);
    EXPECT_EQ(weights[7], 0);
    EXPECT_EQ(weights[9], 0);
}

// The scaling divides by multiplying with the reciprocal; it must give the
// integer quotient exactly, above all where the division comes out even and
// where it falls just short of the next weight.
TEST(CodeTree, ScalingMatchesIntegerDivision)
{
    const int32_t largest = MAX_SECTIONS * MAX_SECTION_SIZE;  // tokens of the largest archive
    std::vector<int32_t> mosts = {1, 2, 3, 127, 254, 255, 65535, 65536, 1000003, largest - 1, largest};
    // The 64-bit product cannot overflow, and the modulus plus one keeps each extra value in 1 to
    // largest.
    for (int32_t i = 0; i < 200; ++i) mosts.push_back(static_cast<int32_t>((int64_t{i} * 2654435761u) % largest + 1));
    for (const int32_t most : mosts) {
        const WeightScaler scaler(most);
        for (int64_t weight = 0; weight <= WEIGHT_SCALE; ++weight) {
            // The counts where count * WEIGHT_SCALE / most steps to `weight`, and their neighbours.
            const int64_t step = (weight * most + WEIGHT_SCALE - 1) / WEIGHT_SCALE;
            for (int64_t count = step - 1; count <= step + 1; ++count) {
                if (count < 1 || count > most) continue;
                ASSERT_EQ(scaler.weight(static_cast<int32_t>(count)), count * WEIGHT_SCALE / most + 1)
                    << count << " of " << most;
            }
        }
        // Zero is kept apart: a count of 0 gives weight 0, not the +1 every nonzero count gets.
        EXPECT_EQ(scaler.weight(0), 0);
    }
}

// ---- position widths ----

// The decoder once kept its own doubling threshold; this is that rule, held
// against the one function both sides now use.
TEST(PositionWidth, GrowsByTheDoublingThreshold)
{
    int32_t width = 4, threshold = 16;
    for (int64_t preceding = 0; preceding <= (1 << 20); ++preceding) {
        while (threshold + 3 <= preceding) threshold *= 2, ++width;
        ASSERT_EQ(source_width(preceding), width) << "after " << preceding << " bytes";
    }
    EXPECT_EQ(source_width(18), 4);
    EXPECT_EQ(source_width(19), 5);
    EXPECT_EQ(source_width(34), 5);
    EXPECT_EQ(source_width(35), 6);
    EXPECT_EQ(source_width(66), 6);
    EXPECT_EQ(source_width(67), 7);
    EXPECT_EQ(source_width(130), 7);
    EXPECT_EQ(source_width(65534), 16);
}

// ---- analysis and parse ----

class Records : public EngineTest {
protected:
    void analyse(const Bytes& input)
    {
        // The section keeps only a pointer into data, so the bytes are copied into the fixture to
        // stay valid through later parse calls.
        data = input;
        context.sections.assign(1, SectionState{});
        context.sections[0].data = data.data();
        context.sections[0].size = static_cast<int32_t>(data.size());
        context.total_input_bytes = context.sections[0].size;
        // Prices are reset before analysis, so tests that set prices must do it after analyse.
        reset_prices(context);
        analyse_sections(context);
    }
    PositionRecords& records() { return context.sections[0].records; }
    std::vector<uint16_t>& words() { return context.sections[0].words; }
    void parse() { parse_sections(context); }
    CompressContext context;
    Bytes data;
};

TEST_F(Records, AaaaHasShrinkingRunsAndNoCopies)
{
    analyse(bytes_of("aaaa"));
    EXPECT_EQ(context.run_price, 15);
    // Each position records how many following bytes repeat the byte before it, and a single
    // remaining byte records 0.
    EXPECT_EQ(std::vector<int>(records().run_length.begin(), records().run_length.end()),
              (std::vector<int>{0, 3, 2, 0}));
    for (uint8_t length : records().copy_length) EXPECT_EQ(length, 0);

    parse();
    // The run of 3 is written as SYM_RUN with field 1, and the run of 2 in the xyyy case as field
    // 0, so the field is the length less two.
    EXPECT_EQ(words(), (std::vector<uint16_t>{97, SYM_RUN, 1}));
}

TEST_F(Records, CopiesNeverOverlapTheirDestination)
{
    analyse(bytes_of("abcabcabcabc"));
    // A copy source must end before its destination: at 3 the match from 0 could run further but
    // stops at 3 bytes, and at 6 the six bytes 0 to 5 end just where 6 begins.
    EXPECT_EQ(records().copy_length[3], 3);
    EXPECT_EQ(records().copy_source[3], 0);
    EXPECT_EQ(records().copy_length[6], 6);
    EXPECT_EQ(records().copy_source[6], 0);
    EXPECT_EQ(records().copy_length[9], 3);
    // Only 3 bytes remain at 9; sources 0, 3 and 6 all match, and the newest, 6, is recorded.
    EXPECT_EQ(records().copy_source[9], 6);
    EXPECT_EQ(records().copy_length[0], 0);
    EXPECT_EQ(records().run_length[0], 0);
}

TEST_F(Records, RunCandidateStopsAtThirtyThree)
{
    analyse(Bytes(40, 'z'));
    // A run candidate is capped at 33, and near the end it is the bytes left: 40 - 7 = 33 at 7, 32
    // at 8, 2 at 38.
    EXPECT_EQ(records().run_length[1], 33);
    EXPECT_EQ(records().run_length[7], 33);
    EXPECT_EQ(records().run_length[8], 32);
    EXPECT_EQ(records().run_length[38], 2);
    EXPECT_EQ(records().run_length[39], 0);
}

TEST_F(Records, RunBeatsALiteralOnlyWhenNotDearer)
{
    // "xyyy": at 2 a run of 2 costs the run price, two literals y cost 2 x 8.
    struct { int32_t run_price; std::vector<uint16_t> words; } cases[] = {
        {16, {'x', 'y', SYM_RUN, 0}},  // equal price: the run
        {17, {'x', 'y', 'y', 'y'}},    // literals strictly cheaper
    };
    for (const auto& c : cases) {
        analyse(bytes_of("xyyy"));
        ASSERT_EQ(records().run_length[2], 2);
        // Prices are set after analyse because analyse resets them.
        context.prices['x'] = context.prices['y'] = 8;
        context.run_price = c.run_price;
        parse();
        EXPECT_EQ(words(), c.words) << "run price " << c.run_price;
    }
}

TEST_F(Records, CopyBeatsARunOfEqualPrice)
{
    // "aaaabaaaa": at 6 a run of 3 and a copy of 3 from 1 both reach the end.
    struct { int32_t copy_symbol_price; uint8_t choice; } cases[] = {
        {11, CHOICE_COPY},  // 11 + 4 width bits = 15 = run price
        {12, CHOICE_RUN},
    };
    for (const auto& c : cases) {
        analyse(bytes_of("aaaabaaaa"));
        ASSERT_EQ(records().run_length[6], 3);
        ASSERT_EQ(records().copy_length[6], 3);
        ASSERT_EQ(records().copy_source[6], 1) << "the newest of equally long sources";
        // The 4 width bits come from source_width with 6 preceding bytes, below the first step at
        // 19; symbol 3 + COPY_SYMBOL_BIAS is the copy of length 3.
        context.prices[3 + COPY_SYMBOL_BIAS] = c.copy_symbol_price;
        parse();
        EXPECT_EQ(records().choice[6], c.choice) << "copy symbol price " << c.copy_symbol_price;
    }
}

TEST_F(Records, LaterPassesNeverConsiderLongerLengthsThanChosen)
{
    analyse(Bytes(100, 'q'));
    // Each pass is compared with the lengths left by the previous one, so a length, once
    // shortened, may never grow again.
    std::vector<uint8_t> before = records().run_length;
    for (int pass = 0; pass < 3; ++pass) {
        parse();
        for (size_t pos = 0; pos < before.size(); ++pos) {
            ASSERT_LE(records().run_length[pos], before[pos]) << "pass " << pass << " pos " << pos;
        }
        before = records().run_length;
        // Prices between 1 and 13 that change every pass push the parse toward different choices
        // on each later pass.
        for (int32_t s = 0; s < SYMBOL_COUNT; ++s) context.prices[s] = 1 + (s * 7 + pass) % 13;
    }
}

}  // namespace
