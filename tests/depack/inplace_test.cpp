// Unpacking in place, proved in the emulator: with the margin that
// vx_inplace_margin computes, every routine unpacks every section over its
// own stream and never writes over a stream byte before it has fetched it;
// with one byte less, wherever a smaller margin could exist at all, it does
// write over one and the section comes out wrong or is refused.
#include "inplace_emu.h"
#include "vortanix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>

namespace {

const Bytes& binary(const std::string& path)
{
    static std::map<std::string, Bytes> loaded;
    auto it = loaded.find(path);
    if (it == loaded.end()) it = loaded.emplace(path, read_file(path)).first;
    return it->second;
}

struct Routine {
    Caller caller;
    std::string path;
    unsigned read_ahead;  // as its header states
};

// The read-ahead that a routine's header states: "read-ahead: N bytes" or
// "the read-ahead is N bytes". The proof below holds the statement true.
unsigned stated_read_ahead(const char* source)
{
    Bytes bytes = read_file(std::string(DEPACK_SRC_DIR "/") + source);
    std::string text(bytes.begin(), bytes.end());
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(R"(read-ahead(:| is) (\d+) bytes?)")))
        throw std::runtime_error(std::string(source) + " states no read-ahead");
    return static_cast<unsigned>(std::stoul(found[2]));
}

// Every routine that can unpack in place, with its read-ahead.
std::vector<Routine> routines()
{
    std::vector<Routine> list = {
        {Caller::Asm16, DEPACK_BIN_DIR "/unpack16.bin", stated_read_ahead("x86_16/unpack16.asm")},
        {Caller::Asm32, DEPACK_BIN_DIR "/unpack32.bin", stated_read_ahead("x86_32/unpack32.asm")},
        {Caller::C32, DEPACK_C32_BIN, stated_read_ahead("c/vx_unpack.h")}};
    if (std::filesystem::exists(DEPACK_C16_BIN))
        list.push_back({Caller::C16, DEPACK_C16_BIN, stated_read_ahead("c/vx_unpack.h")});
    return list;
}

Bytes compress(const std::vector<Bytes>& sections)
{
    std::vector<const uint8_t*> data;
    std::vector<int32_t> sizes;
    for (const Bytes& s : sections) {
        data.push_back(s.data());
        sizes.push_back(static_cast<int32_t>(s.size()));
    }
    Bytes archive;
    engine_progress = nullptr;
    if (engine_compress(data.data(), sizes.data(), static_cast<int32_t>(sections.size()), archive) < 0)
        throw std::runtime_error("engine_compress failed");
    return archive;
}

