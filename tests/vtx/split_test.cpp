// vtx pack --split end to end: every file of a set comes back through the
// include file, the manifest and the C unpacker; the format's limits hold
// for every archive; each option does what it says; hostile names get valid,
// distinct labels; the include file assembles and compiles; and every error
// leaves the folder as it was.
#include "vtx_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string_view>

#include "split_cost.h"
#include "vx_margin.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Reading a line of the include file or of the summary from left to right;
// each step says whether the text went on as expected.
struct Scan {
    // A view only: the string it looks into must outlive the Scan, and every step reads from
    // position at onward.
    std::string_view text;
    size_t at = 0;

    // On failure at stays where it was; on success it moves just past the word, so the next step
    // continues after it.
    bool skip_to(std::string_view word) {
        const size_t found = text.find(word, at);
        if (found == std::string_view::npos) return false;
        at = found + word.size();
        return true;
    }
    // Matches w only at the current position, with no skipping, and leaves at unchanged on a
    // mismatch.
    bool word(std::string_view w) {
        if (text.substr(at, w.size()) != w) return false;
        at += w.size();
        return true;
    }
    // Counts only spaces, not tabs, and fails when there are none.
    bool blanks() {  // one or more
        const size_t start = at;
        while (at < text.size() && text[at] == ' ') ++at;
        return at > start;
    }
    // Takes the longest stretch of characters that belongs accepts, possibly empty, and returns
    // it.
    std::string run(bool (*belongs)(unsigned char)) {
        const size_t start = at;
        while (at < text.size() && belongs(static_cast<unsigned char>(text[at]))) ++at;
        return std::string(text.substr(start, at - start));
    }
    // Digits only, with no sign; std::stoul throws std::out_of_range on a number too big for
    // unsigned long.
    bool number(size_t& value) {
        const std::string digits = run([](unsigned char c) { return std::isdigit(c) != 0; });
        if (digits.empty()) return false;
        value = std::stoul(digits);
        return true;
    }
    bool ended() const { return at == text.size(); }
};

// A small asset folder: the examples, pieces and fades of them, and text.
Files asset_files() {
    // The test case compares the manifest's files with this list by index, so the order of the
    // pushes below is the order of the command line.
    Files files;
    for (const std::string& name : example_names) files.push_back({name, example_bytes(name)});
    const std::string picture = example_bytes("title.pic"), palette = example_bytes("game.pal");
    const std::string text = example_bytes("intro.txt");
    // Four 1500-byte pieces of title.pic, starting at 1000, 3500, 6000 and 8500.
    for (int i = 0; i < 4; ++i) files.push_back({"spr" + std::to_string(i) + ".spr", picture.substr(1000 + 2500 * i, 1500)});
    for (int i = 1; i < 4; ++i) {
        std::string fade = palette;
        // Scales each palette byte by i/4 in integer arithmetic; with i = 3, 255 becomes 255 * 3 /
        // 4 = 191.
        for (char& c : fade) c = static_cast<char>(static_cast<unsigned char>(c) * i / 4);
        files.push_back({"fade" + std::to_string(i) + ".pal", fade});
    }
    // Three 500-byte pieces of intro.txt starting 200 bytes apart, so neighbours share 300 bytes.
    for (int i = 0; i < 3; ++i) files.push_back({"msg" + std::to_string(i) + ".txt", text.substr(200 * i, 500)});
    return files;
}

std::string random_bytes(size_t n, uint32_t seed) {
    // The fixed seed gives the same bytes on every run; each rng() value is cut to its low byte.
    std::mt19937 rng(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

std::vector<std::string> write_files(const Sandbox& box, const Files& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        box.write(name, bytes);
        names.push_back(name);
    }
    return names;
}

// In -oSET#.VTX the test expects # to become the archive number (SET0.VTX, SET1.VTX, ...); extra
// goes after the outputs, and every call writes the files again, so a second call in the same
// sandbox overwrites the set.
RunResult pack_split(const Sandbox& box, const Files& files, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"pack", "--split"};
    for (const std::string& name : write_files(box, files)) args.push_back(name);
    args.insert(args.end(), {"-oSET#.VTX", "-iSET.INC", "--manifest", "SET.JSON"});
    args.insert(args.end(), extra.begin(), extra.end());
    return run_vtx(box, args);
}

nlohmann::json manifest(const Sandbox& box) {
    return nlohmann::json::parse(box.read("SET.JSON"));
}

