// vtx report: the numbers the page is drawn from, checked on an archive whose
// every bit is known, and the page's promise to load nothing from elsewhere.
// tests/vtx/report_in_browser.sh renders it in a real browser.
#include <nlohmann/json.hpp>

#include "vtx_fixture.h"

namespace {

// The JSON object embedded in the page.
nlohmann::json report_data(const std::string& page) {
    const std::string open = "<script type=\"application/json\" id=\"vtx-data\">";
    const std::size_t start = page.find(open);
    if (start == std::string::npos) return {};
    const std::size_t from = start + open.size();
    return nlohmann::json::parse(page.substr(from, page.find("</script>", from) - from));
}

std::vector<int> base64_bytes(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<int> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<uint32_t>(digits.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<int>(bits >> count & 0xFF));
        }
    }
    return bytes;
}

TEST(VtxReport, HandMadeArchiveCostsEveryBitWhereItWasSpent) {
    Sandbox box;
    box.write("abc.vtx", hand_made_archive());
    const RunResult result = run_vtx(box, {"report", "abc.vtx", "-o", "abc.html"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const nlohmann::json data = report_data(box.read("abc.html"));
    ASSERT_EQ(data["sections"].size(), 1u);
    const nlohmann::json& section = data["sections"][0];
    EXPECT_EQ(section["size"], 12);
    EXPECT_EQ(section["stream_bytes"], 3);
    // a, b, c; a copy of 3 (code 111, source 0000); a copy of 6 (code 10, source 0000).
    EXPECT_EQ(section["mix"]["literals"], (nlohmann::json{{"count", 3}, {"bytes", 3}, {"bits", 7}}));
    EXPECT_EQ(section["mix"]["runs"], (nlohmann::json{{"count", 0}, {"bytes", 0}, {"bits", 0}}));
    EXPECT_EQ(section["mix"]["copies"], (nlohmann::json{{"count", 2}, {"bytes", 9}, {"bits", 13}}));
    // Sixteenths of a bit per byte, two bytes each: 2, 2, 3, then 7 bits over
    // three bytes (37.33 rounds to 37), then 6 bits over six bytes.
    const std::vector<int> costs = base64_bytes(section["cost_base64"]);
    std::vector<int> per_byte;
    for (std::size_t i = 0; i + 1 < costs.size(); i += 2) per_byte.push_back(costs[i] | costs[i + 1] << 8);
    EXPECT_EQ(per_byte, (std::vector<int>{32, 32, 48, 37, 37, 37, 16, 16, 16, 16, 16, 16}));
    // Token kinds per byte, 4 where a token starts: literal, literal, literal,
    // copy starting, copy, copy, copy starting, copy...
    EXPECT_EQ(base64_bytes(section["kind_base64"]), (std::vector<int>{4, 4, 4, 6, 2, 2, 6, 2, 2, 2, 2, 2}));
    EXPECT_EQ(base64_bytes(section["bytes_base64"]), (std::vector<int>{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c',
                                                                       'a', 'b', 'c'}));
    std::vector<int> lengths(321, 0);
    lengths['a'] = 2;
    lengths['b'] = 2;
    lengths['c'] = 3;
    lengths[257] = 3;
    lengths[260] = 2;
    EXPECT_EQ(data["code_lengths"].get<std::vector<int>>(), lengths);
    EXPECT_EQ(data["overhead"]["total"], 36);
}

TEST(VtxReport, PageLoadsNothingFromElsewhere) {
    Sandbox box;
    pack_examples(box, "ex.vtx", "ex.inc");
    ASSERT_EQ(run_vtx(box, {"report", "ex.vtx", "-i", "ex.inc", "-o", "ex.html"}).exit_code, 0);
    const std::string page = box.read("ex.html");
    for (const char* outside : {"http:", "https:", "src=", "<link", "@import", "url("}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    const nlohmann::json data = report_data(page);
    ASSERT_EQ(data["sections"].size(), 4u);
    EXPECT_EQ(data["sections"][2]["label"], "TITLE.PIC");
    EXPECT_EQ(base64_bytes(data["sections"][2]["bytes_base64"]).size(), 16000u);
}

TEST(VtxReport, LabelCannotEndTheDataEarly) {
    Sandbox box;
    box.write("abc.vtx", hand_made_archive());
    box.write("abc.inc", "</script><script>alert(1)   EQU   0  ; index of archive section\r\n"
                         "</script><script>alert(1)_LEN   EQU   12  ; length of file\r\n");
    ASSERT_EQ(run_vtx(box, {"report", "abc.vtx", "-i", "abc.inc", "-o", "abc.html"}).exit_code, 0);
    const std::string page = box.read("abc.html");
    EXPECT_EQ(page.find("</script><script>alert"), std::string::npos);
    EXPECT_EQ(report_data(page)["sections"][0]["label"], "</script><script>alert(1)");
}

// Names are bytes: a DOS code page's 0x9A in a file name, a Latin-1 0xE9 in
// the archive's name. The JSON of list and of the report stays UTF-8 and
// shows each such byte as \xNN and a backslash as \\; valid UTF-8 passes.
TEST(VtxReport, NamesThatAreNotUtf8AreShownEscaped) {
    Sandbox box;
    const std::string archive = "d\xE9mo\\1.vtx";
    box.write("m\x9Asik.mod", "music");
    box.write("gr\xC3\xBCn.pal", "palette");
    ASSERT_EQ(run_vortanix(box, {"m\x9Asik.mod", "gr\xC3\xBCn.pal", "-o" + archive, "-ia.inc"}).exit_code, 0);

    const RunResult listed = run_vtx(box, {"list", archive, "-i", "a.inc", "--json"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const nlohmann::json listing = nlohmann::json::parse(listed.out);
    EXPECT_EQ(listing["archive"], "d\\xE9mo\\\\1.vtx");
    EXPECT_EQ(listing["sections"][0]["label"], "M\\x9ASIK.MOD");
    EXPECT_EQ(listing["sections"][1]["label"], "GR\xC3\xBCN.PAL");

    const RunResult reported = run_vtx(box, {"report", archive, "-i", "a.inc", "-o", "r.html"});
    ASSERT_EQ(reported.exit_code, 0) << reported.err;
    const std::string page = box.read("r.html");
    // Throws on a byte that is not UTF-8.
    EXPECT_NO_THROW((void)nlohmann::json(page).dump());
    EXPECT_NE(page.find("<title>vtx report: d\\xE9mo\\\\1.vtx</title>"), std::string::npos);
    const nlohmann::json data = report_data(page);
    EXPECT_EQ(data["archive"], "d\\xE9mo\\\\1.vtx");
    EXPECT_EQ(data["sections"][0]["label"], "M\\x9ASIK.MOD");
    EXPECT_EQ(data["sections"][1]["label"], "GR\xC3\xBCN.PAL");
}

}  // namespace
