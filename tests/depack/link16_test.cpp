// The ways into the unpackers from other tools: the 16-bit routine's cdecl
// entries called near and far with the frames a 16-bit C compiler builds,
// the OMF objects that DOS linkers take, and the C unpacker compiled by bcc
// as 8086 code where int has 16 bits.
#include "golden.h"
#include "inplace_emu.h"
#include "x86_emu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace {

const Bytes& cdecl16()
{
    return binary(DEPACK_BIN_DIR "/vx16c.bin");
}

std::string source_text(const char* path)
{
    Bytes text = read_file(std::string(DEPACK_SRC_DIR "/") + path);
    return std::string(text.begin(), text.end());
}

// The contract in vx16c.asm's header and the C header: the true code size
// and the routine's work area.
TEST(Cdecl16, HeadersStateTheTrueSizes)
{
    EXPECT_NE(source_text("x86_16/vx16c.asm").find("; Size:        " + std::to_string(cdecl16().size()) + " bytes"),
              std::string::npos)
        << "vx16c.bin is " << cdecl16().size() << " bytes";
    EXPECT_NE(source_text("x86_16/vx16c.asm").find("VX_UNPACK16_WORK (" + std::to_string(WORK16) + ") bytes"),
              std::string::npos);
    EXPECT_NE(source_text("x86_16/vx16.h").find("#define VX_UNPACK16_WORK " + std::to_string(WORK16) + " "),
              std::string::npos);
}

// Every section of the corpus through the near and the far entry, with the
// frame a small-model (near call) or a medium- or large-model (far call)
// caller builds: far pointers pushed right to left, the caller pops.
TEST(Cdecl16, UnpacksEverySectionNearAndFar)
{
    for (Caller caller : {Caller::Cdecl16Far, Caller::Cdecl16Near}) {
        for (const CorpusArchive& entry : corpus()) {
            for (uint32_t i = 0; i < entry.sections.size(); ++i) {
                const Bytes& expected = entry.sections[i];
                CallRun run = call_apart(caller, cdecl16(), entry.archive, i, static_cast<uint32_t>(expected.size()));
                ASSERT_EQ(call_fault(caller, run, expected), "")
                    << caller_name(caller) << ": " << entry.name << " section " << i;
            }
        }
    }
}

// The second entries, after one full call on the last section.
TEST(Cdecl16, AgainReusesTheTree)
{
    for (Caller caller : {Caller::Cdecl16Far, Caller::Cdecl16Near}) {
        for (const CorpusArchive& entry : corpus()) {
            if (entry.sections.size() < 2) continue;
            uint32_t last = static_cast<uint32_t>(entry.sections.size() - 1);
            CallRun first = call_apart(caller, cdecl16(), entry.archive, last,
                                       static_cast<uint32_t>(entry.sections[last].size()));
            ASSERT_EQ(call_fault(caller, first, entry.sections[last]), "") << entry.name;
            for (uint32_t i = 0; i <= last; ++i) {
                CallRun run = call_apart(caller, cdecl16(), entry.archive, i,
                                         static_cast<uint32_t>(entry.sections[i].size()), true);
                ASSERT_EQ(call_fault(caller, run, entry.sections[i]), "")
                    << caller_name(caller) << ": " << entry.name << " section " << i;
            }
        }
    }
}