// Sections whose output runs far ahead of their stream before the stream
// catches up: a compressible start and an incompressible end need a wide
// margin, which the corpus's uniform sections do not.
const CorpusArchive& skewed()
{
    static const CorpusArchive archive = [] {
        std::mt19937 rng(7);
        auto noise = [&rng](size_t n) {
            Bytes b(n);
            for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
            return b;
        };
        auto join = [](Bytes a, const Bytes& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        CorpusArchive a;
        a.name = "skewed";
        a.sections = {join(Bytes(3000, 0), noise(2000)),           // a run, then noise
                      join(Bytes(40, 'x'), noise(300)),             // short run, then noise
                      join(noise(500), join(Bytes(5000, 1), noise(700))),  // noise, run, noise
                      join(Bytes(66, 'a'), Bytes{1, 2, 3})};        // the widest step right at the end
        a.archive = compress(a.sections);
        return a;
    }();
    return archive;
}

std::vector<const CorpusArchive*> sweep()
{
    std::vector<const CorpusArchive*> list;
    for (const CorpusArchive& entry : corpus()) list.push_back(&entry);
    list.push_back(&skewed());
    return list;
}

struct Tally {
    int sections = 0, tight = 0, skipped = 0;
};

// One section in place at its margin and, where the margin is above 0, one
// byte closer. Returns what went wrong, or "".
std::string prove(const Routine& r, const CorpusArchive& entry, uint32_t index, Tally& tally)
{
    const Bytes& expected = entry.sections[index];
    std::optional<VxMargin> margin = vx_inplace_margin(entry.archive.data(), entry.archive.size(), index, r.read_ahead);
    if (!margin) return "no margin for a good section";
    if (margin->size != expected.size()) return "margin for the wrong size";
    CallRun run = call_in_place(r.caller, binary(r.path), entry.archive, index, *margin, margin->gap);
    if (!run.placed) {
        ++tally.skipped;
        return "";
    }
    ++tally.sections;
    std::string fault = call_fault(r.caller, run, expected);
    if (!fault.empty()) return "at its margin " + std::to_string(margin->gap) + ": " + fault;
    if (margin->gap == 0) return "";

    ++tally.tight;
    CallRun closer = call_in_place(r.caller, binary(r.path), entry.archive, index, *margin, margin->gap - 1);
    if (!closer.stray_writes.empty()) return "one byte closer, it wrote outside the buffer";
    if (closer.overwritten_unread < 0) return "one byte closer, it still never wrote over an unread byte";
    bool failed = !closer.failure.empty() || closer.refused || closer.output != expected;
    if (!failed) return "one byte closer, the section still came out right";
    return "";
}

TEST(InPlace, MarginIsExactForEveryRoutine)
{
    for (const Routine& r : routines()) {
        Tally tally;
        for (const CorpusArchive* entry : sweep()) {
            for (uint32_t i = 0; i < entry->sections.size(); ++i)
                ASSERT_EQ(prove(r, *entry, i, tally), "")
                    << caller_name(r.caller) << ": " << entry->name << " section " << i;
        }
        std::printf("%-16s %4d sections in place at their margin; %d with a margin above 0 fail one byte closer;"
                    " %d do not fit its memory\n",
                    caller_name(r.caller), tally.sections, tally.tight, tally.skipped);
        EXPECT_GT(tally.tight, 10) << "too few sections prove the margin from below";
    }
}

// The margin falls as an unpacker reads further ahead, and one that has read
// the whole stream before it writes needs none.
TEST(InPlace, MarginShrinksWithReadAhead)
{
    for (const CorpusArchive* entry : sweep()) {
        for (uint32_t i = 0; i < entry->sections.size(); ++i) {
            const Bytes& a = entry->archive;
            std::optional<VxMargin> previous = vx_inplace_margin(a.data(), a.size(), i, 0);
            ASSERT_TRUE(previous);
            for (unsigned ahead = 1; ahead <= 3; ++ahead) {
                std::optional<VxMargin> m = vx_inplace_margin(a.data(), a.size(), i, ahead);
                ASSERT_TRUE(m);
                EXPECT_LE(m->gap, previous->gap) << entry->name << " section " << i << " read-ahead " << ahead;
                EXPECT_GE(m->gap + 1, previous->gap) << "one more byte ahead saves at most one byte";
                previous = m;
            }
            EXPECT_EQ(vx_inplace_margin(a.data(), a.size(), i, previous->stream_length)->gap, 0u);
        }
    }
}

TEST(InPlace, NoMarginForWhatTheUnpackerRefuses)
{
    const Bytes& a = skewed().archive;
    EXPECT_FALSE(vx_inplace_margin(a.data(), a.size(), 4, 0)) << "section past the last";
    EXPECT_FALSE(vx_inplace_margin(a.data(), a.size() - 1, 3, 0)) << "truncated archive";
}

// The realistic archives whole: every section of each, in place at its
// margin, by every routine; and the margins they need.
TEST(InPlace, RealisticArchives)
{
    std::printf("%-8s %7s %7s %6s %6s %6s  (gapN: margin for N bytes of read-ahead)\n", "section", "bytes", "stream",
                "gap0", "gap1", "gap2");
    Tally tally;
    for (const char* name : {"REAL1", "REAL2", "REAL3"}) {
        CorpusArchive entry;
        entry.name = name;
        entry.archive = read_file(std::string(DEPACK_REALISTIC_DIR "/") + name + ".ARC");
        int32_t count = static_cast<int32_t>(vx_section_count(entry.archive.data(), entry.archive.size()));
        ASSERT_GT(count, 0) << name;
        for (int32_t i = 0; i < count; ++i) {
            Bytes section;
            ASSERT_GE(engine_decompress_checked(entry.archive.data(), entry.archive.size(), i, section), 0);
            entry.sections.push_back(section);
        }
        for (uint32_t i = 0; i < entry.sections.size(); ++i) {
            for (const Routine& r : routines())
                ASSERT_EQ(prove(r, entry, i, tally), "") << caller_name(r.caller) << ": " << name << " section " << i;
            const Bytes& a = entry.archive;
            std::printf("%s.%-2u %7zu %7u %6u %6u %6u\n", name, i, entry.sections[i].size(),
                        vx_inplace_margin(a.data(), a.size(), i, 0)->stream_length,
                        vx_inplace_margin(a.data(), a.size(), i, 0)->gap, vx_inplace_margin(a.data(), a.size(), i, 1)->gap,
                        vx_inplace_margin(a.data(), a.size(), i, 2)->gap);
        }
    }
    std::printf("%d runs in place, %d of them also one byte closer; %d did not fit the bcc build's segment\n",
                tally.sections, tally.tight, tally.skipped);
}

}  // namespace