size_t total_bytes(const nlohmann::json& set) {
    size_t total = 0;
    for (const auto& archive : set["archives"]) total += archive["bytes"].get<size_t>();
    return total;
}

// Every file restored by vtx extract from `from' (the include file or the
// manifest) equals its original.
void expect_round_trip(const Sandbox& box, const Files& files, const std::string& from) {
    // The static counter gives every call in the process its own folder (back1, back2, ...), so
    // restoring from the include file and then from the manifest in one sandbox never reads the
    // other's files.
    static int round = 0;
    const std::string dir = "back" + std::to_string(++round);
    const RunResult extracted = run_vtx(box, {"extract", "--set", from, "-d", dir});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    for (const auto& [name, bytes] : files) EXPECT_EQ(box.read(dir + "/" + name), bytes) << name;
}

// LABEL EQU n ; comment -- of every equate line of an assembler include.
std::vector<std::string> labels_of(const std::string& include) {
    std::vector<std::string> labels;
    std::istringstream in(include);
    for (std::string line; std::getline(in, line);) {
        // Skips empty lines, ";" comment lines and lines starting with "\r", the blank lines of a
        // CRLF file; the label is everything up to the first space or tab.
        if (line.empty() || line[0] == ';' || line[0] == '\r') continue;
        labels.push_back(line.substr(0, line.find_first_of(" \t")));
    }
    return labels;
}

// ---- each option's effect, and a round trip each time ----

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    // What the option must have done, judged from the manifest and the output.
    std::function<void(const nlohmann::json&, const RunResult&, const Sandbox&)> check;
};

void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

class SplitOption : public testing::TestWithParam<OptionCase> {};

