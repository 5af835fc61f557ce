// Every vtx command that writes files, against the two ways it could lose the
// user's data: an output named like one of its inputs or like another output
// (however spelled), and a write that fails at any of its calls. Either way
// the command fails with one line and every file is as it was.
#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "failure.h"
#include "fault_injection.h"
#include "vtx_fixture.h"

namespace {

const std::string EARLIER_TEXT = "earlier contents";

// A short fingerprint of a file's bytes, so that a failure prints little.
std::string fingerprint(const std::string& bytes) {
    return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
}

// Every entry under the sandbox's folder: a file's bytes, a link's target.
std::map<std::string, std::string> snapshot(const Sandbox& box) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(box.work())) {
        const std::string name = fs::relative(entry.path(), box.work()).string();
        if (entry.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            entries[name] = fingerprint(box.read(name));
        } else {
            entries[name] = "folder";
        }
    }
    return entries;
}

// The examples with ex.vtx and ex.inc packed of them, packed once for all
// cases and copied into each case's sandbox.
void place_examples(const Sandbox& box) {
    static const Sandbox packed;
    if (!packed.exists("ex.vtx")) pack_examples(packed, "ex.vtx", "ex.inc");
    for (const auto& entry : fs::directory_iterator(packed.work())) {
        fs::copy_file(entry.path(), box.at(entry.path().filename().string()));
    }
}

// The examples packed as ex.vtx and ex.inc, with other names for them: a
// symbolic link, a hard link, a folder to spell paths through, and a link
// that leads nowhere yet.
void prepare(const Sandbox& box) {
    place_examples(box);
    fs::create_directory(box.at("sub"));
    fs::create_symlink("ex.vtx", box.at("link.vtx"));
    fs::create_hard_link(box.at("ex.inc"), box.at("twin.inc"));
    fs::create_symlink("new.inc", box.at("dangling.vtx"));
    box.write("section_000.bin", box.read("ex.vtx"));  // an archive named like an extracted section
}

std::string refusal(const std::string& output, const std::string& kind, const std::string& other) {
    return "vtx: output `" + output + "' would overwrite " + kind + " `" + other + "'; nothing was written\n";
}

TEST(OutputSafety, OutputNamedLikeAnInputOrAnotherOutputIsRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<std::string> files{"font8x8.fnt", "game.pal"};
    const auto pack = [&](std::vector<std::string> outputs) {
        std::vector<std::string> args{"pack"};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), outputs.begin(), outputs.end());
        return args;
    };
    const Case cases[] = {
        {pack({"-o", "game.pal"}), refusal("game.pal", "input", "game.pal")},
        {pack({"-o", "./font8x8.fnt"}), refusal("./font8x8.fnt", "input", "font8x8.fnt")},
        {pack({"-o", "t.vtx", "-i", "sub/../t.vtx"}), refusal("sub/../t.vtx", "output", "t.vtx")},
        {pack({"-o", "dangling.vtx", "-i", "new.inc"}), refusal("new.inc", "output", "dangling.vtx")},
        {{"include", "ex.vtx", "-i", "ex.inc", "--for", "nasm", "-o", "ex.inc"}, refusal("ex.inc", "input", "ex.inc")},
        {{"include", "ex.vtx", "-i", "ex.inc", "--for", "c", "-o", "link.vtx"}, refusal("link.vtx", "input", "ex.vtx")},
        {{"include", "ex.vtx", "-i", "ex.inc", "--for", "c", "-o", "twin.inc"}, refusal("twin.inc", "input", "ex.inc")},
        {{"report", "ex.vtx", "-o", "sub/../ex.vtx"}, refusal("sub/../ex.vtx", "input", "ex.vtx")},
        {{"report", "ex.vtx", "-i", "ex.inc", "-o", "./twin.inc"}, refusal("./twin.inc", "input", "ex.inc")},
        {{"margins", "link.vtx", "-o", "ex.vtx"}, refusal("ex.vtx", "input", "link.vtx")},
        {{"margins", "ex.vtx", "-i", "ex.inc", "-o", "ex.inc"}, refusal("ex.inc", "input", "ex.inc")},
        {{"extract", "section_000.bin", "-f"}, refusal("./section_000.bin", "input", "section_000.bin")},
        {{"extract", "section_000.bin", "-f", "-d", "sub/.."},
         refusal("sub/../section_000.bin", "input", "section_000.bin")},
    };
    for (const Case& c : cases) {
        Sandbox box;
        prepare(box);
        const auto before = snapshot(box);
        const RunResult run = run_vtx(box, c.args);
        EXPECT_EQ(run.exit_code, 1) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(snapshot(box), before) << c.err;
    }
}

