// The inspection entries: an archive written out by hand, field by field, read
// back as a layout and as tokens; the fault each kind of damage gets; and the
// tokens of real archives, which must account for every bit and byte.
#include "archive_view.h"
#include "test_support.h"

#include <random>

namespace {

// Three sections: "abcabcabcabc", "" and "cab". Symbols a, b, c and the copy
// lengths 3 (symbol 257) and 6 (symbol 260) have weight 255; their codes are
// a 00, b 01, copy-6 10, c 110, copy-3 111.
const char* const hand_made =
    // weight table, 29 bytes: 96 x 0, 0, 3 x 255 (a b c), 128 x 0, 29 x 0
    // (up to and with the run symbol), 255 (257), 0, 0, 255 (260), 60 x 0
    "FF 00 FF 00 FF 00 00 E2 FF FF 00 FF 00 FF 00 FF 00 FC 00 E0 FF 00 00 E0 FF FF 00 FB 00"
    " AB"           // 29: pad byte after the odd table, any value
    " 00 22"        // 30: header word 4 x 4 merges + 6 x 3 sections = 34
    " 00 0C 00 0C"  // 32 = D: section 0 at D + 12 (the first offset says 3 entries), 12 bytes
    " 00 0F 00 00"  //        section 1 at D + 15, empty: shares its start with the next
    " 00 0F 00 03"  //        section 2 at D + 15, 3 bytes
    " B8 43 00"     // 44: a b c, copy 3 from 0 (4-bit source), copy 6 from 0 (4-bit source)
    " 43";          // 47: c a b

TEST(Inspect, LayoutOfAHandMadeArchive)
{
    Bytes archive = from_hex(hand_made);
    ArchiveLayout layout;
    DecodeFault fault = FAULT_MEMORY;
    ASSERT_EQ(engine_read_layout(archive.data(), archive.size(), layout, &fault), 3);
    EXPECT_EQ(fault, FAULT_NONE);
    EXPECT_EQ(layout.table_offset, 0u);
    EXPECT_EQ(layout.table_length, 29u);
    EXPECT_TRUE(layout.has_pad);
    EXPECT_EQ(layout.pad_value, 0xAB);
    EXPECT_EQ(layout.header_offset, 30u);
    EXPECT_EQ(layout.header_word, 34);
    EXPECT_EQ(layout.directory_offset, 32u);
    EXPECT_EQ(layout.section_count, 3);
    EXPECT_EQ(layout.merges, 4);

    for (int32_t symbol = 0; symbol < SYMBOL_COUNT; ++symbol) {
        bool present = (symbol >= 'a' && symbol <= 'c') || symbol == 257 || symbol == 260;
        EXPECT_EQ(layout.weights[symbol], present ? 255 : 0) << symbol;
    }
    struct { int32_t symbol, length; uint32_t bits; } codes[] = {
        {'a', 2, 0b00}, {'b', 2, 0b10}, {'c', 3, 0b011}, {257, 3, 0b111}, {260, 2, 0b01}, {'d', 0, 0}};
    for (const auto& c : codes) {
        EXPECT_EQ(layout.code_lengths[c.symbol], c.length) << c.symbol;
        EXPECT_EQ(layout.codes[c.symbol], c.bits) << c.symbol << ": bit i is the i-th bit sent";
    }

    ASSERT_EQ(layout.sections.size(), 3u);
    struct { uint32_t offset, size; size_t start, length; } sections[] = {
        {12, 12, 44, 3},
        {15, 0, 47, 0},  // the empty one ends where the next, at the same start, begins
        {15, 3, 47, 1},  // the last runs to the archive's end
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout.sections[i].stream_offset, sections[i].offset);
        EXPECT_EQ(layout.sections[i].size, sections[i].size);
        EXPECT_EQ(layout.sections[i].stream_start, sections[i].start);
        EXPECT_EQ(layout.sections[i].stream_length, sections[i].length);
    }
}