// What the C entries add to a call of the register routine, which the header
// states as "plus at most N instructions per call": the most over both
// entries, near and far, on a short section (the routine's own path is the
// same whichever way it is called).
TEST(Cdecl16, HeaderStatesWhatTheEntriesAdd)
{
    const std::string text = source_text("x86_16/vx16c.asm");
    const std::string phrase = "plus at most ";
    size_t at = text.find(phrase);
    ASSERT_NE(at, std::string::npos);
    const uint64_t stated = std::stoul(text.substr(at + phrase.size()));
    const Bytes& unpack16 = binary(DEPACK_BIN_DIR "/unpack16.bin");
    const CorpusArchive& entry = corpus_entry("text600");
    const auto size = static_cast<uint32_t>(entry.sections[0].size());
    uint64_t most = 0;
    for (bool again : {false, true}) {
        CallRun plain = call_apart(Caller::Asm16, unpack16, entry.archive, 0, size, again, false, true);
        ASSERT_EQ(call_fault(Caller::Asm16, plain, entry.sections[0]), "");
        for (Caller caller : {Caller::Cdecl16Far, Caller::Cdecl16Near}) {
            CallRun run = call_apart(caller, cdecl16(), entry.archive, 0, size, again, false, true);
            ASSERT_EQ(call_fault(caller, run, entry.sections[0]), "") << caller_name(caller);
            std::printf("%s%s: %llu instructions more\n", caller_name(caller), again ? ", again" : "",
                        static_cast<unsigned long long>(run.instructions - plain.instructions));
            most = std::max(most, run.instructions - plain.instructions);
        }
    }
    EXPECT_EQ(most, stated);
}

// -1 in DX:AX, registers kept, nothing written: a section past the last, and
// a work area whose far pointer names another segment than SS (here the same
// bytes through SS + 1, which the routine could not reach through SS).
TEST(Cdecl16, RefusesWithMinusOne)
{
    const CorpusArchive* pair = nullptr;
    for (const CorpusArchive& entry : corpus())
        if (entry.name == "ab-ba") pair = &entry;
    ASSERT_NE(pair, nullptr);
    for (Caller caller : {Caller::Cdecl16Far, Caller::Cdecl16Near}) {
        for (bool foreign_work : {false, true}) {
            uint32_t index = foreign_work ? 0 : 2;
            CallRun run = call_apart(caller, cdecl16(), pair->archive, index, 0, false, foreign_work);
            EXPECT_EQ(run.failure, "") << caller_name(caller);
            EXPECT_EQ(run.stray_writes, std::vector<std::string>{}) << caller_name(caller);
            EXPECT_EQ(run.result, 0xFFFFFFFFu) << caller_name(caller) << (foreign_work ? " foreign work area" : "");
        }
    }
}

// OMF records as a linker reads them: type, length, body, checksum.
struct OmfRecord {
    uint8_t type;
    Bytes body;
};

std::vector<OmfRecord> read_omf(const Bytes& file, std::string& problem)
{
    std::vector<OmfRecord> records;
    for (size_t pos = 0; pos < file.size();) {
        if (file.size() - pos < 3) {
            problem = "a record header is cut off";
            break;
        }
        size_t length = file[pos + 1] | file[pos + 2] << 8;
        if (length < 1 || file.size() - pos - 3 < length) {
            problem = "a record runs past the file";
            break;
        }
        uint8_t sum = 0;
        for (size_t i = pos; i < pos + 3 + length; ++i) sum = static_cast<uint8_t>(sum + file[i]);
        if (sum != 0 && file[pos + 2 + length] != 0) problem = "bad checksum";
        records.push_back({file[pos], Bytes(file.begin() + pos + 3, file.begin() + pos + 2 + length)});
        pos += 3 + length;
    }
    return records;
}

struct Omf {
    std::vector<std::string> names;  // LNAMES, from index 1
    struct Segment {
        std::string name, class_name;
        uint8_t acbp;
        uint32_t length;
    };
    std::vector<Segment> segments;
    std::map<std::string, uint32_t> publics;  // name -> offset
    Bytes code;                               // LEDATA, in order
    int fixups = 0;
    bool ended = false;
};

