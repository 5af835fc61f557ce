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
    // Every token in two bytes: its bits above its kind (0 literal, 2 copy),
    // then the bytes it made: a, b, c, a copy of 3 in 7 bits, of 6 in 6.
    EXPECT_EQ(base64_bytes(section["tokens_base64"]),
              (std::vector<int>{2 << 2, 1, 2 << 2, 1, 3 << 2, 1, 7 << 2 | 2, 3, 6 << 2 | 2, 6}));
    EXPECT_EQ(section["whole"], true);
    EXPECT_EQ(section["shown"], 12);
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

// 1 KiB that decodes to 256 sections of 65535 bytes: a table whose one
// symbol has a code of no bits, so every stream is empty. The page holds
// whole sections up to 1 MiB, the smallest first, and samples the rest: it
// stays a few megabytes (not 90), and vtx needs tens of megabytes (not 1 GB).
std::string huge_archive() {
    std::string archive = "\x01";
    for (int i = 0; i < 10; ++i) archive += std::string("\xFF\x00", 2);
    archive += std::string("\x00\x06\x00", 3);
    for (int i = 0; i < 256; ++i) archive += std::string("\x04\x00\xFF\xFF", 4);
    return archive;
}

TEST(VtxReport, PageOfAHugeArchiveStaysBounded) {
    Sandbox box;
    box.write("huge.vtx", huge_archive());
    ASSERT_EQ(box.read("huge.vtx").size(), 1048u);
    RunOptions limits;
    // The address sanitizer needs far more address space than any limit.
#if !defined(__SANITIZE_ADDRESS__)
    limits.address_space_limit = 256L << 20;
#endif
    const RunResult result = run_vtx(box, {"report", "huge.vtx", "-o", "huge.html"}, limits);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string page = box.read("huge.html");
    EXPECT_LT(page.size(), 8u << 20);
    const nlohmann::json data = report_data(page);
    ASSERT_EQ(data["sections"].size(), 256u);
    std::size_t whole = 0;
    for (const nlohmann::json& section : data["sections"]) {
        EXPECT_EQ(section["size"], 65535);
        EXPECT_EQ(section["mix"]["literals"]["count"], 65535);
        if (section["whole"]) {
            ++whole;
            EXPECT_EQ(base64_bytes(section["bytes_base64"]).size(), 65535u);
            continue;
        }
        EXPECT_EQ(section["shown"], 256);
        EXPECT_EQ(base64_bytes(section["bytes_base64"]).size(), 256u);
        EXPECT_EQ(base64_bytes(section["tokens_base64"]).size(), 2u * 256);
        EXPECT_EQ(section["cell"], 16);  // 4096 cells of 16 bytes, the last of 15
        EXPECT_EQ(base64_bytes(section["map_base64"]).size(), 4096u);
    }
    EXPECT_EQ(whole, 16u);
}

}  // namespace
