// Archives of realistic data pinned by length and hash. The golden vectors fix
// the format on tiny inputs; these catch the changes they miss -- a tie-break
// in the parse or the match finder, a pass kept or dropped, a price rounded
// differently -- which only show on larger files. Every entry was recorded
// from the engine as it stood before its state moved into contexts; a change
// in any of them changes what users get in their archives.
//
// The inputs are the files of examples/ and four generated files, one of each
// kind a demo packs (text, a picture, code, sound samples), made by a fixed
// generator so that they are the same bytes on every host. Each is packed on
// its own, then all in one archive (one section each), then all joined into
// one section.
#include "test_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#ifndef VORTANIX_EXAMPLES_DIR
#error "the build passes the examples folder"
#endif

namespace {

// splitmix64: a generator fully defined here, so the inputs never depend on a
// library's distributions.
class Generator {
public:
    explicit Generator(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

private:
    uint64_t state_;
};

// Words of uneven frequency, sentences and paragraphs: about 5 KB.
Bytes generated_text()
{
    static const char* const words[] = {
        "the", "of", "and", "a", "to", "in", "is", "you", "that", "it", "he", "was", "for", "on", "are",
        "as", "with", "his", "they", "at", "be", "this", "have", "from", "or", "one", "had", "by", "dark",
        "tower", "gate", "key", "castle", "dragon", "sword", "north", "river", "stone", "light", "shadow"};
    constexpr uint32_t count = sizeof words / sizeof words[0];
    Generator rng(1);
    std::string text;
    bool capital = true;
    while (text.size() < 5000) {
        // Squaring favours the first words, as in real text.
        uint32_t pick = rng.below(count);
        std::string word = words[pick * pick / count];
        if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += word;
        capital = false;
        uint32_t end = rng.below(40);
        if (end < 3) {
            text += ".";
            text += end == 0 ? "\r\n\r\n" : " ";
            capital = true;
        } else {
            text += end < 5 ? ", " : " ";
        }
    }
    return bytes_of(text);
}

// A 96x64 picture of palette indexes: a vertical gradient, filled circles
// and a little dither noise: 6144 bytes.
Bytes generated_picture()
{
    constexpr int32_t width = 96, height = 64;
    Generator rng(2);
    Bytes out(width * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t colour = 16 + y / 4;
            if (rng.below(16) == 0) colour += 1;  // dither
            out[y * width + x] = static_cast<uint8_t>(colour);
        }
    }
    for (int32_t circle = 0; circle < 6; ++circle) {
        int32_t cx = static_cast<int32_t>(rng.below(width)), cy = static_cast<int32_t>(rng.below(height));
        int32_t r = 4 + static_cast<int32_t>(rng.below(12));
        uint8_t colour = static_cast<uint8_t>(64 + circle * 8);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                int32_t dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy <= r * r) out[y * width + x] = static_cast<uint8_t>(colour + (dx + dy) / 4 % 3);
            }
        }
    }
    return out;
}

// Real-mode machine code in spirit: a few instruction shapes with register
// bytes, small immediates and near jumps, and routines that recur: 4 KB.
Bytes generated_code()
{
    Generator rng(3);
    Bytes out;
    std::vector<Bytes> routines;
    while (out.size() < 4096) {
        if (!routines.empty() && rng.below(6) == 0) {
            const Bytes& again = routines[rng.below(static_cast<uint32_t>(routines.size()))];
            out.insert(out.end(), again.begin(), again.end());
            continue;
        }
        Bytes routine;
        uint32_t instructions = 4 + rng.below(12);
        for (uint32_t i = 0; i < instructions; ++i) {
            switch (rng.below(6)) {
            case 0: routine.insert(routine.end(), {0xB8, static_cast<uint8_t>(rng.below(256)), 0x00}); break;  // mov ax, imm
            case 1: routine.insert(routine.end(), {0x89, static_cast<uint8_t>(0xC0 + rng.below(64))}); break;   // mov r, r
            case 2: routine.insert(routine.end(), {0xCD, 0x21}); break;                                        // int 21h
            case 3: routine.insert(routine.end(), {0x74, static_cast<uint8_t>(rng.below(32))}); break;          // jz short
            case 4: routine.insert(routine.end(), {0x8B, 0x46, static_cast<uint8_t>(2 * rng.below(8))}); break; // mov ax, [bp+n]
            default: routine.push_back(static_cast<uint8_t>(0x50 + rng.below(8))); break;                     // push r
            }
        }
        routine.push_back(0xC3);  // ret
        out.insert(out.end(), routine.begin(), routine.end());
        routines.push_back(routine);
    }
    out.resize(4096);
    return out;
}