// Checks that archives are named SET0.VTX upward in manifest order, that each file on disk has the
// size the manifest gives, and that vtx test accepts it, before the case's own check and both
// round trips.
TEST_P(SplitOption, TakesEffectAndEveryFileComesBack) {
    const OptionCase& c = GetParam();
    Sandbox box;
    const Files files = asset_files();
    const RunResult packed = pack_split(box, files, c.args);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    const nlohmann::json set = manifest(box);
    ASSERT_EQ(set["files"].size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(set["files"][i]["file"], files[i].first);
    for (size_t a = 0; a < set["archives"].size(); ++a) {
        const std::string name = "SET" + std::to_string(a) + ".VTX";
        EXPECT_EQ(set["archives"][a]["name"], name);
        EXPECT_EQ(box.read(name).size(), set["archives"][a]["bytes"].get<size_t>());
        EXPECT_EQ(run_vtx(box, {"test", name}).exit_code, 0) << name;
    }
    c.check(set, packed, box);
    expect_round_trip(box, files, "SET.INC");
    expect_round_trip(box, files, "SET.JSON");
}

// The summary's first two figures: total bytes and bytes of one archive per file.
std::pair<size_t, size_t> summary_totals(const std::string& out) {
    // EXPECT rather than ASSERT: when the summary does not match, the values not yet read stay 0
    // and the caller's comparisons fail as well.
    Scan scan{out};
    size_t total = 0, alone = 0;
    EXPECT_TRUE(scan.skip_to("archives of ") && scan.number(total) && scan.word(" bytes in all") &&
                scan.skip_to("per file (") && scan.number(alone) && scan.word(" bytes"))
        << out;
    return {total, alone};
}

const OptionCase option_cases[] = {
    {"Default", {},
     [](const nlohmann::json& set, const RunResult& run, const Sandbox&) {
         // The split must beat one archive per file, use fewer archives than there are files, and
         // merge at least one archive.
         const auto [total, alone] = summary_totals(run.out);
         EXPECT_EQ(total, total_bytes(set));
         EXPECT_LT(total, alone);
         EXPECT_LT(set["archives"].size(), set["files"].size());
         EXPECT_TRUE(std::any_of(set["archives"].begin(), set["archives"].end(),
                                 [](const nlohmann::json& a) { return a["merged"].get<bool>(); }));
         EXPECT_NE(run.out.find("against one archive per kind"), std::string::npos);
     }},
    {"MergeNever", {"--merge", "never"},
     [](const nlohmann::json& set, const RunResult& run, const Sandbox&) {
         for (const auto& a : set["archives"]) EXPECT_FALSE(a["merged"].get<bool>());
         // With merging off, every file starts at offset 0 of its section.
         for (const auto& f : set["files"]) EXPECT_EQ(f["offset"], 0);
         const auto [total, alone] = summary_totals(run.out);
         EXPECT_LT(total, alone);
     }},
    {"MaxArchives", {"--max-archives", "2"},
     [](const nlohmann::json& set, const RunResult&, const Sandbox&) { EXPECT_LE(set["archives"].size(), 2u); }},
    {"MaxArchiveBytes", {"--max-archive-bytes", "2500"},
     [](const nlohmann::json& set, const RunResult&, const Sandbox&) {
         for (const auto& a : set["archives"]) EXPECT_LE(a["bytes"].get<size_t>(), 2500u);
     }},
    {"Together", {"--together", "font8x8.fnt,msg2.txt", "--together", "game.pal,spr3.spr"},
     [](const nlohmann::json& set, const RunResult&, const Sandbox&) {
         // Looks a file up by name in the manifest and gives its archive index, or -1 when the
         // name is absent.
         auto archive_of = [&](const std::string& name) {
             for (const auto& f : set["files"])
                 if (f["file"] == name) return f["archive"].get<int>();
             return -1;
         };
         EXPECT_EQ(archive_of("font8x8.fnt"), archive_of("msg2.txt"));
         EXPECT_EQ(archive_of("game.pal"), archive_of("spr3.spr"));
     }},
    {"Quiet", {"-q"}, [](const nlohmann::json&, const RunResult& run, const Sandbox&) { EXPECT_EQ(run.out, ""); }},
    {"PrefixAndGaps", {"--prefix", "GFX_", "--unpacker", "unpack16f"},
     [](const nlohmann::json& set, const RunResult&, const Sandbox& box) {
         const std::string include = box.read("SET.INC");
         for (const std::string& label : labels_of(include)) EXPECT_EQ(label.rfind("GFX_", 0), 0u) << label;
         // Each file's _GAP is its section's margin for an unpacker that reads the byte again.
         const std::string archive = box.read("SET" + std::to_string(set["files"][2]["archive"].get<int>()) + ".VTX");
         const auto margin = vx_inplace_margin(reinterpret_cast<const uint8_t*>(archive.data()), archive.size(),
                                               set["files"][2]["section"].get<unsigned>(), -1);
         ASSERT_TRUE(margin.has_value());
         Scan scan{include};
         size_t gap = 0;
         ASSERT_TRUE(scan.skip_to("GFX_TITLE.PIC_GAP") && scan.blanks() && scan.word("EQU") && scan.blanks() &&
                     scan.number(gap))
             << include;
         EXPECT_EQ(gap, margin->gap);
     }},
};

INSTANTIATE_TEST_SUITE_P(Options, SplitOption, testing::ValuesIn(option_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitSearch, ThoroughAndBestNeverLargerAndThreadsChangeNoByte) {
    const Files files = asset_files();
    std::map<std::string, size_t> totals;
    std::map<std::string, std::string> archives;
    // fast and fast2 differ only in thread count, and every run gets a fresh sandbox.
    for (const auto& [name, extra] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"fast", {"--threads", "1"}}, {"fast2", {"--threads", "2"}}, {"thorough", {"--effort", "thorough"}},
             {"best", {"--best"}}}) {
        Sandbox box;
        const RunResult packed = pack_split(box, files, extra);
        ASSERT_EQ(packed.exit_code, 0) << name << packed.err;
        // Held in a variable: a range-for over a part of a temporary would
        // walk freed memory.
        const auto listed = manifest(box);
        totals[name] = total_bytes(listed);
        // Each run's archives, in manifest order, and its include file are concatenated, so one
        // comparison covers every output byte.
        for (const auto& a : listed["archives"]) archives[name] += box.read(a["name"]);
        archives[name] += box.read("SET.INC");
    }
    EXPECT_EQ(archives["fast"], archives["fast2"]);
    EXPECT_LE(totals["thorough"], totals["fast"]);
    // Best must be strictly smaller than fast, while thorough only has to be no larger.
    EXPECT_LT(totals["best"], totals["fast"]);
}

