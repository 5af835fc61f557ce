// The assembler unpackers, run in the emulator as a program would call them:
// every section of the corpus byte for byte, their register and stack
// contracts, far pointers of every shape (16-bit), damaged archives, and the
// decoding cost that the README quotes.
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

// The 32-bit routines, each with the work area and stack its header states
// and the bytes past the last one whose bits it uses that it may read.
struct Routine32 {
    const char* name;
    const Bytes& (*code)();
    uint32_t work, stack, read_ahead;
};
const Routine32 routines32[] = {{"unpack32", routine32, WORK32, STACK32, 0},
                                {"unpack32f", routine32f, WORK32F, STACK32F, 4}};

UnpackRun unpack32(const Routine32& r, const Bytes& archive, uint32_t index, uint32_t size, bool again = false,
                   bool counting = false)
{
    return run_unpack32(r.code(), archive, index, size, r.read_ahead, counting, again, r.work, r.stack);
}

const Bytes& c_routine32()
{
    static const Bytes code = read_file(DEPACK_C32_BIN);
    return code;
}

// Archive at an offset just short of 64 KiB, output paragraph-aligned behind
// a non-normalised pointer, work area at an odd offset.
constexpr Layout16 usual{0x1100, 0xFFF3, 0x5000, 0x1000, 0x1235};

// The contract in each file's header states the code size and the work area
// that callers reserve: they must be the true ones.
TEST(UnpackHeaders, StateTheTrueSizes)
{
    struct Case {
        const char* source;
        const Bytes& code;
        const char* work_equate;
        uint32_t work;
    };
    const Case cases[] = {{"x86_16/unpack16.asm", routine16(), "VX_UNPACK16_WORK (", WORK16},
                          {"x86_32/unpack32.asm", routine32(), "VX_UNPACK32_WORK (", WORK32},
                          {"x86_32/unpack32f.asm", routine32f(), "VX_UNPACK32F_WORK (", WORK32F}};
    for (const Case& c : cases) {
        Bytes text = read_file(std::string(DEPACK_SRC_DIR "/") + c.source);
        std::string source(text.begin(), text.end());
        EXPECT_NE(source.find("; Size:        " + std::to_string(c.code.size()) + " bytes of code"), std::string::npos)
            << c.source << " is " << c.code.size() << " bytes";
        EXPECT_NE(source.find(c.work_equate + std::to_string(c.work) + ") bytes"), std::string::npos) << c.source;
    }
    // The 32-bit routines' stack and read-ahead, which the sweep below holds
    // them to.
    for (const Routine32& r : routines32) {
        Bytes text = read_file(std::string(DEPACK_SRC_DIR "/x86_32/") + r.name + ".asm");
        std::string source(text.begin(), text.end());
        EXPECT_NE(source.find("; Stack:       at most " + std::to_string(r.stack) + " bytes below the arguments"),
                  std::string::npos)
            << r.name;
        EXPECT_NE(source.find("(read-ahead: " + std::to_string(r.read_ahead) + " byte"), std::string::npos) << r.name;
    }
}

TEST(Unpack16, UnpacksEverySectionOfTheCorpus)
{
    for (const CorpusArchive& entry : corpus()) {
        for (size_t i = 0; i < entry.sections.size(); ++i) {
            const Bytes& expected = entry.sections[i];
            UnpackRun run = run_unpack16(routine16(), entry.archive, static_cast<uint16_t>(i), usual,
                                         static_cast<uint32_t>(expected.size()));
            ASSERT_EQ(fault(run, expected, STACK16), "") << entry.name << " section " << i;
        }
    }
}

