// vtx list: the table, the shared bytes and the totals, as text and as JSON.
#include <nlohmann/json.hpp>

#include "archive_view.h"
#include "vtx_fixture.h"

namespace {

TEST(VtxList, HandMadeArchiveShowsEveryFieldItsBytesHold) {
    Sandbox box;
    box.write("abc.vtx", hand_made_archive());
    const RunResult result = run_vtx(box, {"list", "abc.vtx"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "index  label               size   stream bits/byte    ratio\n"
              "    0  -                     12        3     2.000   75.00%\n"
              "shared: table 29, pad 1, header word 2, directory 4 = 36 bytes\n"
              "total: 12 bytes in 1 section, archive 39 bytes, 26.000 bits/byte, ratio -225.00%\n");
}

TEST(VtxList, JsonGivesTheSameNumbers) {
    Sandbox box;
    box.write("abc.vtx", hand_made_archive());
    const RunResult result = run_vtx(box, {"list", "abc.vtx", "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const nlohmann::json listing = nlohmann::json::parse(result.out);
    EXPECT_EQ(listing["archive_bytes"], 39);
    EXPECT_EQ(listing["header_word_value"], 0x16);
    EXPECT_EQ(listing["overhead"]["table"], 29);
    EXPECT_EQ(listing["overhead"]["pad"], 1);
    EXPECT_EQ(listing["overhead"]["total"], 36);
    ASSERT_EQ(listing["sections"].size(), 1u);
    EXPECT_EQ(listing["sections"][0]["size"], 12);
    EXPECT_EQ(listing["sections"][0]["stream_offset"], 36);
    EXPECT_EQ(listing["sections"][0]["stream_bytes"], 3);
    EXPECT_DOUBLE_EQ(listing["sections"][0]["bits_per_byte"], 2.0);
    EXPECT_EQ(listing["total"]["size"], 12);
}

TEST(VtxList, LabelsComeFromTheIncludeFile) {
    Sandbox box;
    pack_examples(box, "ex.vtx", "ex.inc");
    const RunResult result = run_vtx(box, {"list", "ex.vtx", "-i", "ex.inc", "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const nlohmann::json listing = nlohmann::json::parse(result.out);
    ASSERT_EQ(listing["sections"].size(), 4u);
    const std::vector<std::string> labels{"FONT8X8.FNT", "GAME.PAL", "TITLE.PIC", "INTRO.TXT"};
    std::size_t streams = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(listing["sections"][i]["label"], labels[i]);
        EXPECT_EQ(listing["sections"][i]["size"], example_bytes(example_names[i]).size());
        streams += listing["sections"][i]["stream_bytes"].get<std::size_t>();
    }
    // Every byte of the archive is either shared or in a stream.
    EXPECT_EQ(listing["overhead"]["total"].get<std::size_t>() + streams, box.read("ex.vtx").size());
}

TEST(VtxList, MergedArchiveListsTheFilesInsideItsSection) {
    Sandbox box;
    pack_examples(box, "m.vtx", "m.inc", true);
    const RunResult result = run_vtx(box, {"list", "m.vtx", "-i", "m.inc"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("    0  (merged)           19963"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("         GAME.PAL           768  at offset 2048\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("         INTRO.TXT         1147  at offset 18816\n"), std::string::npos) << result.out;
}

// The first line vtx test writes for one archive: its diagnosis, or "" when
// it passes. The second line, the count of failed archives, is test's own.
std::string diagnosis_of_test(const Sandbox& box, const std::string& name) {
    const RunResult tested = run_vtx(box, {"test", name});
    return tested.exit_code == 0 ? "" : tested.err.substr(0, tested.err.find('\n') + 1);
}

// The examples' archive cut at every kind of place and with a bit flipped in
// each of its parts: list refuses exactly what test refuses, with the same
// message, and prints nothing then; what test passes, list lists.
TEST(VtxList, DamagedArchiveGetsTheDiagnosisOfTest) {
    Sandbox box;
    pack_examples(box, "ex.vtx", "ex.inc");
    const std::string archive = box.read("ex.vtx");
    std::vector<std::string> damaged;
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, std::size_t{60}, archive.size() / 2, archive.size() - 2,
                            archive.size() - 1}) {
        damaged.push_back(archive.substr(0, cut));
    }
    for (std::size_t at = 0; at < archive.size(); at += archive.size() / 24) {
        std::string flipped = archive;
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
        damaged.push_back(flipped);
    }
    damaged.push_back(archive + '\0');
    int refused = 0;
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("variant " + std::to_string(i));
        box.write("bad.vtx", damaged[i]);
        const std::string expected = diagnosis_of_test(box, "bad.vtx");
        const RunResult listed = run_vtx(box, {"list", "bad.vtx"});
        if (expected.empty()) {
            EXPECT_EQ(listed.exit_code, 0) << listed.err;
            continue;
        }
        ++refused;
        EXPECT_EQ(listed.exit_code, 1);
        EXPECT_EQ(listed.out, "");
        EXPECT_EQ(listed.err, expected);
    }
    // Every cut and the extra byte at least; most flips too.
    EXPECT_GE(refused, 7);
}

// The packer puts the streams back to back from the end of the directory to
// the end of the archive; a byte anywhere else fails test and list.
TEST(VtxList, BytesOutsideTheStreamsFailTestAndList) {
    Sandbox box;
    box.write("a.bin", std::string(100, 'a') + "xyz");
    box.write("b.bin", "hello, hello, hello");
    ASSERT_EQ(run_vortanix(box, {"a.bin", "b.bin", "-o2.vtx"}).exit_code, 0);
    const std::string archive = box.read("2.vtx");
    ArchiveLayout layout;
    ASSERT_EQ(engine_read_layout(reinterpret_cast<const uint8_t*>(archive.data()), archive.size(), layout), 2);
    // A byte put in at `at', with the directory's offsets past it moved on.
    auto with_byte_at = [&](std::size_t at) {
        std::string bytes = archive;
        bytes.insert(at, 1, '\x5A');
        for (std::size_t i = 0; i < layout.sections.size(); ++i) {
            if (layout.sections[i].stream_start < at) continue;
            const std::size_t word = layout.directory_offset + 4 * i;
            const unsigned offset = (static_cast<uint8_t>(bytes[word]) << 8 | static_cast<uint8_t>(bytes[word + 1])) + 1;
            bytes[word] = static_cast<char>(offset >> 8);
            bytes[word + 1] = static_cast<char>(offset & 0xFF);
        }
        return bytes;
    };
    struct Case {
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {archive + "\x1A", "vtx: `x.vtx': 1 byte after the last stream, which no packer writes\n"},
        {archive + std::string(300, '\0'), "vtx: `x.vtx': 300 bytes after the last stream, which no packer writes\n"},
        {with_byte_at(layout.sections[1].stream_start),
         "vtx: `x.vtx': 1 byte between the stream of section 0 and that of section 1, which no packer writes\n"},
    };
    for (const Case& c : cases) {
        box.write("x.vtx", c.bytes);
        const RunResult tested = run_vtx(box, {"test", "x.vtx"});
        EXPECT_EQ(tested.exit_code, 1);
        EXPECT_EQ(tested.err, c.message + "vtx: 1 of 1 archive failed the test\n");
        const RunResult listed = run_vtx(box, {"list", "x.vtx"});
        EXPECT_EQ(listed.exit_code, 1);
        EXPECT_EQ(listed.err, c.message);
    }
    // The archive as written passes both.
    EXPECT_EQ(run_vtx(box, {"test", "2.vtx"}).exit_code, 0);
    EXPECT_EQ(run_vtx(box, {"list", "2.vtx"}).exit_code, 0);
}

}  // namespace