// The search skips any group whose price floor rules it out, so a floor above
// the real price would change the grouping; one far below it saves nothing.
TEST(SplitCost, FloorNeverExceedsThePriceAndMeetsItOnAnEvenCode) {
    // With the fixed seed every run draws the same tallies; tally fills the first symbols counts
    // with values in [0, top), or with zeros when top is 0.
    std::mt19937 rng(7);
    auto tally = [&](int32_t symbols, int32_t top, int32_t files) {
        GroupTally t;
        for (int32_t s = 0; s < symbols; ++s) t.counts[s] = top == 0 ? 0 : static_cast<int32_t>(rng() % top);
        t.field_bits = 1234;
        t.files = files;
        return t;
    };
    // One symbol, two symbols, the full alphabet with small and with very large counts, and a
    // partial alphabet.
    std::vector<GroupTally> cases = {tally(1, 5, 1), tally(2, 3, 2), tally(SYMBOL_COUNT, 40, 3),
                                     tally(SYMBOL_COUNT, 200000, 7), tally(30, 9, 1)};
    GroupTally skewed;
    // Counts 1, 2, 4, ..., 32768 for symbols 0 to 15, then 1, 2, 4, 8 again; field_bits stays at
    // its default here.
    for (int32_t s = 0; s < 20; ++s) skewed.counts[s] = 1 << (s % 16);
    skewed.files = 4;
    cases.push_back(skewed);
    for (const GroupTally& t : cases) {
        const GroupPrice price = price_bits(t), floor = price_floor(t);
        EXPECT_LE(floor.separate, price.separate);
        EXPECT_LE(floor.merged, price.merged);
    }
    GroupTally even;
    // 256 equal counts give every symbol an 8-bit code, the case where the floor must come within
    // one bit of the merged price.
    for (int32_t s = 0; s < 256; ++s) even.counts[s] = 1000;
    even.files = 2;
    const GroupPrice price = price_bits(even), floor = price_floor(even);
    EXPECT_LE(price.merged - floor.merged, 1);
}

// ---- the format's limits ----

TEST(SplitLimits, MoreThan256FilesAndStreamsPast64KiBTakeMoreArchives) {
    Files many;
    // 300 tiny files, more than the 256 sections an archive may hold according to the check below.
    for (int i = 0; i < 300; ++i) many.push_back({"f" + std::to_string(i) + ".dat", "entry " + std::to_string(i * 7919)});
    Files noisy;
    // Five random 30000-byte files hardly compress, so their 150000 bytes cannot fit in one stream
    // of at most 64 KiB.
    for (uint32_t i = 0; i < 5; ++i) noisy.push_back({"n" + std::to_string(i) + ".raw", random_bytes(30000, i)});
    for (const Files* files : {&many, &noisy}) {
        Sandbox box;
        const RunResult packed = pack_split(box, *files, {"--merge", "never"});
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        const nlohmann::json set = manifest(box);
        EXPECT_GT(set["archives"].size(), 1u);
        for (const auto& a : set["archives"]) {
            EXPECT_LE(a["sections"].get<int>(), 256);
            EXPECT_EQ(run_vtx(box, {"test", a["name"].get<std::string>()}).exit_code, 0);
        }
        expect_round_trip(box, *files, "SET.INC");
    }
}

// ---- errors: exit 1, one clear line, nothing written ----

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // after "pack", with a.bin and b.bin in the folder
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class SplitError : public testing::TestWithParam<ErrorCase> {};