// The second entry reuses the tree that an earlier call left in the work
// area: after one full call on the last section, every section in turn.
TEST(Unpack16, AgainReusesTheTreeForEverySection)
{
    for (const CorpusArchive& entry : corpus()) {
        if (entry.sections.size() < 2) continue;
        uint16_t last = static_cast<uint16_t>(entry.sections.size() - 1);
        UnpackRun first = run_unpack16(routine16(), entry.archive, last, usual,
                                       static_cast<uint32_t>(entry.sections[last].size()));
        ASSERT_EQ(fault(first, entry.sections[last], STACK16), "") << entry.name;
        for (uint16_t i = 0; i <= last; ++i) {
            UnpackRun run = run_unpack16(routine16(), entry.archive, i, usual,
                                         static_cast<uint32_t>(entry.sections[i].size()), false, true);
            ASSERT_EQ(fault(run, entry.sections[i], STACK16), "") << entry.name << " section " << i;
        }
    }
}

TEST(Unpack16, TakesFarPointersOfAnyShape)
{
    EXPECT_EQ(far_pointer_fault([](const Bytes& archive, uint16_t index, const Layout16& layout,
                                   uint32_t size) { return run_unpack16(routine16(), archive, index, layout, size); },
                                STACK16),
              "");
}

TEST(Unpack16, RefusesWhatItCannotUnpack)
{
    const CorpusArchive& pair = corpus_entry("ab-ba");
    EXPECT_EQ(refusal_fault(run_unpack16(routine16(), pair.archive, 2, usual, 0), 0), "") << "section 2 of 2";
    EXPECT_EQ(refusal_fault(run_unpack16(routine16(), pair.archive, 0x4001, usual, 0), 0), "")
        << "an index whose 4 * index wraps to 4";
}

// The output is written from its normalised address, so (address mod 16) +
// length must stay below 65536; past that the routine refuses untouched.
TEST(Unpack16, FitsTheOutputInOneSegment)
{
    struct Case {
        const char* archive;
        uint16_t out_off;
        bool fits;
    };
    const Case cases[] = {
        {"noise65535", 0x1000, true},   // paragraph-aligned: the longest section fits
        {"noise65535", 0x1001, false},  // one byte into a paragraph: it would wrap
        {"copies65535", 0x2FFF, false},
        {"runs20000", 0x100F, true},    // well short of the limit: any offset
    };
    for (const Case& c : cases) {
        const CorpusArchive& entry = corpus_entry(c.archive);
        Layout16 layout = usual;
        layout.out_off = c.out_off;
        const Bytes& expected = entry.sections[0];
        UnpackRun run = run_unpack16(routine16(), entry.archive, 0, layout,
                                     c.fits ? static_cast<uint32_t>(expected.size()) : 0);
        EXPECT_EQ(c.fits ? fault(run, expected, STACK16) : refusal_fault(run, 0), "")
            << c.archive << " at offset " << std::hex << c.out_off;
    }
}

