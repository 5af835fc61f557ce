// What only the small 16-bit unpacker (depack/x86_16/unpack16s.asm) needs
// tested: its size, streams longer than a segment, and the cost its header
// states. The properties every routine shares are in routines_test.cpp.
#include "vortanix.h"
#include "x86_emu.h"

#include <gtest/gtest.h>

#include <cstdio>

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

// The number that follows `before` in the header (spaces skipped), or -1.
long stated(const std::string& before)
{
    static const std::string text = header();
    size_t at = text.find(before);
    if (at == std::string::npos) return -1;
    at = text.find_first_not_of(' ', at + before.size());
    size_t end = text.find_first_not_of("0123456789", at);
    return end > at ? std::stol(text.substr(at, end - at)) : -1;
}

UnpackRun unpack(const Bytes& archive, uint16_t index, const Layout16& layout, uint32_t size, bool counting = false)
{
    return run_unpack16(routine(), archive, index, layout, size, counting, false, WORK16S, STACK16S);
}

std::string fault(const UnpackRun& run, const Bytes& expected)
{
    return ::fault(run, expected, STACK16S);
}

// Its reason to exist: the fewest bytes of code.
TEST(Unpack16Small, StaysUnder400Bytes)
{
    EXPECT_LE(routine().size(), 400u);
}

// An archive written by hand (the tool never makes a stream this long):
// Fibonacci weights give the two lightest symbols 12-bit codes, and one
// section of 65535 of one of them takes a stream of 98303 bytes. Reading
// it, SI wraps past 64 KiB and the routine must move DS on.
Bytes long_stream_archive(uint8_t symbol)
{
    const uint8_t weights[13] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
    Bytes table;
    for (int i = 0; i < 321; ++i) {
        table.push_back(0xE0);  // one entry per repeat pair: 642 bytes, no pad byte
        table.push_back(i >= 'A' && i < 'A' + 13 ? weights[i - 'A'] : 0);
    }
    auto archive_with = [&table](uint16_t size, const Bytes& stream) {
        Bytes archive = table;
        const uint8_t header[6] = {0x00, 4 * 12 + 6, 0x00, 0x04, static_cast<uint8_t>(size >> 8),
                                   static_cast<uint8_t>(size)};
        archive.insert(archive.end(), header, header + 6);
        archive.insert(archive.end(), stream.begin(), stream.end());
        return archive;
    };
    // The symbol's code: the one 12-bit pattern that the engine decodes to it.
    std::vector<uint32_t> codes;
    for (uint32_t pattern = 0; pattern < 4096; ++pattern) {
        Bytes stream = {static_cast<uint8_t>(pattern), static_cast<uint8_t>(pattern >> 8)};
        Bytes out;
        Bytes archive = archive_with(1, stream);
        if (engine_decompress_checked(archive.data(), archive.size(), 0, out) == 1 && out[0] == symbol)
            codes.push_back(pattern);
    }
    if (codes.size() != 1) throw std::runtime_error("no 12-bit code");
    Bytes stream((65535 * 12 + 7) / 8);
    for (size_t bit = 0; bit < 65535 * 12; ++bit)
        if (codes[0] >> (bit % 12) & 1) stream[bit / 8] |= static_cast<uint8_t>(1 << bit % 8);
    return archive_with(65535, stream);
}

TEST(Unpack16Small, ReadsStreamsLongerThanASegment)
{
    constexpr Layout16 usual{0x1100, 0xFFF3, 0x5000, 0x1000, 0x1235};
    Bytes archive = long_stream_archive('A');
    Bytes reference;
    ASSERT_EQ(engine_decompress_checked(archive.data(), archive.size(), 0, reference), 65535);
    ASSERT_EQ(reference, Bytes(65535, 'A'));
    EXPECT_EQ(fault(unpack(archive, 0, usual, 65535), reference), "");
    // The full routine reads its stream the same way.
    const Bytes full = read_file(DEPACK_BIN_DIR "/unpack16.bin");
    UnpackRun run = run_unpack16(full, archive, 0, usual, 65535);
    EXPECT_EQ(fault(run, reference), "") << "unpack16";
}

// The header's two instruction figures are the measured ones, within 10%:
// the fixed cost of a call on an archive whose code has all 321 symbols (a
// one-byte section), and the instructions per output byte of a whole call
// on 65535 random bytes.
TEST(Unpack16Small, HeaderStatesItsCost)
{
    constexpr Layout16 usual{0x1100, 0xFFF3, 0x5000, 0x1000, 0x1235};
    const CorpusArchive every = every_symbol_archive();
    UnpackRun fixed = unpack(every.archive, 1, usual, 1, true);
    ASSERT_EQ(fault(fixed, every.sections[1]), "");

    const CorpusArchive& noise = corpus_entry("noise65535");
    UnpackRun run = unpack(noise.archive, 0, usual, 65535, true);
    ASSERT_EQ(fault(run, noise.sections[0]), "");
    double per_byte = static_cast<double>(run.instructions) / 65535;

    long stated_fixed = stated("In the emulator: at most");
    long stated_per_byte = stated("random bytes\n;");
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