TEST_P(SplitError, LeavesTheFolderAsItWas) {
    const ErrorCase& c = GetParam();
    Sandbox box;
    box.write("a.bin", random_bytes(3000, 1));
    box.write("b.bin", random_bytes(3000, 2));
    // big.bin is 65536 bytes, one past what a file may hold, for FileTooLong; OLD0.VTX must
    // survive every error untouched.
    box.write("big.bin", std::string(65536, 'x'));
    box.write("OLD0.VTX", "keep me");
    const std::vector<std::string> before = box.files();
    std::vector<std::string> args{"pack"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = run_vtx(box, args);
    EXPECT_EQ(result.exit_code, 1);
    // The message may appear anywhere in standard error.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(box.files(), before);
    EXPECT_EQ(box.read("OLD0.VTX"), "keep me");
}

// In ManifestOverArchive, S0.VTX is the name the first archive of S#.VTX would get; in
// TooFewArchives and FileOverMaxBytes, 3000 random bytes pack to more than 3000, so a 4000-byte
// cap needs two archives and a 3000-byte cap fits neither.
const ErrorCase error_cases[] = {
    {"NoNumberInPattern", {"--split", "a.bin", "-oOLD.VTX", "-is.inc"}, "exactly one #"},
    {"NoInclude", {"--split", "a.bin", "-oOLD#.VTX"}, "needs -i"},
    {"FileTooLong", {"--split", "a.bin", "big.bin", "-oS#.VTX", "-is.inc"}, "`big.bin' is too long"},
    {"IncludeOverInput", {"--split", "a.bin", "b.bin", "-oS#.VTX", "-ib.bin"}, "would overwrite input `b.bin'"},
    {"ManifestOverArchive", {"--split", "a.bin", "-oS#.VTX", "-is.inc", "--manifest", "S0.VTX"}, "would overwrite output `S0.VTX'"},
    {"TogetherUnknown", {"--split", "a.bin", "-oS#.VTX", "-is.inc", "--together", "a.bin,c.bin"}, "`c.bin'"},
    {"TooFewArchives", {"--split", "a.bin", "b.bin", "-oS#.VTX", "-is.inc", "--max-archives", "1",
                        "--max-archive-bytes", "4000"}, "--max-archives allows 1"},
    {"FileOverMaxBytes", {"--split", "a.bin", "-oS#.VTX", "-is.inc", "--max-archive-bytes", "3000"},
     "`a.bin' alone packs to"},
    {"SplitOptionAlone", {"a.bin", "-oS.VTX", "--manifest", "m.json"}, "--manifest goes with --split only"},
    {"OneMergeFlag", {"--split", "-m", "a.bin", "-oS#.VTX", "-is.inc"}, "-m goes without --split"},
};

INSTANTIATE_TEST_SUITE_P(Errors, SplitError, testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- names ----

TEST(SplitNames, HostileAndCollidingNamesGetDistinctLabelsAndComeBackExactly) {
    // a-b and a_b, and x next to x_len and X_ARC, are names whose labels could collide with each
    // other or with the labels derived from x; the list also has a leading digit, spaces and
    // ";EQU" inside a name, valid UTF-8 and bytes that are not UTF-8.
    const Files files{{"a-b.bin", "one"},        {"a_b.bin", "two"},          {"x", "three"},
                      {"x_len", "four"},         {"X_ARC", "five"},           {"ax", "six"},
                      {"sp ace;EQU 5.dat", "seven"}, {"caf\xc3\xa9.txt", "eight"}, {"\xff\xfe*.bin", "nine"},
                      {"1st.bin", "ten"}};
    Sandbox box;
    // All four languages share one sandbox, and each pack overwrites the set and include file of
    // the one before.
    for (const char* language : {"nasm", "fasm", "tasm", "c"}) {
        const RunResult packed = pack_split(box, files, {"--for", language, "-q"});
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        const std::string include = box.read("SET.INC");
        std::set<std::string> seen;
        const bool c = std::string(language) == "c";
        std::istringstream in(include);
        for (std::string line; std::getline(in, line);) {
            Scan scan{line};
            // In C only #define lines hold labels; in assembler a line counts only when its first
            // word is followed by blanks and then "EQU " or "= ", which leaves out comments.
            if (c && !scan.word("#define ")) continue;
            std::string label = scan.run([](unsigned char ch) { return ch > ' '; });
            if (label.empty() || !scan.blanks()) continue;
            if (!c && !scan.word("EQU ") && !scan.word("= ")) continue;
            // Labels are upper-cased before the uniqueness check, so two labels that differ only
            // in case count as a collision.
            std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::toupper(c); });
            EXPECT_TRUE(seen.insert(label).second) << language << ": " << label;
        }
        // Four labels for each file plus four more, and every one of them distinct.
        EXPECT_EQ(seen.size(), 4 + files.size() * 4) << include;
        expect_round_trip(box, files, "SET.INC");
    }
    // The manifest carries the name that is not UTF-8 byte for byte.
    EXPECT_NE(box.read("SET.JSON").find(R"("\udcff\udcfe*.bin")"), std::string::npos);
    EXPECT_NE(box.read("SET.JSON").find("\"caf\xc3\xa9.txt\""), std::string::npos);
    expect_round_trip(box, files, "SET.JSON");
}

// ---- vtx list and extract of one archive of the set ----

