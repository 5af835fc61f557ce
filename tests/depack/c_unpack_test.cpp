// The portable C unpacker: every section of the corpus, and damaged archives
// judged exactly as the engine's checked decoder judges them.
#include "agree.h"
#include "corpus.h"
#include "golden.h"
#include "pack.h"
#include "vx_unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

size_t table_length(const Bytes& archive)
{
    size_t at = 0;
    for (int entries = 0; entries < 321; ++at)
        entries += archive[at] >= 0xE0 ? (archive[at++] & 31) + 1 : 1;
    return at;
}

// Pins the hand-written archives to the engine: byte for byte what it
// writes, but for the pad byte, which it may fill as it likes.
TEST(GoldenArchives, AreWhatTheEngineWrites)
{
    engine_progress = nullptr;
    for (const GoldenArchive& golden : golden_archives()) {
        SCOPED_TRACE(golden.name);
        std::vector<Bytes> sections;
        for (const std::string& s : golden.sections) sections.emplace_back(s.begin(), s.end());
        const SectionPointers p = pointers_to(sections);
        Bytes made;
        if (engine_compress(p.data.data(), p.sizes.data(), p.count(), made) < 0) {
            EXPECT_EQ(golden.name, std::string("empty")) << "only the all-empty archive may be refused";
            continue;
        }
        ASSERT_EQ(made.size(), golden.bytes.size());
        Bytes expected = golden.bytes;
        size_t table = table_length(expected);
        if (table % 2 == 1) expected[table] = made[table];
        EXPECT_EQ(made, expected);
    }
}

TEST(CUnpack, UnpacksEverySectionOfTheCorpus)
{
    static vx_work work;
    std::vector<uint8_t> out(65535);
    for (const CorpusArchive& entry : corpus()) {
        SCOPED_TRACE(entry.name);
        const Bytes& a = entry.archive;
        ASSERT_EQ(vx_section_count(a.data(), a.size()), static_cast<long>(entry.sections.size()));
        for (size_t i = 0; i < entry.sections.size(); ++i) {
            SCOPED_TRACE(i);
            const Bytes& expected = entry.sections[i];
            EXPECT_EQ(vx_section_size(a.data(), a.size(), static_cast<unsigned>(i)),
                      static_cast<long>(expected.size()));
            ASSERT_EQ(vx_unpack(a.data(), a.size(), static_cast<unsigned>(i), out.data(), out.size(), &work),
                      static_cast<long>(expected.size()));
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
        }
        EXPECT_EQ(vx_unpack(a.data(), a.size(), static_cast<unsigned>(entry.sections.size()), out.data(),
                            out.size(), &work),
                  VX_ERR_FORMAT)
            << "a section past the last one";
    }
}

// vx_unpack_again reuses the tree and directory that one vx_unpack (of the
// last section) left in the work area: every section in turn.
TEST(CUnpack, AgainReusesTheTreeForEverySection)
{
    static vx_work work;
    std::vector<uint8_t> out(65535);
    for (const CorpusArchive& entry : corpus()) {
        if (entry.sections.size() < 2) continue;
        SCOPED_TRACE(entry.name);
        const Bytes& a = entry.archive;
        unsigned last = static_cast<unsigned>(entry.sections.size() - 1);
        ASSERT_EQ(vx_unpack(a.data(), a.size(), last, out.data(), out.size(), &work),
                  static_cast<long>(entry.sections[last].size()));
        for (unsigned i = 0; i <= last; ++i) {
            const Bytes& expected = entry.sections[i];
            ASSERT_EQ(vx_unpack_again(a.data(), a.size(), i, out.data(), out.size(), &work),
                      static_cast<long>(expected.size()))
                << "section " << i;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << "section " << i;
        }
        EXPECT_EQ(vx_unpack_again(a.data(), a.size(), last + 1, out.data(), out.size(), &work), VX_ERR_FORMAT);
    }
}

// A work area that no vx_unpack of this archive prepared -- another archive's,
// or filled with one byte -- must not lead the second entry out of the output's
// 600 bytes, nor into an endless walk.
TEST(CUnpack, AgainSurvivesAForeignWorkArea)
{
    static vx_work work;
    const CorpusArchive& text = corpus_entry("text600");
    const unsigned long directory = (table_length(text.archive) + 3) & ~1UL;
    std::vector<uint8_t> out(65535);
    auto check_again = [&](const std::string& what) {
        std::fill(out.begin(), out.end(), 0xA5);
        long result = vx_unpack_again(text.archive.data(), text.archive.size(), 0, out.data(), out.size(), &work);
        EXPECT_TRUE(result == VX_ERR_FORMAT || result == 600) << what;
        EXPECT_TRUE(std::all_of(out.begin() + 600, out.end(), [](uint8_t b) { return b == 0xA5; })) << what;
    };
    for (const CorpusArchive& other : corpus()) {
        if (other.archive.size() > 5000 || other.name == "text600") continue;
        vx_unpack(other.archive.data(), other.archive.size(), 0, out.data(), out.size(), &work);
        work.directory = directory;  // text600's, so that the tree walk is what is tried
        check_again(other.name);
    }
    // zeros: every node its own child; 0xFE: references far past the slots;
    // 0xFF: a leaf of no symbol
    for (uint8_t fill : {0x00, 0xFE, 0xFF}) {
        std::memset(&work, fill, sizeof work);
        work.directory = directory;
        work.sections = 1;
        work.present = 2;
        check_again("filled with " + std::to_string(fill));
    }
}

TEST(CUnpack, RefusesAnOutputBufferTooSmall)
{
    static vx_work work;
    const GoldenArchive& abc = golden_archives()[0];
    uint8_t out[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(vx_unpack(abc.bytes.data(), abc.bytes.size(), 0, out, 2, &work), VX_ERR_SPACE);
    EXPECT_EQ(out[2], 0x33);
    EXPECT_EQ(vx_unpack(abc.bytes.data(), abc.bytes.size(), 0, out, 3, &work), 3);
    EXPECT_EQ(out[3], 0x44);
}

// Every prefix of every small archive, and every section index.
TEST(CUnpack, TruncatedArchivesAsTheEngineJudgesThem)
{
    for (const CorpusArchive& entry : corpus()) {
        if (entry.archive.size() > 2000) continue;
        SCOPED_TRACE(entry.name);
        for (size_t length = 0; length < entry.archive.size(); ++length)
            for (unsigned i = 0; i <= entry.sections.size(); ++i)
                ASSERT_EQ(c_unpack_disagrees(entry.archive.data(), length, i), "")
                    << "length " << length << " section " << i;
    }
}

// Every single-bit flip of archives that exercise table, tree, runs, copies
// and a directory of several entries.
TEST(CUnpack, DamagedArchivesAsTheEngineJudgesThem)
{
    for (const GoldenArchive& golden : golden_archives()) {
        SCOPED_TRACE(golden.name);
        for (size_t bit = 0; bit < golden.bytes.size() * 8; ++bit) {
            Bytes damaged = golden.bytes;
            damaged[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
            for (unsigned i = 0; i < golden.sections.size(); ++i)
                ASSERT_EQ(c_unpack_disagrees(damaged.data(), damaged.size(), i), "") << "bit " << bit;
        }
    }
}

}  // namespace
