// vtx list: the table, the shared bytes and the totals, as text and as JSON.
#include <nlohmann/json.hpp>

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

}  // namespace