TEST(SplitList, AnyArchiveOfTheSetShowsItsFiles) {
    Sandbox box;
    const Files files = asset_files();
    ASSERT_EQ(pack_split(box, files, {"-q"}).exit_code, 0);
    const nlohmann::json set = manifest(box);
    for (size_t a = 0; a < set["archives"].size(); ++a) {
        // Each archive's listing, read through the shared include file, must name exactly the
        // files the manifest places in that archive and no other.
        const RunResult listed = run_vtx(box, {"list", "SET" + std::to_string(a) + ".VTX", "-i", "SET.INC"});
        ASSERT_EQ(listed.exit_code, 0) << listed.err;
        for (const auto& f : set["files"]) {
            const bool here = f["archive"].get<size_t>() == a;
            EXPECT_EQ(listed.out.find(f["file"].get<std::string>()) != std::string::npos, here) << listed.out;
        }
    }
}

}  // namespace

// ---- the include file in each language ----

namespace {

// The label of every file, in order, from an include file: the equate whose
// comment says "section of file".
std::vector<std::string> file_labels(const std::string& include, bool c) {
    std::vector<std::string> labels;
    std::istringstream in(include);
    for (std::string line; std::getline(in, line);) {
        // Lines keep their file order, so labels[i] is later matched against the manifest's
        // files[i].
        if (line.find("section of file") == std::string::npos) continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        // In C the first word is "#define" and the label is the second.
        if (c) words >> word;
        labels.push_back(word);
    }
    return labels;
}

// Reads the 16-bit little-endian word at at; the caller keeps at + 1 within bytes.
uint32_t little_word(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

// The configured path is empty when the tool is not available.
bool have(const char* program) {
    return program[0] != '\0';
}

}  // namespace

TEST(SplitInclude, NasmAndFasmAssembleItWithTheManifestsNumbers) {
    Sandbox box;
    const Files files = asset_files();
    // NASM_EXE and FASM_EXE come with the include directive each assembler takes; an assembler
    // that is absent is skipped.
    for (const auto& [language, program, directive] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"nasm", NASM_EXE, "%include \"SET.INC\""},
                                                                        {"fasm", FASM_EXE, "include 'SET.INC'"}}) {
        if (!have(program.c_str())) continue;
        ASSERT_EQ(pack_split(box, files, {"--for", language, "-q"}).exit_code, 0);
        const nlohmann::json set = manifest(box);
        const std::vector<std::string> labels = file_labels(box.read("SET.INC"), false);
        ASSERT_EQ(labels.size(), files.size());
        std::string source = directive + "\n";
        for (const std::string& label : labels)
            source += "dw " + label + "_ARC, " + label + ", " + label + "_OFS, " + label + "_LEN\n";
        box.write("use.asm", source);
        const RunResult assembled = run_program(program, box, language == "nasm"
                                                                  ? std::vector<std::string>{"-f", "bin", "-o", "use.bin", "use.asm"}
                                                                  : std::vector<std::string>{"use.asm", "use.bin"});
        ASSERT_EQ(assembled.exit_code, 0) << language << assembled.out << assembled.err;
        const std::string words = box.read("use.bin");
        ASSERT_EQ(words.size(), files.size() * 8);
        for (size_t i = 0; i < files.size(); ++i) {
            const nlohmann::json& f = set["files"][i];
            EXPECT_EQ(little_word(words, 8 * i), f["archive"].get<uint32_t>()) << language << i;
            EXPECT_EQ(little_word(words, 8 * i + 2), f["section"].get<uint32_t>()) << language << i;
            EXPECT_EQ(little_word(words, 8 * i + 4), f["offset"].get<uint32_t>()) << language << i;
            EXPECT_EQ(little_word(words, 8 * i + 6), f["length"].get<uint32_t>()) << language << i;
        }
    }
}