TEST(Inspect, TokensOfAHandMadeArchive)
{
    Bytes archive = from_hex(hand_made);
    Bytes out;
    std::vector<Token> tokens;
    ASSERT_EQ(engine_inspect_section(archive.data(), archive.size(), 0, out, tokens), 12);
    EXPECT_EQ(out, bytes_of("abcabcabcabc"));
    struct { TokenKind kind; int32_t symbol, code_length, extra_bits, extra_value, start, length, bit; } expected[] = {
        {TOKEN_LITERAL, 'a', 2, 0, 0, 0, 1, 0},
        {TOKEN_LITERAL, 'b', 2, 0, 0, 1, 1, 2},
        {TOKEN_LITERAL, 'c', 3, 0, 0, 2, 1, 4},
        {TOKEN_COPY, 257, 3, 4, 0, 3, 3, 7},
        {TOKEN_COPY, 260, 2, 4, 0, 6, 6, 14},
    };
    ASSERT_EQ(tokens.size(), std::size(expected));
    for (size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tokens[i].kind, expected[i].kind);
        EXPECT_EQ(tokens[i].symbol, expected[i].symbol);
        EXPECT_EQ(tokens[i].code_length, expected[i].code_length);
        EXPECT_EQ(tokens[i].extra_bits, expected[i].extra_bits);
        EXPECT_EQ(tokens[i].extra_value, expected[i].extra_value);
        EXPECT_EQ(tokens[i].output_start, expected[i].start);
        EXPECT_EQ(tokens[i].output_length, expected[i].length);
        EXPECT_EQ(tokens[i].bit_offset, expected[i].bit);
    }

    EXPECT_EQ(engine_inspect_section(archive.data(), archive.size(), 1, out, tokens), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(engine_inspect_section(archive.data(), archive.size(), 2, out, tokens), 3);
    EXPECT_EQ(out, bytes_of("cab"));
    EXPECT_EQ(tokens.size(), 3u);
}

Bytes patched(const char* archive, std::initializer_list<std::pair<size_t, uint8_t>> changes)
{
    Bytes out = from_hex(archive);
    for (auto [at, value] : changes) out[at] = value;
    return out;
}

Bytes cut(const char* archive, size_t length)
{
    Bytes out = from_hex(archive);
    out.resize(length);
    out.shrink_to_fit();
    return out;
}

TEST(Inspect, EveryKindOfDamageGetsItsFault)
{
    const Bytes no_symbol = from_hex(  // an all-zero table, one section of 1 byte
        "FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 00 00 00 06 00 04 00 01");
    struct {
        const char* name;
        Bytes archive;
        int32_t index;
        DecodeFault layout_fault;   // what reading the layout says
        DecodeFault section_fault;  // what decoding section `index` says
        size_t tokens_read;         // tokens reported before the fault
    } cases[] = {
        {"empty", {}, 0, FAULT_TABLE_TRUNCATED, FAULT_TABLE_TRUNCATED, 0},
        {"cut in the table", cut(hand_made, 10), 0, FAULT_TABLE_TRUNCATED, FAULT_TABLE_TRUNCATED, 0},
        {"pair past the last weight", patched(hand_made, {{27, 0xFC}}), 0, FAULT_TABLE_OVERFLOW,
         FAULT_TABLE_OVERFLOW, 0},
        {"cut in the header word", cut(hand_made, 31), 0, FAULT_DIRECTORY_TRUNCATED, FAULT_DIRECTORY_TRUNCATED, 0},
        {"first offset says no entry", patched(hand_made, {{33, 0x03}}), 0, FAULT_NO_SECTIONS, FAULT_NO_SECTIONS,
         0},
        {"cut in the last entry", cut(hand_made, 42), 0, FAULT_DIRECTORY_TRUNCATED, FAULT_STREAM_ENDED, 0},
        {"index at the count", from_hex(hand_made), 3, FAULT_NONE, FAULT_INDEX, 0},
        {"bytes but no code", no_symbol, 0, FAULT_NONE, FAULT_NO_CODE, 0},
        {"stream cut short", cut(hand_made, 45), 0, FAULT_NONE, FAULT_STREAM_ENDED, 3},
        {"copy from ahead", patched(hand_made, {{46, 0x08}}), 0, FAULT_NONE, FAULT_COPY_SOURCE, 4},
        {"size one short", patched(hand_made, {{35, 11}}), 0, FAULT_NONE, FAULT_SIZE, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveLayout layout;
        DecodeFault fault = FAULT_MEMORY;
        int32_t count = engine_read_layout(c.archive.data(), c.archive.size(), layout, &fault);
        EXPECT_EQ(fault, c.layout_fault);
        EXPECT_EQ(count < 0, c.layout_fault != FAULT_NONE);

        Bytes out;
        std::vector<Token> tokens;
        EXPECT_EQ(engine_inspect_section(c.archive.data(), c.archive.size(), c.index, out, tokens, &fault), -1);
        EXPECT_EQ(fault, c.section_fault);
        EXPECT_EQ(tokens.size(), c.tokens_read);

        // The checked decoder refuses the same archives, for the same reason.
        DecodeContext context;
        EXPECT_EQ(engine_decompress_checked(context, c.archive.data(), c.archive.size(), c.index, out), -1);
        EXPECT_EQ(context.error, ERR_BAD_SECTION);
        EXPECT_EQ(context.fault, c.section_fault);
    }
}

TEST(Inspect, WhatWasDecodedBeforeAFaultStaysAvailable)
{
    Bytes archive = patched(hand_made, {{35, 11}});  // size 12 -> 11: the last copy runs past it
    Bytes out;
    std::vector<Token> tokens;
    EXPECT_EQ(engine_inspect_section(archive.data(), archive.size(), 0, out, tokens), -1);
    EXPECT_EQ(out, bytes_of("abcabcabcab"));
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens.back().output_start + tokens.back().output_length, 12) << "the token that ran past";
}

