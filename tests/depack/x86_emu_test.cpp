// The decoding cost of the unpackers that the README quotes, counted in the
// emulator. The properties every routine shares are in routines_test.cpp.
#include "golden.h"
#include "vortanix.h"
#include "x86_emu.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const Bytes& routine16()
{
    static const Bytes code = read_file(DEPACK_BIN_DIR "/unpack16.bin");
    return code;
}

const Bytes& routine32()
{
    static const Bytes code = read_file(DEPACK_BIN_DIR "/unpack32.bin");
    return code;
}

const Bytes& routine32f()
{
    static const Bytes code = read_file(DEPACK_BIN_DIR "/unpack32f.bin");
    return code;
}

UnpackRun run_unpack32f(const Bytes& archive, uint32_t index, uint32_t size, bool again)
{
    return run_unpack32(routine32f(), archive, index, size, 4, true, again, WORK32F, STACK32F);
}

const Bytes& c_routine32()
{
    static const Bytes code = read_file(DEPACK_C32_BIN);
    return code;
}

// Archive at an offset just short of 64 KiB, output paragraph-aligned behind
// a non-normalised pointer, work area at an odd offset.
constexpr Layout16 usual{0x1100, 0xFFF3, 0x5000, 0x1000, 0x1235};

int present_symbols(const Bytes& archive)
{
    int present = 0;
    size_t pos = 0;
    for (int symbol = 0; symbol < 321;) {
        int count = archive[pos] >= 0xE0 ? (archive[pos++] & 31) + 1 : 1;
        if (archive[pos++] != 0) present += count;
        symbol += count;
    }
    return present;
}

// Instructions the emulator executes per output byte (a rep-prefixed string
// instruction counts once per byte it moves), for the README: the two
// routines, the fast 32-bit one and the C unpacker compiled by gcc -O2 for
// 32-bit code. Small
// sections mostly pay for the tree; the bound on the long ones only catches a
// routine that has become pathologically slow.
TEST(UnpackCost, InstructionsPerOutputByte)
{
    std::printf("%-14s %8s %10s %10s %10s %10s\n", "section", "bytes", "16-bit", "32-bit", "32-bit f", "C 32-bit");
    auto measure = [](const Bytes& archive, uint32_t index, const Bytes& expected) {
        uint32_t size = static_cast<uint32_t>(expected.size());
        UnpackRun runs[4] = {run_unpack16(routine16(), archive, static_cast<uint16_t>(index), usual, size, true),
                             run_unpack32(routine32(), archive, index, size, 0, true),
                             run_unpack32f(archive, index, size, false),
                             run_c_unpack32(c_routine32(), archive, index, size, true)};
        EXPECT_EQ(fault(runs[0], expected, STACK16), "");
        EXPECT_EQ(fault(runs[1], expected, STACK32), "");
        EXPECT_EQ(fault(runs[2], expected, STACK32F), "");
        EXPECT_EQ(fault(runs[3], expected, 256), "");
        std::vector<uint64_t> counts;
        for (const UnpackRun& run : runs) counts.push_back(run.instructions);
        counts.push_back(runs[3].stack_bytes);
        return counts;
    };
    for (const char* name : {"noise65535", "text65535", "copies65535", "runs65535", "text600", "samples"}) {
        const CorpusArchive& entry = corpus_entry(name);
        for (size_t i = 0; i < entry.sections.size(); ++i) {
            std::vector<uint64_t> counts = measure(entry.archive, static_cast<uint32_t>(i), entry.sections[i]);
            double size = static_cast<double>(entry.sections[i].size());
            std::string label = name;
            if (entry.sections.size() > 1) label += '.' + std::to_string(i);
            std::printf("%-14s %8zu", label.c_str(), entry.sections[i].size());
            for (uint64_t count : std::vector<uint64_t>(counts.begin(), counts.begin() + 4)) {
                std::printf(" %10.1f", static_cast<double>(count) / size);
                if (size > 60000) {
                    EXPECT_LT(static_cast<double>(count) / size, 200.0) << name;
                }
            }
            std::printf("\n");
        }
    }
    // The same sample files through the second entry, the tree already built:
    // it must skip the fixed cost.
    const CorpusArchive& samples = corpus_entry("samples");
    for (size_t i = 0; i < samples.sections.size(); ++i) {
        const Bytes& expected = samples.sections[i];
        uint32_t size = static_cast<uint32_t>(expected.size());
        UnpackRun full16 = run_unpack16(routine16(), samples.archive, static_cast<uint16_t>(i), usual, size, true);
        UnpackRun again16 =
            run_unpack16(routine16(), samples.archive, static_cast<uint16_t>(i), usual, size, true, true);
        UnpackRun full32 = run_unpack32(routine32(), samples.archive, static_cast<uint32_t>(i), size, 0, true);
        UnpackRun again32 = run_unpack32(routine32(), samples.archive, static_cast<uint32_t>(i), size, 0, true, true);
        UnpackRun again32f = run_unpack32f(samples.archive, static_cast<uint32_t>(i), size, true);
        ASSERT_EQ(fault(again16, expected, STACK16), "");
        ASSERT_EQ(fault(again32, expected, STACK32), "");
        ASSERT_EQ(fault(again32f, expected, STACK32F), "");
        std::printf("%-14s %8zu %10.1f %10.1f %10.1f  (again)\n", ("samples." + std::to_string(i)).c_str(),
                    expected.size(), static_cast<double>(again16.instructions) / size,
                    static_cast<double>(again32.instructions) / size, static_cast<double>(again32f.instructions) / size);
        EXPECT_LT(again16.instructions + 20000, full16.instructions);  // its tree: over 40 000
        EXPECT_LT(again32.instructions + 10000, full32.instructions);  // its tree: over 17 000
    }

    // The fixed cost of a call -- table, tree of up to 321 symbols, directory
    // -- shows on a one-byte section of an archive whose code has them all.
    const CorpusArchive every = every_symbol_archive();
    std::vector<uint64_t> counts = measure(every.archive, 1, every.sections[1]);
    std::printf("setup (%d symbols): %llu, %llu, %llu, %llu instructions per call; C stack %llu bytes\n",
                present_symbols(every.archive), static_cast<unsigned long long>(counts[0]),
                static_cast<unsigned long long>(counts[1]), static_cast<unsigned long long>(counts[2]),
                static_cast<unsigned long long>(counts[3]), static_cast<unsigned long long>(counts[4]));
}

}  // namespace