// TASM is not available here: every line must be a comment, blank, or
// LABEL EQU number ; comment with a label TASM takes.
TEST(SplitInclude, TasmLinesHaveTasmSyntax) {
    Sandbox box;
    // Names with "-", "@" and "$", the register name dx, the directive end, and a leading digit,
    // each of which a valid TASM label must avoid or rewrite.
    const Files files{{"a-b.pic", "x"}, {"w.dat", "y"}, {"@z$.c", "z"}, {"dx", "d"}, {"end", "e"}, {"9.bin", "n"}};
    ASSERT_EQ(pack_split(box, files, {"--for", "tasm", "-q"}).exit_code, 0);
    const std::set<std::string> reserved{"DX", "END"};
    std::istringstream in(box.read("SET.INC"));
    size_t equates = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == "\r" || line[0] == ';') continue;
        Scan scan{line};
        // The characters a TASM label may hold: letters, digits and _ ? @ $.
        const std::string label = scan.run([](unsigned char c) { return std::isalnum(c) || std::strchr("_?@$", c); });
        size_t value = 0;
        // The steps chain with &&, so each runs only after the one before it has matched: a label
        // not starting with a digit, blanks, EQU, blanks, a number, blanks, then "; ".
        ASSERT_TRUE(!label.empty() && !std::isdigit(static_cast<unsigned char>(label[0])) && scan.blanks() &&
                    scan.word("EQU") && scan.blanks() && scan.number(value) && scan.blanks() && scan.word("; "))
            << line;
        scan.run([](unsigned char c) { return c != '\r' && c != '\n'; });
        // After the comment the line must end with exactly "\r", so every line of the file is
        // CRLF.
        ASSERT_TRUE(scan.word("\r") && scan.ended()) << line;
        EXPECT_EQ(reserved.count(label), 0u) << line;
        ++equates;
    }
    // Four equates for each archive plus four for each file.
    EXPECT_EQ(equates, 4 * manifest(box)["archives"].size() + 4 * files.size());
}

// The C header compiles as C89 (twice included), and the C unpacker, told
// only the header's numbers, gets every file back.
TEST(SplitInclude, CUnpackerFindsEveryFileThroughTheHeader) {
    if (!have(C_COMPILER)) GTEST_SKIP() << "no C compiler";
    Sandbox box;
    const Files files = asset_files();
    ASSERT_EQ(pack_split(box, files, {"--for", "c", "-q"}).exit_code, 0);
    // The header is copied to SET.H so the C program can include it by that name, and file_labels
    // reads the second word of each #define.
    box.write("SET.H", box.read("SET.INC"));
    const std::vector<std::string> labels = file_labels(box.read("SET.H"), true);
    ASSERT_EQ(labels.size(), files.size());
    std::string rows;
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string& l = labels[i];
        // Each row holds archive, section, offset, length and the name out<i> under which that
        // file is written back.
        rows += "    {" + l + "_ARC, " + l + ", " + l + "_OFS, " + l + "_LEN, \"out" + std::to_string(i) + "\"},\n";
    }
    // The program reads SET<archive>.VTX into a 1 MiB buffer, unpacks the section into 64 KiB,
    // returns 2 when the result is shorter than offset + length, and writes out only that file's
    // slice; including SET.H twice checks that a second inclusion is harmless.
    box.write("use.c",
              "#include <stdio.h>\n#include \"vx_unpack.h\"\n#include \"SET.H\"\n#include \"SET.H\"\n"
              "struct entry { unsigned long archive, section, offset, length; const char *out; };\n"
              "static const struct entry files[] = {\n" + rows + "};\n"
              "static unsigned char archive[1L << 20], output[65536];\nstatic vx_work work;\n"
              "int main(void) {\n"
              "    unsigned i;\n"
              "    for (i = 0; i < sizeof files / sizeof files[0]; ++i) {\n"
              "        char name[32];\n        FILE *f;\n        unsigned long length;\n        long n;\n"
              "        sprintf(name, \"SET%lu.VTX\", files[i].archive);\n"
              "        if ((f = fopen(name, \"rb\")) == NULL) return 1;\n"
              "        length = (unsigned long)fread(archive, 1, sizeof archive, f);\n        fclose(f);\n"
              "        n = vx_unpack(archive, length, (unsigned)files[i].section, output, sizeof output, &work);\n"
              "        if (n < 0 || (unsigned long)n < files[i].offset + files[i].length) return 2;\n"
              "        if ((f = fopen(files[i].out, \"wb\")) == NULL) return 1;\n"
              "        fwrite(output + files[i].offset, 1, files[i].length, f);\n        fclose(f);\n"
              "    }\n    return 0;\n}\n");
    // -Werror turns any warning under -std=c89 -pedantic -Wall into a build failure, and
    // vx_unpack.c is compiled together with use.c.
    const RunResult built = run_program(C_COMPILER, box, {"-std=c89", "-pedantic", "-Wall", "-Werror", "-I" DEPACK_C_DIR,
                                                          "-o", "use", "use.c", DEPACK_C_DIR "/vx_unpack.c"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    // Runs in the sandbox, where the archives and the out files live.
    const RunResult ran = run_program(box.at("use").string(), box, {});
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(box.read("out" + std::to_string(i)), files[i].second) << files[i].first;
}