// On engine archives the tokens account for every bit of each stream and
// every byte of each section, and the layout agrees with the format's rules.
TEST_F(EngineTest, TokensAccountForEveryBitAndByte)
{
    std::mt19937 rng(21);
    std::vector<Bytes> inputs;
    for (size_t n : {0, 1, 40, 300, 3000}) {
        Bytes input(n);
        for (size_t i = 0; i < n; ++i)
            input[i] = i >= 50 && rng() % 4 ? input[i - 1 - rng() % 50] : static_cast<uint8_t>("aabbcd  \n"[rng() % 9]);
        inputs.push_back(input);
    }
    Bytes archive = compress(inputs);
    ASSERT_FALSE(archive.empty());
    ArchiveLayout layout;
    ASSERT_EQ(engine_read_layout(archive.data(), archive.size(), layout), static_cast<int32_t>(inputs.size()));
    EXPECT_EQ(layout.header_word, header_word(layout.merges, layout.section_count));
    EXPECT_EQ(layout.sections[0].stream_start, layout.directory_offset + 4 * inputs.size());

    for (size_t s = 0; s < inputs.size(); ++s) {
        SCOPED_TRACE(s);
        Bytes out;
        std::vector<Token> tokens;
        ASSERT_EQ(engine_inspect_section(archive.data(), archive.size(), static_cast<int32_t>(s), out, tokens),
                  static_cast<int32_t>(inputs[s].size()));
        Bytes replayed;
        int64_t bit = 0;
        for (const Token& token : tokens) {
            ASSERT_EQ(token.bit_offset, bit);
            ASSERT_EQ(token.output_start, static_cast<int32_t>(replayed.size()));
            ASSERT_EQ(token.code_length, layout.code_lengths[token.symbol]);
            bit += token.code_length + token.extra_bits;
            switch (token.kind) {
            case TOKEN_LITERAL: replayed.push_back(static_cast<uint8_t>(token.symbol)); break;
            case TOKEN_RUN:
                ASSERT_EQ(token.output_length, token.extra_value + MIN_RUN);
                replayed.insert(replayed.end(), token.output_length, replayed.back());
                break;
            case TOKEN_COPY:
                ASSERT_EQ(token.output_length, token.symbol - COPY_SYMBOL_BIAS);
                ASSERT_EQ(token.extra_bits, source_width(token.output_start));
                for (int32_t k = 0; k < token.output_length; ++k) replayed.push_back(replayed[token.extra_value + k]);
                break;
            }
        }
        EXPECT_EQ(replayed, inputs[s]);
        EXPECT_EQ(static_cast<size_t>((bit + 7) / 8), layout.sections[s].stream_length) << "stream bytes";
    }
}

}  // namespace
