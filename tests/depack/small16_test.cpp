// The small 16-bit unpacker (depack/x86_16/unpack16s.asm), run in the
// emulator as a program would call it: every section of the corpus against
// the engine's checked decoder, far pointers of every shape, the register,
// stack and work-area contract its header states, and its cost.
#include "vortanix.h"
#include "x86_emu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace {

const Bytes& routine()
{
    static const Bytes code = read_file(DEPACK_BIN_DIR "/unpack16s.bin");
    return code;
}

std::string header()
{
    Bytes text = read_file(DEPACK_SRC_DIR "/x86_16/unpack16s.asm");
    return std::string(text.begin(), text.end());
}

// The first number that `pattern`'s group catches in the header, or -1.
long stated(const std::string& pattern)
{
    std::smatch match;
    static const std::string text = header();
    return std::regex_search(text, match, std::regex(pattern)) ? std::stol(match[1]) : -1;
}

UnpackRun unpack(const Bytes& archive, uint16_t index, const Layout16& layout, uint32_t size, bool counting = false)
{
    return run_unpack16(routine(), archive, index, layout, size, counting, false, WORK16S, STACK16S);
}

// What is wrong with a run that should have unpacked `expected`, or "". The
// routine always returns CF = 0.
std::string fault(const UnpackRun& run, const Bytes& expected)
{
    if (!run.failure.empty()) return run.failure;
    if (!run.stray_writes.empty()) return "wrote outside its buffers: " + run.stray_writes[0];
    if (run.carry) return "returned CF = 1";
    if (run.result != expected.size()) return "returned " + std::to_string(run.result);
    if (run.output != expected) return "output differs";
    return "";
}

const CorpusArchive& corpus_entry(const std::string& name)
{
    for (const CorpusArchive& entry : corpus())
        if (entry.name == name) return entry;
    throw std::runtime_error("no corpus archive " + name);
}

TEST(Unpack16Small, HeaderStatesTheTrueSizes)
{
    EXPECT_EQ(stated(R"(; Size: +(\d+) bytes of code)"), static_cast<long>(routine().size()));
    EXPECT_LE(routine().size(), 400u);
    EXPECT_EQ(stated(R"(VX_UNPACK16S_WORK \((\d+)\) bytes)"), static_cast<long>(WORK16S));
    EXPECT_EQ(stated(R"(; Stack: +at most (\d+) bytes)"), static_cast<long>(STACK16S));
    EXPECT_EQ(stated(R"(the\s+;?\s*read-ahead is (\d+) bytes)"), 0);
}

// Every section of every archive, compared with both the corpus's original
// and the engine's checked decoder; the harness counts every write outside
// the output, the stated work area and the stated stack as a stray.
TEST(Unpack16Small, UnpacksEverySectionOfTheCorpusAsTheEngineDoes)
{
    constexpr Layout16 usual{0x1100, 0xFFF3, 0x5000, 0x1000, 0x1235};
    size_t sections = 0;
    for (const CorpusArchive& entry : corpus()) {
        for (size_t i = 0; i < entry.sections.size(); ++i) {
            Bytes reference;
            int32_t size = engine_decompress_checked(entry.archive.data(), entry.archive.size(),
                                                     static_cast<int32_t>(i), reference);
            ASSERT_EQ(size, static_cast<int32_t>(entry.sections[i].size())) << entry.name << " section " << i;
            ASSERT_EQ(reference, entry.sections[i]) << entry.name << " section " << i;
            UnpackRun run = unpack(entry.archive, static_cast<uint16_t>(i), usual, static_cast<uint32_t>(size));
            ASSERT_EQ(fault(run, reference), "") << entry.name << " section " << i;
            ++sections;
        }
    }
    EXPECT_GT(sections, 300u);
}

