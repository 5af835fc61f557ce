// Every build of the 16-bit register-call unpackers, one row each, through
// the same properties in the emulator: the figures its header states, every
// section of the corpus against the engine's checked decoder, its second
// entry, far pointers of every shape, the errors it refuses and damaged
// archives. A new variant or build option is one row of `routines`.
#include "golden.h"
#include "vortanix.h"
#include "x86_emu.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <string>

namespace {

struct Routine {
    const char* name;    // NAME.bin in the build's depack folder
    const char* source;  // its source, under depack/: the header that states its figures
    // The header states the code size, the work area and the stack as the
    // number after each of these phrases (comment marks and line breaks
    // read as single blanks).
    const char* size_phrase;
    const char* work_phrase;
    const char* stack_phrase;
    uint32_t work, stack;
    bool checked;  // refuses what it cannot unpack, has a second entry
};

const Routine routines[] = {
    {"unpack16-compact", "x86_16/unpack16.asm", "no data (", "bytes at SS:BX (", "Stack: at most ", WORK16C, STACK16,
     true},
    {"unpack16f-compact", "x86_16/unpack16f.asm", "no data (", "bytes at SS:BX (", "Stack: at most ", WORK16FC,
     STACK16F, true},
};

void PrintTo(const Routine& routine, std::ostream* out)
{
    *out << routine.name;
}

std::string row_name(const testing::TestParamInfo<Routine>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Archive at an offset just short of 64 KiB, output paragraph-aligned behind
// a non-normalised pointer, work area at an odd offset.
constexpr Layout16 usual{0x1100, 0xFFF3, 0x5000, 0x1000, 0x1235};

class Routines : public testing::TestWithParam<Routine> {
protected:
    const Routine& routine() const { return GetParam(); }

    const Bytes& code() const
    {
        static std::map<std::string, Bytes> loaded;
        Bytes& bytes = loaded[routine().name];
        if (bytes.empty()) bytes = read_file(std::string(DEPACK_BIN_DIR "/") + routine().name + ".bin");
        return bytes;
    }

    UnpackRun unpack(const Bytes& archive, uint16_t index, uint32_t size, const Layout16& layout = usual,
                     bool again = false) const
    {
        return run_unpack16(code(), archive, index, layout, size, false, again, routine().work, routine().stack);
    }

    std::string fault_of(const UnpackRun& run, const Bytes& expected) const
    {
        return fault(run, expected, routine().stack);
    }

    // The number after `phrase` in the header, or -1.
    long stated(const std::string& phrase) const
    {
        Bytes bytes = read_file(std::string(DEPACK_SRC_DIR "/") + routine().source);
        std::string text;
        for (size_t i = 0; i < bytes.size(); ++i) {
            char c = static_cast<char>(bytes[i]);
            if (c == '\n' && i + 1 < bytes.size() && bytes[i + 1] == ';') ++i;  // a comment line goes on
            if (c == '\n' || c == ' ') {
                if (!text.empty() && text.back() == ' ') continue;
                c = ' ';
            }
            text += c;
        }
        size_t at = text.find(phrase);
        if (at == std::string::npos) return -1;
        at += phrase.size();
        return std::isdigit(static_cast<unsigned char>(text[at])) ? std::stol(text.substr(at)) : -1;
    }
};

TEST_P(Routines, HeaderStatesTheTrueFigures)
{
    EXPECT_EQ(stated(routine().size_phrase), static_cast<long>(code().size()));
    EXPECT_EQ(stated(routine().work_phrase), static_cast<long>(routine().work));
    EXPECT_EQ(stated(routine().stack_phrase), static_cast<long>(routine().stack));
}

// Every section of every archive, against the engine's checked decoder; the
// harness counts every write outside the output, the stated work area and
// the stated stack as a stray.
TEST_P(Routines, UnpackEverySectionOfTheCorpusAsTheEngineDoes)
{
    for (const CorpusArchive& entry : corpus()) {
        for (size_t i = 0; i < entry.sections.size(); ++i) {
            Bytes reference;
            int32_t size = engine_decompress_checked(entry.archive.data(), entry.archive.size(),
                                                     static_cast<int32_t>(i), reference);
            ASSERT_EQ(reference, entry.sections[i]) << entry.name << " section " << i;
            UnpackRun run = unpack(entry.archive, static_cast<uint16_t>(i), static_cast<uint32_t>(size));
            ASSERT_EQ(fault_of(run, reference), "") << entry.name << " section " << i;
        }
    }
}

// The second entry reuses what an earlier call left in the work area: after
// one full call on the last section, every section in turn.
TEST_P(Routines, AgainReusesTheWorkAreaForEverySection)
{
    if (!routine().checked) GTEST_SKIP() << "no second entry";
    for (const CorpusArchive& entry : corpus()) {
        if (entry.sections.size() < 2) continue;
        auto last = static_cast<uint16_t>(entry.sections.size() - 1);
        ASSERT_EQ(fault_of(unpack(entry.archive, last, static_cast<uint32_t>(entry.sections[last].size())),
                           entry.sections[last]),
                  "")
            << entry.name;
        for (uint16_t i = 0; i <= last; ++i) {
            UnpackRun run = unpack(entry.archive, i, static_cast<uint32_t>(entry.sections[i].size()), usual, true);
            ASSERT_EQ(fault_of(run, entry.sections[i]), "") << entry.name << " section " << i;
        }
    }
}

TEST_P(Routines, TakeFarPointersOfAnyShape)
{
    EXPECT_EQ(far_pointer_fault([this](const Bytes& archive, uint16_t index, const Layout16& layout,
                                       uint32_t size) { return unpack(archive, index, size, layout); },
                                routine().stack),
              "");
}

// A section past the last, and outputs that would wrap their segment, are
// refused before anything is written.
TEST_P(Routines, RefuseWhatTheyCannotUnpack)
{
    if (!routine().checked) GTEST_SKIP() << "trusts its archive";
    const CorpusArchive& pair = corpus_entry("ab-ba");
    EXPECT_EQ(refusal_fault(unpack(pair.archive, 2, 0)), "") << "section 2 of 2";
    EXPECT_EQ(refusal_fault(unpack(pair.archive, 0x4001, 0)), "") << "an index whose 4 * index wraps to 4";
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
        UnpackRun run = unpack(entry.archive, 0, c.fits ? static_cast<uint32_t>(expected.size()) : 0, layout);
        EXPECT_EQ(c.fits ? fault_of(run, expected) : refusal_fault(run), "")
            << c.archive << " at offset " << std::hex << c.out_off;
    }
}

// Every one-bit corruption of the golden archives: the routine comes back,
// writes only inside its work area and the output size it read, and gives
// the engine's bytes wherever the engine accepts the damaged archive (its
// checks are a subset of the engine's, over the same reads). The archive is
// followed by readable zeros, since the routine is not told its length.
TEST_P(Routines, StayInBoundsOnDamagedArchives)
{
    if (!routine().checked) GTEST_SKIP() << "trusts its archive";
    for (const GoldenArchive& golden : golden_archives()) {
        for (size_t bit = 0; bit < golden.bytes.size() * 8; ++bit) {
            Bytes damaged = golden.bytes;
            damaged[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
            for (uint32_t i = 0; i < golden.sections.size(); ++i) {
                Bytes reference;
                int32_t size = engine_decompress_checked(damaged.data(), damaged.size(), static_cast<int32_t>(i),
                                                         reference);
                UnpackRun run = unpack(damaged, static_cast<uint16_t>(i), directory_size(damaged, i));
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

INSTANTIATE_TEST_SUITE_P(Depack16, Routines, testing::ValuesIn(routines), row_name);

}  // namespace
