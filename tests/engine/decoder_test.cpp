// The section decoder: round trips over generated inputs, and damaged or
// hostile images, which must all end in ERR_BAD_SECTION without a read or a
// write outside the image and the output (the sanitizer build checks that).
#include "test_support.h"

#include <algorithm>
#include <random>

namespace {

// One section in a hand-written image: weight table, the pad byte, header word 0x16 = 22 (4 x 4
// merges + 6 x 1 section, by the rule the inspection tests assert for three sections), then one
// directory entry with offset 4 and size 12, then the stream.
const char* const copies_archive =  // abcabcabcabc
    "FF 00 FF 00 FF 00 00 E2 FF FF 00 FF 00 FF 00 FF 00 FC 00 E0 FF 00 00 E0 FF FF 00 FB 00"
    " AB"            // pad byte: any value, skipped
    " 00 16 00 04 00 0C"
    " B8 43 00";     // a b c, copy 3 from 0, copy 6 from 0

// The engine's own bytes for twenty 'a's, as UndamagedFixturesDecode checks; its single stream
// byte sits at index 32, the byte the run-first damage case overwrites.
const char* const twenty_a_archive =  // codes: a = 0, run = 1
    "FF 00 FF 00 FF 00 00 E0 FF FF 00 FF 00 FF 00 FF 00 FD 00 E0 FF FF 00 FF 00"
    " 00 00 0A 00 04 00 14"
    " 46";  // a, run with field 17

// One three-byte section. The damage cases patch its table byte 21, directory bytes 26 and 27, and
// cut it to its first 23 bytes, which leave only the table.
const char* const abc_archive =
    "FF 00 FF 00 FF 00 00 E2 FF FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FC 00 00 00 0E 00 04 00 03 0D";

// Kind 0 draws from an alphabet of 1 to 256 values, 1 holds a value over short stretches, 2
// repeats bytes 1 to 70 back, 3 draws from a small text set. The alphabet draw happens for every
// kind, so each call first advances rng once.
Bytes generated(std::mt19937& rng, size_t n, int kind)
{
    Bytes out(n);
    const int alphabet = 1 + static_cast<int>(rng() % 256);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0: out[i] = static_cast<uint8_t>(rng() % alphabet); break;  // random over an alphabet
        // At i = 0 the modulus is always zero, so out[i - 1] is never read there.
        case 1: out[i] = static_cast<uint8_t>(i % (1 + rng() % 3) == 0 ? rng() % 4 : out[i - 1]); break;  // runs
        // Past byte 70, 49 draws in 50 copy from i - 1 - i % 70, which is 1 to 70 bytes back.
        case 2: out[i] = i >= 70 && rng() % 50 ? out[i - 1 - i % 70] : static_cast<uint8_t>(rng()); break;  // repeats
        default: out[i] = static_cast<uint8_t>(" etaoinshrdlu\n"[rng() % 14]); break;  // text-like
        }
    }
    return out;
}

TEST_F(EngineTest, RoundTripsOverASeededSweep)
{
    std::mt19937 rng(1234);
    // Neighbouring sizes test both sides of each length step; 65535 is the longest section
    // accepted, since 65536 fails with ERR_SECTION_TOO_LONG.
    const size_t sizes[] = {0, 1, 2, 3, 4, 17, 18, 19, 20, 34, 35, 66, 67, 130, 131, 500, 4096, 20000, 65535};
    for (size_t n : sizes) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(testing::Message() << "size " << n << " kind " << kind);
            Bytes input = generated(rng, n, kind);
            Bytes archive = compress({input});
            ASSERT_FALSE(archive.empty()) << engine_error;
            ASSERT_EQ(decode(archive, 0), input);
        }
    }
}

TEST_F(EngineTest, SectionsDecodeInAnyOrder)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 4; ++round) {
        std::vector<Bytes> inputs;
        const size_t count = 1 + rng() % 40;
        for (size_t i = 0; i < count; ++i) inputs.push_back(generated(rng, rng() % 700, static_cast<int>(rng() % 4)));
        Bytes archive = compress(inputs);
        ASSERT_FALSE(archive.empty());
        std::vector<int32_t> order(count);
        for (size_t i = 0; i < count; ++i) order[i] = static_cast<int32_t>(i);
        // Shuffled so that no section relies on the one before it having been decoded first.
        std::shuffle(order.begin(), order.end(), rng);
        for (int32_t index : order) ASSERT_EQ(decode(archive, index), inputs[index]) << "section " << index;
    }
}