TEST(Unpack16Small, TakesFarPointersOfAnyShape)
{
    const Layout16 layouts[] = {
        {0x2000, 0x0000, 0x5000, 0x0000, 0x0000},  // all normalised, work area at SS:0000
        {0x1000, 0xFFFF, 0x5000, 0x0009, 0x1234},  // archive offset FFFF, output mid-paragraph
        {0x2FFF, 0x000F, 0x4001, 0xFFF7, 0xE001},  // output offset near the segment's end
    };
    for (const Layout16& layout : layouts) {
        for (const char* name : {"abc4", "ab-ba", "aaaa", "a20", "text600", "multi", "big"}) {
            const CorpusArchive& entry = corpus_entry(name);
            for (size_t i = 0; i < entry.sections.size(); ++i) {
                UnpackRun run = unpack(entry.archive, static_cast<uint16_t>(i), layout,
                                       static_cast<uint32_t>(entry.sections[i].size()));
                ASSERT_EQ(fault(run, entry.sections[i]), "")
                    << name << " section " << i << " archive " << std::hex << layout.archive_seg << ':'
                    << layout.archive_off << " output " << layout.out_seg << ':' << layout.out_off;
            }
        }
    }
}

// The header's two instruction figures are the measured ones, within 10%:
// the fixed cost of a call on an archive whose code has all 321 symbols (a
// one-byte section), and the instructions per output byte of a whole call
// on 65535 random bytes.
TEST(Unpack16Small, HeaderStatesItsCost)
{
    constexpr Layout16 usual{0x1100, 0xFFF3, 0x5000, 0x1000, 0x1235};
    Bytes all(321 * 70);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + i / 256);
    for (int length = 3; length <= 66; ++length) all.insert(all.end(), all.begin(), all.begin() + length);
    all.push_back(0);
    for (int i = 0; i < 40; ++i) all.push_back(1);
    const uint8_t* data[2] = {all.data(), all.data()};
    const int32_t sizes[2] = {static_cast<int32_t>(all.size()), 1};
    Bytes archive;
    engine_progress = nullptr;
    ASSERT_GT(engine_compress(data, sizes, 2, archive), 0);
    UnpackRun fixed = unpack(archive, 1, usual, 1, true);
    ASSERT_EQ(fault(fixed, {all[0]}), "");

    const CorpusArchive& noise = corpus_entry("noise65535");
    UnpackRun run = unpack(noise.archive, 0, usual, 65535, true);
    ASSERT_EQ(fault(run, noise.sections[0]), "");
    double per_byte = static_cast<double>(run.instructions) / 65535;

    long stated_fixed = stated(R"(at most ([0-9]+) instructions before)");
    long stated_per_byte = stated(R"(([0-9]+) instructions per output byte)");
    std::printf("fixed cost %llu instructions (stated %ld), random bytes %.1f per byte (stated %ld)\n",
                static_cast<unsigned long long>(fixed.instructions), stated_fixed, per_byte, stated_per_byte);
    EXPECT_LE(static_cast<long>(fixed.instructions), stated_fixed);
    EXPECT_GT(static_cast<double>(fixed.instructions), 0.9 * static_cast<double>(stated_fixed));
    EXPECT_LE(per_byte, static_cast<double>(stated_per_byte));
    EXPECT_GT(per_byte, 0.9 * static_cast<double>(stated_per_byte));
}

// Instructions per output byte for the README, beside the full routine's;
// the bound only catches a routine that has become pathologically slow.
TEST(Unpack16Small, Cost)
{
    constexpr Layout16 usual{0x1100, 0xFFF3, 0x5000, 0x1000, 0x1235};
    const Bytes full = read_file(DEPACK_BIN_DIR "/unpack16.bin");
    std::printf("%-14s %8s %10s %10s\n", "section", "bytes", "small", "unpack16");
    for (const char* name : {"noise65535", "text65535", "copies65535", "runs65535", "samples"}) {
        const CorpusArchive& entry = corpus_entry(name);
        for (size_t i = 0; i < entry.sections.size(); ++i) {
            uint32_t size = static_cast<uint32_t>(entry.sections[i].size());
            UnpackRun small = unpack(entry.archive, static_cast<uint16_t>(i), usual, size, true);
            ASSERT_EQ(fault(small, entry.sections[i]), "") << name;
            UnpackRun big = run_unpack16(full, entry.archive, static_cast<uint16_t>(i), usual, size, true);
            double per_byte = static_cast<double>(small.instructions) / size;
            std::printf("%-14s %8u %10.1f %10.1f\n", (name + std::string(".") + std::to_string(i)).c_str(), size,
                        per_byte, static_cast<double>(big.instructions) / size);
            if (size > 60000) {
                EXPECT_LT(per_byte, 200.0) << name;
            }
        }
    }
}

}  // namespace