// Runs one vtx command in this process, so that its writes go through the
// injected calls; returns its failure message, or "" when it succeeded.
std::string run_in_process(const std::vector<std::string>& args) {
    CLI::App app;
#define VTX_ADD_COMMAND(name) add_##name##_command(app);
    VTX_COMMANDS(VTX_ADD_COMMAND)
#undef VTX_ADD_COMMAND
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    testing::internal::CaptureStdout();
    std::string message;
    try {
        app.parse(reversed);
    } catch (const Failure& failure) {
        message = failure.what();
    }
    testing::internal::GetCapturedStdout();
    return message;
}

// A command that writes, with earlier versions of all its outputs in place.
struct Writer {
    const char* label;
    std::vector<std::string> args;  // names relative to the sandbox's folder
    std::vector<std::string> outputs;
};

std::vector<std::string> in_box(const Sandbox& box, const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        const bool name = arg.find('.') != std::string::npos || arg == "out";
        paths.push_back(name ? box.at(arg).string() : arg);
    }
    return paths;
}

struct Fault {
    const char* label;
    FaultPlan plan;
    bool sets_only;  // only a command with several outputs keeps earlier files aside
};

// The plan of a fault that strikes at a command's last output: the calls of
// the kinds that pass let every earlier output through first.
FaultPlan at_last_output(const Fault& fault, std::size_t outputs) {
    FaultPlan plan = fault.plan;
    for (auto& [call, pass] : plan.pass) pass = pass * static_cast<unsigned>(outputs) - 1;
    return plan;
}

TEST(OutputSafety, AFailedWriteAtAnyCallLeavesEveryFileAsItWas) {
    const Writer writers[] = {
        {"pack", {"pack", "font8x8.fnt", "game.pal", "-o", "out.vtx", "-i", "out.inc"}, {"out.vtx", "out.inc"}},
        {"include", {"include", "ex.vtx", "-i", "ex.inc", "--for", "tasm", "-o", "out.asm"}, {"out.asm"}},
        {"report", {"report", "ex.vtx", "-i", "ex.inc", "-o", "out.html"}, {"out.html"}},
        {"margins", {"margins", "ex.vtx", "-i", "ex.inc", "-o", "out.gap"}, {"out.gap"}},
        {"extract",
         {"extract", "ex.vtx", "-d", "out", "-f"},
         {"out/section_000.bin", "out/section_001.bin", "out/section_002.bin", "out/section_003.bin"}},
    };
    // pass counts per output: n outputs make them n*count - 1, so the fault
    // strikes at the last one.
    const Fault faults[] = {
        {"no temporary file, and no room in place", {{"create", "reserve"}, ENOSPC, {}}, false},
        {"write of the last output", {{"write"}, ENOSPC, {{"write", 1}}}, false},
        {"sync of the last output", {{"sync"}, EIO, {{"sync", 1}}}, false},
        {"close", {{"close"}, EDQUOT, {}}, false},
        {"rename of the last output", {{"replace"}, EXDEV, {{"replace", 1}}}, false},
        // each earlier file moved aside and its replacement renamed in place
        {"no hard links, rename of the last output", {{"replace", "link"}, EIO, {{"replace", 2}}}, true},
    };
    for (const Writer& writer : writers) {
        for (const Fault& fault : faults) {
            if (fault.sets_only && writer.outputs.size() == 1) continue;
            Sandbox box;
            place_examples(box);
            fs::create_directory(box.at("out"));
            for (const std::string& output : writer.outputs) box.write(output, "earlier " + output);
            const auto before = snapshot(box);
            std::string message;
            {
                const FaultyWrites faulty(at_last_output(fault, writer.outputs.size()));
                message = run_in_process(in_box(box, writer.args));
            }
            const std::string context = std::string(writer.label) + ": " + fault.label;
            EXPECT_TRUE(message.starts_with("cannot ")) << context << ": " << message;
            EXPECT_TRUE(message.ends_with(std::strerror(fault.plan.error))) << context << ": " << message;
            EXPECT_EQ(snapshot(box), before) << context;
        }
        // And with no fault, every output is written.
        Sandbox box;
        place_examples(box);
        fs::create_directory(box.at("out"));
        for (const std::string& output : writer.outputs) box.write(output, "earlier " + output);
        EXPECT_EQ(run_in_process(in_box(box, writer.args)), "") << writer.label;
        for (const std::string& output : writer.outputs) {
            EXPECT_NE(box.read(output), "earlier " + output) << writer.label;
        }
    }
}

}  // namespace

