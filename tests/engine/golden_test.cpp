// Whole archives pinned byte for byte from known inputs. Each one fixes a
// piece of the format: table packing, pad byte, header word, directory,
// stream bit order, the code tree's tie-breaks and the pass driver's choice.
#include "test_support.h"

namespace {

struct GoldenCase {
    const char* name;
    std::vector<std::string> sections;
    const char* archive;  // hex; the pad byte, when there is one, is 00
};

// Tables below: "FF 00" covers 32 absent symbols, "E2 FF" three of weight 255.
const GoldenCase golden_cases[] = {
    {"abc_odd_table_with_pad",
     {"abc"},
     "FF 00 FF 00 FF 00 00 E2 FF FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FC 00"  // table, T = 23
     " 00"                                                                   // pad byte
     " 00 0E"                                                                // header: 4*2 merges + 6*1
     " 00 04 00 03"                                                          // entry 0: offset 4, size 3
     " 0D"},                                                                 // codes 10 11 0
    {"ac_even_table_no_pad",
     {"ac"},
     "FF 00 FF 00 FF 00 00 E0 FF 00 E0 FF FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FC 00"  // T = 26
     " 00 0A 00 04 00 02 02"},
    {"two_sections_ab_ba",
     {"ab", "ba"},
     "FF 00 FF 00 FF 00 00 E1 FF FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FD 00 00"
     " 00 10"                     // 4*1 + 6*2
     " 00 08 00 02 00 09 00 02"   // entry 0 offset 8 = 4*N, entry 1 right after
     " 02 01"},
    {"aaaa_single_leaf_empty_stream",
     {"aaaa"},
     "FF 00 FF 00 FF 00 00 E0 FF FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FE 00 00"
     " 00 06 00 04 00 04"},  // no stream byte at all
    {"abcabcabcabc_copies",
     {"abcabcabcabc"},
     "FF 00 FF 00 FF 00 00 E2 FF FF 00 FF 00 FF 00 FF 00 FC 00 E0 FF 00 00 E0 FF FF 00 FB 00"
     " 00 00 16 00 04 00 0C B8 43 00"},
};

class Golden : public EngineTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(Golden, ArchiveBytesAndRoundTrip)
{
    const GoldenCase& c = GetParam();
    std::vector<Bytes> inputs;
    for (const std::string& s : c.sections) inputs.push_back(bytes_of(s));
    Bytes archive = compress(inputs);
    EXPECT_EQ(hex(archive), hex(from_hex(c.archive)));
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(decode(archive, static_cast<int32_t>(i)), inputs[i]);
}

INSTANTIATE_TEST_SUITE_P(Archives, Golden, ::testing::ValuesIn(golden_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, EmptySectionSharesOffsetWithTheNext)
{
    Bytes archive = compress({{}, bytes_of("abcdef")});
    ASSERT_FALSE(archive.empty());
    // The directory follows the table, the pad byte and the header word.
    size_t table = 0;
    for (int32_t entries = 0; entries < SYMBOL_COUNT; ++table) {
        entries += archive[table] <= 0xDF ? 1 : (archive[table++] & 0x1F) + 1;
    }
    size_t directory = ((table + 1) & ~size_t{1}) + 2;
    EXPECT_EQ(hex(Bytes(archive.begin() + directory, archive.begin() + directory + 8)),
              "00 08 00 00 00 08 00 06");
    EXPECT_TRUE(decode(archive, 0).empty());
    EXPECT_EQ(decode(archive, 1), bytes_of("abcdef"));
}

TEST_F(EngineTest, TwentyEqualBytesUseOneRun)
{
    Bytes archive = compress({Bytes(20, 'a')});
    ASSERT_EQ(archive.size(), 33u);
    EXPECT_EQ(archive.back(), 0x46);  // a (0), run (1), field 17 (10001)
    EXPECT_EQ(decode(archive, 0), Bytes(20, 'a'));
}

TEST_F(EngineTest, CopyAfterTwentyBytesSendsFiveBitSource)
{
    Bytes input = bytes_of("abcdefghijklmnopqrstabcde");
    Bytes archive = compress({input});
    EXPECT_EQ(archive.size(), 45u);
    EXPECT_EQ(decode(archive, 0), input);
}

// The 600-byte word text: a known sequence of words, picked by a linear
// congruential generator, with a full stop and line feed now and then.
Bytes word_text()
{
    static const char* const words[] = {
        "the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "with", "was",
        "on", "be", "by", "this", "are", "or", "from", "at", "which", "section", "archive",
        "file", "table", "code", "tree", "match", "run", "literal", "width", "offset", "size", "pass"};
    std::string text;
    uint64_t x = 12;
    auto next = [&x] { return x = (x * 1103515245 + 12345) % (uint64_t{1} << 31); };
    while (text.size() < 600) {
        text += words[(next() / 65536) % 34];
        text += (next() / 65536) % 8 == 0 ? ".\n" : " ";
    }
    return bytes_of(text.substr(0, 600));
}

TEST_F(EngineTest, WordTextKeepsFirstOfEqualPassesAndNarrowsCandidates)
{
    std::vector<int32_t> lengths;
    CompressContext context;
    context.settings.pass_observer = [&](int32_t length) { lengths.push_back(length); };
    Bytes archive = compress(context, {word_text()});

    // Pass 2 and 3 come out longer, pass 4 on equal to pass 1. A parse that
    // forgot the narrowed candidates would reach 293 bytes from pass 3 on.
    std::vector<int32_t> expected = {294, 296, 296};
    expected.resize(16, 294);
    EXPECT_EQ(lengths, expected);
    EXPECT_EQ(hex(archive), hex(from_hex(
        "E9 00 73 F4 00 8C EC 00 73 FF 00 F1 00 B2 4D 40 33 66 59 00 4D 99 00 00 27 1A 40 80 0D 00 4D 66 BF 0D 0D 40 00 33 0D FF 00 FF 00 FF 00 FF 00 E5 00 B2 99 E0 FF A6 66 27 33 00 1A 00 0D 1A FF 00 F3 00 00 8A 00 04 02 58 C8 2B 50 85 6F 6D ED 09 13 5E 2B 30 F8 E2 92 8D EE 09 94 7B 35 1C 51 E2 C0 F6 32 28 BB 70 03 F2 AB 3E 45 EF 7B 59 32 3A C8 12 D2 65 14 11 0D 11 93 1D 12 7B C8 B4 5B 38 9F 3F F4 B0 30 2D 8C E9 DD CB DF 81 03 CF CB C5 83 69 2A B4 31 3D 2A 0E 62 F2 1D D3 2B 4D 9F D2 C1 25 0E 90 DA 9F A4 CF B5 1C D6 F2 3D B5 8D CD 5A DF 69 DC 61 8C D1 01 99 3D 1F 7C 5E F7 92 E5 59 90 33 69 5E 2F 52 10 B4 E2 9B F7 E2 B4 C0 62 1A AF BD E6 00 22 C2 B7 2D E9 5E 2C A8 DC EB 8C 30 7F 3B D3 A7 36 34 73 8B AD 24 91 8F A5 AE C7 91 8F 54 FF 6D 81 C7 11 7F CE F1 88 14 DB 75 E3 9D 57 36 DA 17 B9 09 68 63 EA 39 BA 7C 4E 9D C1 47 D9 7F 59 33 16 23 4C 56 1E 2E CC C2 9D 21 55 08 0D 57 96 17 32")));
    EXPECT_EQ(decode(archive, 0), word_text());
}

TEST_F(EngineTest, AaaaFirstPassCodesARunThenSecondPassWins)
{
    std::vector<int32_t> lengths;
    CompressContext context;
    context.settings.pass_observer = [&](int32_t length) { lengths.push_back(length); };
    context.settings.pass_count = 1;
    Bytes first = compress(context, {bytes_of("aaaa")});
    ASSERT_EQ(first.size(), 33u);
    EXPECT_EQ(first.back(), 0x42);  // literal a, run of 3
    engine_pass_count = 1;
    EXPECT_EQ(compress({bytes_of("aaaa")}), first) << "the thin entry passes its pass count on";
    context.settings.pass_count = 16;
    lengths.clear();
    EXPECT_EQ(compress(context, {bytes_of("aaaa")}).size(), 30u);
    EXPECT_EQ(lengths[0], 33);
    EXPECT_EQ(lengths[1], 30);
}

}  // namespace