// The records this reader knows: LNAMES, SEGDEF, PUBDEF, LEDATA (16- and
// 32-bit forms), FIXUPP, MODEND; THEADR and COMENT are skipped.
Omf parse_omf(const Bytes& file, std::string& problem)
{
    Omf omf;
    for (const OmfRecord& r : read_omf(file, problem)) {
        const bool wide = r.type & 1;  // the 32-bit form of a record
        size_t p = 0;
        auto byte = [&] { return p < r.body.size() ? r.body[p++] : 0; };
        auto word = [&] { return static_cast<uint32_t>(byte() | byte() << 8); };
        auto offset = [&] { return wide ? word() | word() << 16 : word(); };
        auto name = [&] {
            std::string s;
            for (uint8_t n = byte(); n > 0; --n) s += static_cast<char>(byte());
            return s;
        };
        switch (r.type & 0xFE) {
        case 0x96:
            while (p < r.body.size()) omf.names.push_back(name());
            break;
        case 0x98: {
            uint8_t acbp = byte();
            if ((acbp >> 5) == 0) p += 3;  // absolute segment: frame and offset
            uint32_t length = offset();
            uint32_t seg_name = byte(), class_name = byte();
            auto lname = [&omf](uint32_t i) { return i >= 1 && i <= omf.names.size() ? omf.names[i - 1] : "?"; };
            omf.segments.push_back({lname(seg_name), lname(class_name), acbp, length});
            break;
        }
        case 0x90: {
            byte();  // group
            if (byte() == 0) word();  // segment 0: a frame follows
            while (p + 1 < r.body.size()) {
                std::string n = name();
                omf.publics[n] = offset();
                byte();  // type index
            }
            break;
        }
        case 0xA0:
            byte();  // segment index
            offset();
            omf.code.insert(omf.code.end(), r.body.begin() + static_cast<long>(p), r.body.end());
            break;
        case 0x9C:
            ++omf.fixups;
            break;
        case 0x8A:
            omf.ended = true;
            break;
        default:
            break;
        }
    }
    return omf;
}