TEST_F(EngineTest, TrustingEntryDecodesAnEngineImage)
{
    Bytes archive = from_hex(copies_archive);
    Bytes out;
    // This entry takes no image length, so it is given only a well-formed image.
    EXPECT_EQ(engine_decompress(archive.data(), 0, out), 12);
    EXPECT_EQ(out, bytes_of("abcabcabcabc"));
}

// ---- damaged images ----

int32_t decode_status(const Bytes& archive, int32_t index, Bytes* out = nullptr)
{
    Bytes local;
    // Writes into the caller's buffer when one is given, so a test can see what was produced
    // before a refusal.
    int32_t result = engine_decompress_checked(archive.data(), archive.size(), index, out ? *out : local);
    if (result < 0) {
        // Each refusal, whatever the damage, must report this one error.
        EXPECT_EQ(engine_error, ERR_BAD_SECTION);
    }
    return result;
}

Bytes patched(const char* archive, std::initializer_list<std::pair<size_t, uint8_t>> changes)
{
    Bytes out = from_hex(archive);
    for (auto [at, value] : changes) out[at] = value;
    return out;
}

struct DamageCase {
    const char* name;
    Bytes archive;
    int32_t index;
};

TEST_F(EngineTest, ImpossibleImagesAreBadSections)
{
    const Bytes all_empty = from_hex(  // table of zeros, one section claiming 1 byte
        "FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 00 00 00 06 00 04 00 01");
    const Bytes abc = from_hex(abc_archive);
    // Each case damages one field, whether table, directory, index or stream, while the rest of
    // the image stays well formed.
    const DamageCase cases[] = {
        {"repeat pair past the last entry", patched(abc_archive, {{21, 0xFD}}), 0},
        {"no symbol in the table", all_empty, 0},
        {"index at the section count", from_hex(abc_archive), 1},
        {"negative index", from_hex(abc_archive), -1},
        {"run as the first token", patched(twenty_a_archive, {{32, 0x47}}), 0},
        {"copy from beyond what was produced", patched(copies_archive, {{37, 0x63}}), 0},
        {"stream offset past the end", patched(abc_archive, {{26, 0x0F}}), 0},
        {"directory entry zero says no sections", patched(abc_archive, {{27, 0x00}}), 0},
        {"empty image", Bytes{}, 0},
        {"table only", Bytes(abc.begin(), abc.begin() + 23), 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_status(c.archive, c.index), -1);
    }
}

TEST_F(EngineTest, UndamagedFixturesDecode)
{
    Bytes archive = from_hex(twenty_a_archive);
    EXPECT_EQ(decode(archive, 0), Bytes(20, 'a'));
    // Compared as hex so that a mismatch prints readable bytes.
    EXPECT_EQ(hex(archive), hex(compress({Bytes(20, 'a')})));
}

TEST_F(EngineTest, TokenPastTheSizeKeepsTheBufferOfTheStoredSize)
{
    Bytes archive = patched(copies_archive, {{35, 11}});  // size 12 -> 11: the last copy overruns
    Bytes out;
    EXPECT_EQ(decode_status(archive, 0, &out), -1);
    // The buffer keeps the stored size of 11 and holds every byte that fit before the copy ran
    // past it.
    EXPECT_EQ(out, bytes_of("abcabcabcab"));
}

TEST_F(EngineTest, EveryTruncationIsRefused)
{
    std::mt19937 rng(5);
    for (const Bytes& input : {bytes_of("abcabcabcabc"), generated(rng, 300, 2), Bytes(4, 'a')}) {
        Bytes archive = compress({input});
        for (size_t length = 0; length < archive.size(); ++length) {
            Bytes cut(archive.begin(), archive.begin() + length);
            cut.shrink_to_fit();  // so the sanitizer sees any read past the end
            ASSERT_EQ(decode_status(cut, 0), -1) << "cut to " << length << " bytes";
        }
    }
}

TEST_F(EngineTest, EveryBitFlipDecodesOrIsRefused)
{
    std::mt19937 rng(11);
    std::vector<Bytes> inputs = {generated(rng, 200, 2), generated(rng, 90, 1), {}};
    Bytes archive = compress(inputs);
    for (size_t bit = 0; bit < archive.size() * 8; ++bit) {
        Bytes damaged = archive;
        // Index 3 is one past the three sections, so each damaged image is also tried with an
        // index out of range.
        damaged[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        for (int32_t index = 0; index < 4; ++index) {
            Bytes out;
            int32_t result = decode_status(damaged, index, &out);
            if (result >= 0) {
                // A success must report exactly the number of bytes left in out.
                ASSERT_EQ(out.size(), static_cast<size_t>(result));
            }
        }
    }
}

}  // namespace