// Damage every bit of the golden archives: the routine must come back and
// write only inside its work area and the output size it read, and whenever
// the engine accepts the damaged archive it must give the same bytes (its
// checks are a subset of the engine's, over the same reads). The archive is
// followed by readable zeros, since the routine is not told its length.
template <typename Run>
void damage_golden_archives(Run run_one)
{
    for (const GoldenArchive& golden : golden_archives()) {
        for (size_t bit = 0; bit < golden.bytes.size() * 8; ++bit) {
            Bytes damaged = golden.bytes;
            damaged[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
            for (uint32_t i = 0; i < golden.sections.size(); ++i) {
                Bytes reference;
                int32_t size = engine_decompress_checked(damaged.data(), damaged.size(), static_cast<int32_t>(i),
                                                         reference);
                UnpackRun run = run_one(damaged, i, directory_size(damaged, i));
                SCOPED_TRACE(std::string(golden.name) + " bit " + std::to_string(bit) + " section " +
                             std::to_string(i));
                ASSERT_EQ(run.failure, "");
                ASSERT_EQ(run.stray_writes, std::vector<std::string>{});
                if (size >= 0) {
                    ASSERT_FALSE(run.carry);
                    ASSERT_EQ(run.output, reference);
                }
            }
        }
    }
}

TEST(Unpack16, StaysInBoundsOnDamagedArchives)
{
    damage_golden_archives([](const Bytes& archive, uint32_t index, uint32_t size) {
        return run_unpack16(routine16(), archive, static_cast<uint16_t>(index), usual, size);
    });
}

// Every section against the engine's checked decoder. The archive is
// followed by only as many readable bytes as the routine's header says it
// reads ahead; the last section's stream ends the archive, so reading
// further faults.
TEST(Unpack32, UnpacksEverySectionOfTheCorpus)
{
    for (const Routine32& r : routines32) {
        for (const CorpusArchive& entry : corpus()) {
            for (size_t i = 0; i < entry.sections.size(); ++i) {
                Bytes reference;
                int32_t size = engine_decompress_checked(entry.archive.data(), entry.archive.size(),
                                                         static_cast<int32_t>(i), reference);
                ASSERT_EQ(reference, entry.sections[i]) << entry.name << " section " << i;
                UnpackRun run = unpack32(r, entry.archive, static_cast<uint32_t>(i), static_cast<uint32_t>(size));
                ASSERT_EQ(fault(run, reference, r.stack), "") << r.name << ": " << entry.name << " section " << i;
            }
        }
    }
}

// The stated read-ahead is no more than the routine needs: with a byte less
// readable past the archive, some last section faults.
TEST(Unpack32, ReadAheadIsTheLeastThatSuffices)
{
    for (const Routine32& r : routines32) {
        if (r.read_ahead == 0) continue;
        bool faulted = false;
        for (const CorpusArchive& entry : corpus()) {
            if (entry.sections.empty()) continue;
            uint32_t last = static_cast<uint32_t>(entry.sections.size() - 1);
            UnpackRun run = run_unpack32(r.code(), entry.archive, last, static_cast<uint32_t>(entry.sections[last].size()),
                                         r.read_ahead - 1, false, false, r.work, r.stack);
            faulted = faulted || !run.failure.empty();
        }
        EXPECT_TRUE(faulted) << r.name;
    }
}

TEST(Unpack32, AgainReusesTheTreeForEverySection)
{
    for (const Routine32& r : routines32) {
        for (const CorpusArchive& entry : corpus()) {
            if (entry.sections.size() < 2) continue;
            uint32_t last = static_cast<uint32_t>(entry.sections.size() - 1);
            UnpackRun first = unpack32(r, entry.archive, last, static_cast<uint32_t>(entry.sections[last].size()));
            ASSERT_EQ(fault(first, entry.sections[last], r.stack), "") << r.name << ": " << entry.name;
            for (uint32_t i = 0; i <= last; ++i) {
                UnpackRun run = unpack32(r, entry.archive, i, static_cast<uint32_t>(entry.sections[i].size()), true);
                ASSERT_EQ(fault(run, entry.sections[i], r.stack), "") << r.name << ": " << entry.name << " section " << i;
            }
        }
    }
}

TEST(Unpack32, RefusesSectionsPastTheLast)
{
    const CorpusArchive& pair = corpus_entry("ab-ba");
    for (const Routine32& r : routines32)
        for (uint32_t index : {2u, 0x40000000u, 0xFFFFFFFFu})
            EXPECT_EQ(refusal_fault(unpack32(r, pair.archive, index, 0), 0xFFFFFFFF), "")
                << r.name << ": index " << index;
}

TEST(Unpack32, StaysInBoundsOnDamagedArchives)
{
    for (const Routine32& r : routines32) {
        SCOPED_TRACE(r.name);
        damage_golden_archives([&r](const Bytes& archive, uint32_t index, uint32_t size) {
            return run_unpack32(r.code(), archive, index, size, PAD_ANY, false, false, r.work, r.stack);
        });
    }
}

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
                             unpack32(routines32[0], archive, index, size, false, true),
                             unpack32(routines32[1], archive, index, size, false, true),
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
        UnpackRun full32 = unpack32(routines32[0], samples.archive, static_cast<uint32_t>(i), size, false, true);
        UnpackRun again32 = unpack32(routines32[0], samples.archive, static_cast<uint32_t>(i), size, true, true);
        UnpackRun again32f = unpack32(routines32[1], samples.archive, static_cast<uint32_t>(i), size, true, true);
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