// The objects a DOS linker gets: one code segment _TEXT, public, class CODE,
// 16-bit for the 16-bit routine and use32 for the 32-bit one; the entry
// points public at the offsets the flat binaries have; the same bytes as the
// flat binaries and no fixups (the code is position-independent).
TEST(Omf, ObjectsExportTheEntriesInTheirSegments)
{
    struct Case {
        const char* object;
        const char* flat;
        bool use32;
        std::map<std::string, uint32_t> publics;
    };
    const Case cases[] = {
        {"vx16.obj", "vx16c.bin", false,
         {{"_vx_unpack16_far", 0}, {"_vx_unpack16_again_far", 4}, {"_vx_unpack16_near", 8},
          {"_vx_unpack16_again_near", 12}, {"vx_unpack16", 91}, {"vx_unpack16_again", 95}}},
        {"unpack32.obj", "unpack32.bin", true, {{"_vx_unpack32", 0}, {"_vx_unpack32_again", 4}}},
        {"unpack32f.obj", "unpack32f.bin", true, {{"_vx_unpack32f", 0}, {"_vx_unpack32f_again", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        std::string problem;
        Omf omf = parse_omf(read_file(std::string(DEPACK_BIN_DIR "/") + c.object), problem);
        const Bytes& flat = binary(std::string(DEPACK_BIN_DIR "/") + c.flat);
        EXPECT_EQ(problem, "");
        EXPECT_TRUE(omf.ended) << "no MODEND";
        ASSERT_EQ(omf.segments.size(), 1u);
        const Omf::Segment& s = omf.segments[0];
        EXPECT_EQ(s.name, "_TEXT");
        EXPECT_EQ(s.class_name, "CODE");
        EXPECT_EQ(s.acbp >> 2 & 7, 2) << "combine: public";
        EXPECT_EQ((s.acbp & 1) != 0, c.use32) << "use32 bit";
        EXPECT_EQ(s.length, flat.size());
        EXPECT_EQ(omf.publics, c.publics);
        EXPECT_EQ(omf.code, flat);
        EXPECT_EQ(omf.fixups, 0);
    }
}

// The reader itself finds a damaged object: a flipped byte breaks the
// checksum, a cut-off file a record.
TEST(Omf, ReaderCatchesDamage)
{
    Bytes object = read_file(DEPACK_BIN_DIR "/vx16.obj");
    std::string problem;
    Bytes flipped = object;
    flipped[20] ^= 0x40;
    read_omf(flipped, problem);
    EXPECT_EQ(problem, "bad checksum");
    problem.clear();
    read_omf(Bytes(object.begin(), object.end() - 2), problem);
    EXPECT_EQ(problem, "a record runs past the file");
}

bool have_c16()
{
    return std::filesystem::exists(DEPACK_C16_BIN);
}

// The C unpacker compiled by bcc for the 8086, where int has 16 bits, on the
// corpus's archives of several sections that fit one 64 KiB segment (bcc's
// near pointers): vx_unpack on the last section, then vx_unpack_again on
// every section. (InPlace.MarginIsExactForEveryRoutine runs vx_unpack of this
// build over every section of the corpus that fits, in place.)
TEST(C16, UnpacksEverySectionWithBothEntries)
{
    if (!have_c16()) GTEST_SKIP() << "no bcc";
    const Bytes& code = binary(DEPACK_C16_BIN);
    int placed = 0;
    for (const CorpusArchive& entry : corpus()) {
        if (entry.sections.size() < 2) continue;
        uint32_t last = static_cast<uint32_t>(entry.sections.size() - 1);
        CallRun first = call_apart(Caller::C16, code, entry.archive, last,
                                   static_cast<uint32_t>(entry.sections[last].size()));
        if (!first.placed) continue;
        ASSERT_EQ(call_fault(Caller::C16, first, entry.sections[last]), "") << entry.name;
        for (uint32_t i = 0; i <= last; ++i) {
            const Bytes& expected = entry.sections[i];
            CallRun run = call_apart(Caller::C16, code, entry.archive, i, static_cast<uint32_t>(expected.size()), true);
            ASSERT_TRUE(run.placed);
            ++placed;
            ASSERT_EQ(call_fault(Caller::C16, run, expected), "") << entry.name << " section " << i << " again";
        }
    }
    EXPECT_GT(placed, 256);
}

// Where int has 16 bits the C code must still reach the verdict of its
// 32-bit build: every one-bit corruption of the golden archives, every
// section, gives the same result and bytes as vx_unpack natively.
TEST(C16, AgreesWithTheNativeBuildOnDamagedArchives)
{
    if (!have_c16()) GTEST_SKIP() << "no bcc";
    const Bytes& code = binary(DEPACK_C16_BIN);
    static vx_work work;
    static uint8_t out[65536];
    for (const GoldenArchive& golden : golden_archives()) {
        for (size_t at = 0; at < golden.bytes.size(); ++at) {
            Bytes damaged = golden.bytes;
            damaged[at] ^= static_cast<uint8_t>(1 << (at * 3 % 8));
            for (uint32_t i = 0; i < golden.sections.size(); ++i) {
                long size = vx_section_size(damaged.data(), damaged.size(), i);
                uint32_t room = size < 0 || size > 0x4000 ? 0x4000 : static_cast<uint32_t>(size);
                long native = vx_unpack(damaged.data(), damaged.size(), i, out, room, &work);
                CallRun run = call_apart(Caller::C16, code, damaged, i, room);
                SCOPED_TRACE(std::string(golden.name) + " byte " + std::to_string(at) + " section " +
                             std::to_string(i));
                ASSERT_EQ(run.failure, "");
                ASSERT_EQ(run.stray_writes, std::vector<std::string>{});
                ASSERT_EQ(static_cast<long>(static_cast<int32_t>(run.result)), native);
                if (native >= 0) {
                    ASSERT_EQ(Bytes(run.output.begin(), run.output.begin() + native), Bytes(out, out + native));
                }
            }
        }
    }
}

}  // namespace
