// Unpacking in place, proved in the emulator: with the margin that
// vx_inplace_margin computes, every routine unpacks every section over its
// own stream and never writes over a stream byte before it has fetched it;
// with one byte less, wherever a smaller margin could exist at all, it does
// write over one and the section comes out wrong or is refused.
#include "inplace_emu.h"
#include "pack.h"
#include "routines.h"
#include "vortanix.h"
#include "x86_emu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

namespace {


struct Routine {
    Caller caller;
    std::string path;
    int read_ahead;          // how it reads the stream (vx_margin.h)
    uint32_t work = 0;       // its work area and stack depth, where they differ
    uint32_t stack = 0;      // from the caller's routine
    bool checked = true;     // refuses bad tokens: never writes outside its buffers
};

// The read-ahead that a routine's header states: "read-ahead: N bytes" or
// "the read-ahead is N bytes". The proof below holds the statement true.
int stated_read_ahead(const char* source)
{
    Bytes bytes = read_file(std::string(DEPACK_SRC_DIR "/") + source);
    std::string text(bytes.begin(), bytes.end());
    for (const char* phrase : {"read-ahead: ", "read-ahead is "}) {
        size_t at = text.find(phrase);
        if (at == std::string::npos) continue;
        at += std::string(phrase).size();
        size_t digits = text.find_first_not_of("0123456789", at);
        if (digits > at && text.compare(digits, 5, " byte") == 0) return std::stoi(text.substr(at, digits - at));
    }
    throw std::runtime_error(std::string(source) + " states no read-ahead");
}

// Every routine that can unpack in place, with its read-ahead: the
// assembler builds (routines.h) and the C unpacker's two builds.
std::vector<Routine> routines()
{
    std::vector<Routine> list;
    for (const AsmRoutine& r : asm_routines())
        list.push_back({r.caller, binary_path(r), r.in_place_read_ahead, r.work, r.stack, r.checked});
    list.push_back({Caller::C32, DEPACK_C32_BIN, stated_read_ahead("c/vx_unpack.h")});
    if (std::filesystem::exists(DEPACK_C16_BIN))
        list.push_back({Caller::C16, DEPACK_C16_BIN, stated_read_ahead("c/vx_unpack.h")});
    return list;
}

std::string name_of(const Routine& r)
{
    return r.caller == Caller::Asm16 || r.caller == Caller::Asm32 ? std::filesystem::path(r.path).stem().string()
                                                                  : caller_name(r.caller);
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
    int sections = 0, tight = 0, lucky = 0, skipped = 0;
};

// Closer than its margin, some token writes over stream bits the routine
// still has to read. Whether that spoils the section is a matter of the
// bytes: it does not when every such write puts back the bits that are
// still needed (a byte read again keeps its used low bits free). Returns
// whether all such writes are harmless; `clobbers` counts them.
bool clobbers_harmlessly(const CorpusArchive& entry, uint32_t index, int read_ahead, uint32_t gap, int& clobbers)
{
    std::vector<VxToken> tokens;
    std::optional<VxMargin> m = vx_section_tokens(entry.archive.data(), entry.archive.size(), index, tokens);
    const Bytes& out = entry.sections[index];
    const uint8_t* stream = entry.archive.data() + m->stream_start;
    const int64_t stream_at = int64_t{m->size} + gap - m->stream_length;  // in output offsets
    bool harmless = true;
    clobbers = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
        const int64_t done = vx_token_done(tokens, t, read_ahead, m->stream_length);
        for (int64_t j = t == 0 ? 0 : tokens[t - 1].end; j < tokens[t].end; ++j) {
            const int64_t q = j - stream_at;
            if (q < done || q >= m->stream_length) continue;
            ++clobbers;
            // the byte holding the next bit, read again: only its unused bits count
            unsigned used = read_ahead < 0 && q == done ? static_cast<unsigned>(tokens[t].bits % 8) : 0;
            if ((out[j] >> used) != (stream[q] >> used)) harmless = false;
        }
    }
    return harmless;
}

