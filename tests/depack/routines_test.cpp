// Every build of the assembler unpackers (routines.h, a row each) through the
// same properties in the emulator: the figures its header states, every
// section of the corpus against the engine's checked decoder, its second
// entry, far pointers of every shape (16-bit), the errors it refuses,
// damaged archives, and the writer's tree rebuilt on random tables (16-bit).
// The in-place proof runs the same rows (inplace_test.cpp).
#include "code_model.h"
#include "golden.h"
#include "routines.h"
#include "vortanix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

std::string row_name(const testing::TestParamInfo<AsmRoutine>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Archive at an offset just short of 64 KiB, output paragraph-aligned behind
// a non-normalised pointer, work area at an odd offset.
constexpr Layout16 usual{0x1100, 0xFFF3, 0x5000, 0x1000, 0x1235};

class Routines : public testing::TestWithParam<AsmRoutine> {
protected:
    const AsmRoutine& routine() const { return GetParam(); }
    bool is16() const { return routine().caller == Caller::Asm16; }

    const Bytes& code() const { return binary(binary_path(routine())); }

    // A damaged archive is followed by readable bytes, since the routine is
    // not told its length; a sound one, 32-bit, by only as many as the
    // routine's header says it reads ahead (the last section's stream ends
    // the archive, so a read further faults).
    UnpackRun unpack(const Bytes& archive, uint32_t index, uint32_t size, const Layout16& layout = usual,
                     bool again = false, bool damaged = false) const
    {
        if (!is16())
            return run_unpack32(code(), archive, index, size,
                                damaged ? PAD_ANY : static_cast<uint32_t>(routine().read_ahead), false, again,
                                routine().work, routine().stack);
        return run_unpack16(code(), archive, static_cast<uint16_t>(index), layout, size, false, again,
                            routine().work, routine().stack);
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
    EXPECT_EQ(stated("read-ahead: "), routine().read_ahead);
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
            UnpackRun run = unpack(entry.archive, static_cast<uint32_t>(i), static_cast<uint32_t>(size));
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
        auto last = static_cast<uint32_t>(entry.sections.size() - 1);
        ASSERT_EQ(fault_of(unpack(entry.archive, last, static_cast<uint32_t>(entry.sections[last].size())),
                           entry.sections[last]),
                  "")
            << entry.name;
        for (uint32_t i = 0; i <= last; ++i) {
            UnpackRun run = unpack(entry.archive, i, static_cast<uint32_t>(entry.sections[i].size()), usual, true);
            ASSERT_EQ(fault_of(run, entry.sections[i]), "") << entry.name << " section " << i;
        }
    }
}

TEST_P(Routines, TakeFarPointersOfAnyShape)
{
    if (!is16()) GTEST_SKIP() << "flat pointers";
    EXPECT_EQ(far_pointer_fault([this](const Bytes& archive, uint16_t index, const Layout16& layout,
                                       uint32_t size) { return unpack(archive, index, size, layout); },
                                routine().stack),
              "");
}

// A section past the last, and (16-bit) outputs that would wrap their
// segment, are refused before anything is written.
TEST_P(Routines, RefuseWhatTheyCannotUnpack)
{
    if (!routine().checked) GTEST_SKIP() << "trusts its archive";
    const CorpusArchive& pair = corpus_entry("ab-ba");
    if (!is16()) {
        for (uint32_t index : {2u, 0x40000000u, 0xFFFFFFFFu})
            EXPECT_EQ(refusal_fault(unpack(pair.archive, index, 0), 0xFFFFFFFF), "") << "index " << index;
        return;
    }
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
                UnpackRun run = unpack(damaged, i, directory_size(damaged, i), usual, false, true);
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

// Reads past the archive's end by a run on the last section of `archive`,
// whose stream is the archive's last bytes: the most bytes past the end that
// the routine read (0 if none). A harness of its own, since it hooks reads.
uint32_t bytes_read_past_end(const Bytes& routine, const Bytes& archive, uint16_t index)
{
    constexpr uint32_t code = 0x10100, at = 0x20000, stack = 0x90000;
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) throw std::runtime_error("uc_open");
    uc_mem_map(uc, 0, 0x110000, UC_PROT_ALL);
    const uint8_t hlt = 0xF4, ret0[2] = {0, 0};
    uc_mem_write(uc, 0x10000, &hlt, 1);
    uc_mem_write(uc, code, routine.data(), routine.size());
    uc_mem_write(uc, at, archive.data(), archive.size());
    uc_mem_write(uc, stack + 0xFFEE, ret0, 2);
    struct Reads {
        uint64_t end, most = 0;
    } reads{at + archive.size()};
    auto hook = +[](uc_engine*, uc_mem_type, uint64_t address, int bytes, int64_t, void* user) {
        auto& r = *static_cast<Reads*>(user);
        uint64_t last = address + static_cast<uint64_t>(bytes);
        if (address < r.end + 0x10000 && last > r.end && last - r.end > r.most) r.most = last - r.end;
    };
    uc_hook handle;
    uc_hook_add(uc, &handle, UC_HOOK_MEM_READ, reinterpret_cast<void*>(hook), &reads, 1, 0);
    const std::pair<int, uint32_t> regs[] = {{UC_X86_REG_CS, 0x1000}, {UC_X86_REG_SS, 0x9000}, {UC_X86_REG_SP, 0xFFEE},
                                             {UC_X86_REG_DS, 0x2000}, {UC_X86_REG_SI, 0},      {UC_X86_REG_ES, 0x5000},
                                             {UC_X86_REG_DI, 0},      {UC_X86_REG_AX, index},  {UC_X86_REG_BX, 0x1000}};
    for (auto [reg, value] : regs) uc_reg_write(uc, reg, &value);
    uc_err err = uc_emu_start(uc, code, 0x10000, 20000000, 400000000);
    uint32_t ip = 0, flags = 0;
    uc_reg_read(uc, UC_X86_REG_IP, &ip);
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
    uc_close(uc);
    if (err != UC_ERR_OK || ip != 0 || (flags & 1)) throw std::runtime_error("the run failed");
    return static_cast<uint32_t>(reads.most);
}

// The header's read-ahead, held true: on the last section of every corpus
// archive (its stream ends the archive) the routine reads no more than that
// many bytes past the archive's end, and as many on some.
TEST_P(Routines, ReadNoFurtherAheadThanTheirHeadersState)
{
    const auto stated_bytes = static_cast<uint32_t>(routine().read_ahead);
    if (!is16()) {
        // The sweep maps only the stated bytes past the archive; with one
        // less, some last section must fault.
        if (stated_bytes == 0) GTEST_SKIP() << "reads nothing past the stream";
        bool faulted = false;
        for (const CorpusArchive& entry : corpus()) {
            if (entry.sections.empty()) continue;
            auto last = static_cast<uint32_t>(entry.sections.size() - 1);
            UnpackRun run = run_unpack32(code(), entry.archive, last, static_cast<uint32_t>(entry.sections[last].size()),
                                         stated_bytes - 1, false, false, routine().work, routine().stack);
            faulted = faulted || !run.failure.empty();
        }
        EXPECT_TRUE(faulted) << "the stated read-ahead is more than any archive needs";
        return;
    }
    uint32_t most = 0;
    for (const CorpusArchive& entry : corpus()) {
        if (entry.sections.empty() || entry.archive.size() > 0x20000) continue;
        auto last = static_cast<uint16_t>(entry.sections.size() - 1);
        uint32_t past = bytes_read_past_end(code(), entry.archive, last);
        EXPECT_LE(past, stated_bytes) << entry.name;
        most = std::max(most, past);
    }
    EXPECT_EQ(most, stated_bytes) << "the stated read-ahead is more than any archive needs";
}

// An archive of one section whose weight table is `weights` and whose
// stream holds the code of every present literal once, in order: each code
// as the engine's tree gives it. Returns the section's bytes.
Bytes literal_archive(const std::vector<int>& weights, Bytes& archive)
{
    archive.clear();
    for (int w : weights) {
        if (w >= 0xE0) archive.push_back(0xE0);  // a repeat of one: the value cannot stand alone
        archive.push_back(static_cast<uint8_t>(w));
    }
    archive.resize((archive.size() + 3) & ~size_t{1}, 0);  // pad byte, header word
    Weights table{};
    for (int s = 0; s < SYMBOL_COUNT; ++s) table[s] = weights[s];
    auto tree = std::make_unique<CodeTree>();
    auto book = std::make_unique<CodeBook>();
    build_code_tree(table, *tree);
    assign_codes(*tree, *book);
    Bytes stream, section;
    BitWriter writer;
    writer.start(stream, 0);
    writer.begin_section();
    for (int s = 0; s < 256; ++s)
        if (weights[s]) put_code(writer, *book, s), section.push_back(static_cast<uint8_t>(s));
    writer.end_section();
    stream.resize(static_cast<size_t>(writer.index));
    archive.insert(archive.end(), {0, 4, static_cast<uint8_t>(section.size() >> 8), static_cast<uint8_t>(section.size())});
    archive.insert(archive.end(), stream.begin(), stream.end());
    return section;
}

// Every routine rebuilds the writer's tree on random weight tables of every
// shape (the 16-bit tree build's model is held to the engine's on many more
// in tree_build_test.cpp): every literal's code must decode to it.
// VX_ASM_TABLES sets how many tables (default 600).
TEST_P(Routines, BuildTheEnginesTreeOnRandomTables)
{
    const char* setting = std::getenv("VX_ASM_TABLES");
    const int tables = setting ? std::atoi(setting) : 600;
    uint64_t state = 77;
    auto below = [&state](uint32_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33) % n;
    };
    for (int t = 0; t < tables; ++t) {
        std::vector<int> weights(SYMBOL_COUNT, 0);
        uint32_t present = t % 4 == 0 ? SYMBOL_COUNT : 1 + below(SYMBOL_COUNT);
        uint32_t top = std::vector<uint32_t>{2, 4, 16, 255}[t % 4 == 0 ? below(4) : t % 4];
        for (int s = 0; s < SYMBOL_COUNT; ++s)
            if (below(SYMBOL_COUNT) < present) weights[s] = 1 + static_cast<int>(below(top));
        weights[below(256)] = 1 + static_cast<int>(below(top));  // at least one literal
        Bytes archive;
        Bytes section = literal_archive(weights, archive);
        Bytes reference;
        ASSERT_EQ(engine_decompress_checked(archive.data(), archive.size(), 0, reference),
                  static_cast<int32_t>(section.size()));
        ASSERT_EQ(reference, section) << "table " << t;
        ASSERT_EQ(fault_of(unpack(archive, 0, static_cast<uint32_t>(section.size())), section), "") << "table " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Depack, Routines, testing::ValuesIn(asm_routines()), row_name);

}  // namespace