namespace {

// Labels as long as a file name may be: the temporary names beside them have
// one short length whatever the target's, so every file is written.
TEST(OutputSafety, ExtractWritesLabelsOfTheLongestFileNames) {
    Sandbox box;
    std::vector<std::string> args;
    for (const std::size_t length : {245u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'a' + static_cast<char>(length % 7)) + ".bin";
        box.write(name, "bytes of " + std::to_string(length));
        args.push_back(name);
    }
    args.insert(args.end(), {"-olong.vtx", "-ilong.inc"});
    ASSERT_EQ(run_vortanix(box, args).exit_code, 0);

    const RunResult run = run_vtx(box, {"extract", "long.vtx", "-i", "long.inc", "-d", "out"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::map<std::size_t, std::string> written;  // by the length of the name
    for (const auto& entry : fs::directory_iterator(box.at("out"))) {
        const std::string name = entry.path().filename().string();
        written[name.size()] = box.read("out/" + name);
    }
    const std::map<std::size_t, std::string> expected{
        {245, "bytes of 245"}, {250, "bytes of 250"}, {255, "bytes of 255"}};
    EXPECT_EQ(written, expected);
}

}  // namespace

namespace {

// Someone else's file in a folder with the sticky bit (/tmp) may be written
// but not replaced: pack writes it in place, extract -f refuses it, and
// neither leaves a second name of it that the user could not remove.
TEST(OutputSafety, SomeoneElsesFileInAStickyFolder) {
    if (!can_run_unprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
    Sandbox box;
    fs::permissions(box.root, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    fs::permissions(box.work(), fs::perms::all);
    box.write("a.bin", "abcabcabc");
    fs::permissions(box.at("a.bin"), fs::perms::all);
    fs::create_directory(box.at("shared"));
    fs::permissions(box.at("shared"), fs::perms::all | fs::perms::sticky_bit);
    for (const char* name : {"shared/out.vtx", "shared/section_000.bin"}) {
        box.write(name, EARLIER_TEXT);
        fs::permissions(box.at(name), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    }
    RunOptions nobody;
    nobody.unprivileged = true;

    const RunResult packed = run_vtx(box, {"pack", "a.bin", "-o", "shared/out.vtx"}, nobody);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_NE(box.read("shared/out.vtx"), EARLIER_TEXT);

    const RunResult extracted = run_vtx(box, {"extract", "shared/out.vtx", "-d", "shared", "-f"}, nobody);
    EXPECT_EQ(extracted.exit_code, 1);
    EXPECT_EQ(extracted.err, "vtx: cannot create `shared/section_000.bin': Operation not permitted\n");
    EXPECT_EQ(box.read("shared/section_000.bin"), EARLIER_TEXT);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(box.at("shared"))) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out.vtx", "section_000.bin"}));
}

}  // namespace