// Unsigned 8-bit sound: two tones and a decaying noise burst, integer math
// only so that every host computes the same samples: 6000 bytes.
Bytes generated_samples()
{
    // A quarter sine wave in 65 steps, 0..127.
    static const uint8_t quarter[65] = {
        0,   3,   6,   9,   12,  16,  19,  22,  25,  28,  31,  34,  37,  40,  43,  46,  49,
        51,  54,  57,  60,  63,  65,  68,  71,  73,  76,  78,  81,  83,  85,  88,  90,  92,
        94,  96,  98,  100, 102, 104, 106, 107, 109, 111, 112, 113, 115, 116, 117, 118, 120,
        121, 122, 122, 123, 124, 125, 125, 126, 126, 126, 127, 127, 127, 127};
    const auto sine = [&](uint32_t phase) {  // phase 0..255 over one period
        uint32_t p = phase & 255, q = p & 63;
        int32_t v = p < 64 ? quarter[q] : p < 128 ? quarter[64 - q] : p < 192 ? -quarter[q] : -quarter[64 - q];
        return v;
    };
    Generator rng(4);
    Bytes out(6000);
    for (uint32_t i = 0; i < out.size(); ++i) {
        int32_t v = sine(i * 5) / 2 + sine(i * 12) / 4;
        if (i >= 3000) v += static_cast<int32_t>(rng.below(64)) * static_cast<int32_t>(6000 - i) / 6000 - 16;
        out[i] = static_cast<uint8_t>(128 + v);
    }
    return out;
}

struct Input {
    const char* name;
    Bytes data;
};

std::vector<Input> inputs()
{
    return {{"font8x8.fnt", read_example("font8x8.fnt")}, {"game.pal", read_example("game.pal")},
            {"title.pic", read_example("title.pic")},     {"intro.txt", read_example("intro.txt")},
            {"text", generated_text()},                   {"picture", generated_picture()},
            {"code", generated_code()},                   {"samples", generated_samples()}};
}

struct Pinned {
    const char* name;  // an input, "all" (one section each) or "joined" (one section)
    size_t input_length;
    uint64_t input_hash;  // so that a changed example or generator shows as such
    size_t archive_length;
    uint64_t archive_hash;
};

const Pinned pinned[] = {
    {"font8x8.fnt", 2048, 0x784E2253D63F6151, 489, 0x4EF1D204E45E1D44},
    {"game.pal", 768, 0xBDEA1DAC2495C0B3, 619, 0xE71D3D51C5D981F8},
    {"title.pic", 16000, 0xFE22148E1D4DD615, 1920, 0x983BD7EF94F8F3F5},
    {"intro.txt", 1147, 0x2FCA6F278BFCE6BE, 698, 0xD0DCDB939FAFDB6D},
    {"text", 5003, 0x9A72D0FFEB712474, 1609, 0x32EA5CDCC5CEE474},
    {"picture", 6144, 0xFA3A4B6F04C96DA0, 960, 0x3A35300AFDB2A55C},
    {"code", 4096, 0x9B9AC92DAC97EE3E, 2498, 0x938586D00F81052E},
    {"samples", 6000, 0x416B9638A2D0792E, 3408, 0x87BB76169A1235E1},
    {"all", 41206, 0xD5EB78AF35623C4A, 12793, 0x9FF901567539D29D},
    {"joined", 41206, 0xD5EB78AF35623C4A, 13598, 0x91D922681D80A1BE},
};

TEST_F(EngineTest, RealDataArchivesArePinned)
{
    std::vector<Input> files = inputs();
    Input all{"all", {}}, joined{"joined", {}};
    std::vector<Bytes> sections;
    for (const Input& file : files) {
        sections.push_back(file.data);
        joined.data.insert(joined.data.end(), file.data.begin(), file.data.end());
    }
    for (const Bytes& section : sections) all.data.insert(all.data.end(), section.begin(), section.end());

    std::vector<Pinned> got;
    const auto record = [&](const Input& input, const std::vector<Bytes>& parts) {
        Bytes archive = compress(parts);
        ASSERT_FALSE(archive.empty()) << input.name << ": engine_error " << engine_error;
        for (size_t i = 0; i < parts.size(); ++i)
            ASSERT_EQ(decode(archive, static_cast<int32_t>(i)), parts[i]) << input.name << " section " << i;
        got.push_back({input.name, input.data.size(), fnv1a64(input.data), archive.size(), fnv1a64(archive)});
    };
    for (const Input& file : files) record(file, {file.data});
    record(all, sections);
    record(joined, {joined.data});

    // What this engine made, in the table's own form, for a deliberate change
    // of format to record.
    std::string table;
    char line[160];
    for (const Pinned& p : got) {
        std::snprintf(line, sizeof line, "    {\"%s\", %zu, 0x%016llX, %zu, 0x%016llX},\n", p.name, p.input_length,
                      static_cast<unsigned long long>(p.input_hash), p.archive_length,
                      static_cast<unsigned long long>(p.archive_hash));
        table += line;
    }
    ASSERT_EQ(got.size(), std::size(pinned)) << table;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i].name);
        EXPECT_STREQ(got[i].name, pinned[i].name);
        EXPECT_EQ(got[i].input_length, pinned[i].input_length);
        EXPECT_EQ(got[i].input_hash, pinned[i].input_hash) << "the input itself changed";
        EXPECT_EQ(got[i].archive_length, pinned[i].archive_length);
        EXPECT_EQ(got[i].archive_hash, pinned[i].archive_hash);
    }
    if (HasFailure()) ADD_FAILURE() << "this engine makes:\n" << table;
}

}  // namespace