// One section in place at its margin and, where the margin is above 0, one
// byte closer: there it must write over stream bits it still needs, and the
// section must come out wrong unless every such write happened to put back
// the same bits. Returns what went wrong, or "".
std::string prove(const Routine& r, const CorpusArchive& entry, uint32_t index, Tally& tally)
{
    const Bytes& expected = entry.sections[index];
    std::optional<VxMargin> margin = vx_inplace_margin(entry.archive.data(), entry.archive.size(), index, r.read_ahead);
    if (!margin) return "no margin for a good section";
    if (margin->size != expected.size()) return "margin for the wrong size";
    CallRun run = call_in_place(r.caller, binary(r.path), entry.archive, index, *margin, margin->gap, r.work, r.stack);
    if (!run.placed) {
        ++tally.skipped;
        return "";
    }
    ++tally.sections;
    std::string fault = call_fault(r.caller, run, expected, r.stack);
    if (!fault.empty()) return "at its margin " + std::to_string(margin->gap) + ": " + fault;
    if (margin->gap == 0) return "";

    ++tally.tight;
    CallRun closer =
        call_in_place(r.caller, binary(r.path), entry.archive, index, *margin, margin->gap - 1, r.work, r.stack);
    if (r.checked && !closer.stray_writes.empty()) return "one byte closer, it wrote outside the buffer";
    // A routine that reads a byte again may spoil one it has read but still needs.
    if (r.read_ahead >= 0 && closer.overwritten_unread < 0)
        return "one byte closer, it still never wrote over an unread byte";
    int clobbers = 0;
    bool harmless = clobbers_harmlessly(entry, index, r.read_ahead, margin->gap - 1, clobbers);
    if (clobbers == 0) return "one byte closer, no token writes over bits still needed";
    bool right = closer.failure.empty() && !closer.refused && closer.output == expected;
    if (right != harmless)
        return right ? "one byte closer, the section came out right although bits it needed were spoilt"
                     : "one byte closer, the section came out wrong although no bit it needed was spoilt";
    if (right) ++tally.lucky;
    return "";
}

TEST(InPlace, MarginIsExactForEveryRoutine)
{
    for (const Routine& r : routines()) {
        Tally tally;
        for (const CorpusArchive* entry : sweep()) {
            for (uint32_t i = 0; i < entry->sections.size(); ++i)
                ASSERT_EQ(prove(r, *entry, i, tally), "")
                    << name_of(r) << ": " << entry->name << " section " << i;
        }
        std::printf("%-14s %4d sections in place at their margin; one byte closer %d fail and %d come out right only"
                    " because the bytes written there put back the bits still needed; %d do not fit its memory\n",
                    name_of(r).c_str(), tally.sections, tally.tight - tally.lucky, tally.lucky, tally.skipped);
        EXPECT_GT(tally.tight, 10) << "too few sections prove the margin from below";
    }
}

// The margin falls as an unpacker reads further ahead, and one that has read
// the whole stream before it writes needs none; one that reads a byte again
// needs at least as much as one that reads it once.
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
            EXPECT_EQ(vx_inplace_margin(a.data(), a.size(), i, static_cast<int>(previous->stream_length))->gap, 0u);
            EXPECT_GE(vx_inplace_margin(a.data(), a.size(), i, -1)->gap,
                      vx_inplace_margin(a.data(), a.size(), i, 0)->gap)
                << "reading a byte again never needs less";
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
    std::printf("%-8s %7s %7s %6s %6s %6s %6s  (gapN: margin for read-ahead N)\n", "section", "bytes", "stream",
                "gap-1", "gap0", "gap1", "gap2");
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
                ASSERT_EQ(prove(r, entry, i, tally), "") << name_of(r) << ": " << name << " section " << i;
            const Bytes& a = entry.archive;
            auto gap = [&a, i](int ahead) { return vx_inplace_margin(a.data(), a.size(), i, ahead)->gap; };
            std::printf("%s.%-2u %7zu %7u %6u %6u %6u %6u\n", name, i, entry.sections[i].size(),
                        vx_inplace_margin(a.data(), a.size(), i, 0)->stream_length, gap(-1), gap(0), gap(1), gap(2));
        }
    }
    std::printf("%d runs in place, %d of them also one byte closer (%d came out right by the bytes' luck); %d did not"
                " fit the bcc build's segment\n",
                tally.sections, tally.tight, tally.lucky, tally.skipped);
}

}  // namespace
