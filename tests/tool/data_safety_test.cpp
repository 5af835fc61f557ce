// Runs that must not lose anything the user had: outputs named like inputs,
// targets where no temporary file fits or may be made, leftovers of killed
// runs, a signal in the middle of the write, and memory running out.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "output_file.h"
#include "run_tool.h"

namespace {

// Bytes that compress poorly, so the archive is larger than the input.
std::string noise(std::size_t size, uint32_t seed = 12345) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

const std::string EARLIER = "earlier archive";

TEST(NameClash, OutputsNamedLikeAnInputOrEachOtherAreRefusedBeforeAnythingIsRead) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"font.fnt", "game.pal", "-ofont.fnt"}, "Archive `font.fnt' would overwrite input file `font.fnt'."},
        {{"font.fnt", "game.pal", "-o./game.pal"}, "Archive `./game.pal' would overwrite input file `game.pal'."},
        {{"font.fnt", "game.pal", "-osub/../font.fnt"},
         "Archive `sub/../font.fnt' would overwrite input file `font.fnt'."},
        {{"font.fnt", "-olink.fnt"}, "Archive `link.fnt' would overwrite input file `font.fnt'."},
        {{"link.fnt", "-ofont.fnt"}, "Archive `font.fnt' would overwrite input file `link.fnt'."},
        {{"font.fnt", "-otwin.fnt"}, "Archive `twin.fnt' would overwrite input file `font.fnt'."},
        {{"font.fnt", "game.pal", "-oout.vtx", "-igame.pal"},
         "Include-file `game.pal' would overwrite input file `game.pal'."},
        {{"font.fnt", "-oout.vtx", "-i./link.fnt"}, "Include-file `./link.fnt' would overwrite input file `font.fnt'."},
        {{"font.fnt", "-oa.vtx", "-ia.vtx"}, "Include-file `a.vtx' would overwrite archive `a.vtx'."},
        {{"font.fnt", "-oa.vtx", "-isub/../a.vtx"}, "Include-file `sub/../a.vtx' would overwrite archive `a.vtx'."},
        {{"font.fnt", "-oold.vtx", "-i./old.vtx"}, "Include-file `./old.vtx' would overwrite archive `old.vtx'."},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write("font.fnt", "font bytes");
        box.write("game.pal", "palette bytes");
        box.write("old.vtx", EARLIER);
        fs::create_directory(box.at("sub"));
        fs::create_symlink("font.fnt", box.at("link.fnt"));
        fs::create_hard_link(box.at("font.fnt"), box.at("twin.fnt"));
        const std::vector<std::string> before = box.files();

        const RunResult run = run_vortanix(box, c.args);

        EXPECT_EQ(run.exit_code, 1) << c.message;
        EXPECT_EQ(run.err, error_text(c.message));
        EXPECT_EQ(run.out, banner()) << c.message;
        EXPECT_EQ(box.files(), before) << c.message;
        EXPECT_EQ(box.read("font.fnt"), "font bytes") << c.message;
        EXPECT_EQ(box.read("game.pal"), "palette bytes") << c.message;
        EXPECT_EQ(box.read("old.vtx"), EARLIER) << c.message;
    }
}

// A link that leads nowhere yet: writing the one output through it would
// create the file that the other output is then written to.
TEST(NameClash, DanglingLinkToTheOtherOutputIsRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"font.fnt", "-od.vtx", "-ib.inc"}, "Include-file `b.inc' would overwrite archive `d.vtx'."},
        {{"font.fnt", "-or.vtx", "-ir.inc"}, "Include-file `r.inc' would overwrite archive `r.vtx'."},
        {{"font.fnt", "-osub/../d.vtx", "-i./sub/../b.inc"},
         "Include-file `./sub/../b.inc' would overwrite archive `sub/../d.vtx'."},
        {{"font.fnt", "-ochain.vtx", "-isub/b.inc"}, "Include-file `sub/b.inc' would overwrite archive `chain.vtx'."},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write("font.fnt", "font bytes");
        fs::create_directory(box.at("sub"));
        fs::create_symlink("b.inc", box.at("d.vtx"));
        fs::create_symlink("r.vtx", box.at("r.inc"));
        fs::create_symlink("d.vtx", box.at("chain.vtx"));  // a link to the dangling link
        fs::create_symlink("../b.inc", box.at("sub/b.inc"));
        const std::vector<std::string> before = box.files();

        const RunResult run = run_vortanix(box, c.args);

        EXPECT_EQ(run.exit_code, 1) << c.message;
        EXPECT_EQ(run.err, error_text(c.message));
        EXPECT_EQ(box.files(), before) << c.message;
        EXPECT_FALSE(box.exists("b.inc")) << c.message;
    }
}

TEST(NameClash, DifferentFilesWithSimilarNamesAreNoClash) {
    Sandbox box;
    box.write("a.bin", "abcabcabc");
    fs::create_directory(box.at("sub"));
    box.write("sub/a.bin", "other");
    const RunResult run = run_vortanix(box, {"a.bin", "sub/a.bin", "-osub/a.vtx", "-ia.vtx"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(box.exists("sub/a.vtx"));
    EXPECT_TRUE(box.exists("a.vtx"));
}

TEST(NameClash, BothOutputsToOneDeviceAreNoClash) {
    Sandbox box;
    box.write("a.bin", "abcabcabc");
    const RunResult run = run_vortanix(box, {"a.bin", "-o/dev/null", "-i/dev/null"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(box.files(), std::vector<std::string>{"a.bin"});
}

// The temporary name has one length whatever the target's, so a name that
// fills the file system's limit is replaced safely too.
TEST(ReplaceArchive, LongestNameIsReplacedWholeOrNotAtAll) {
    const std::string name = std::string(251, 'n') + ".vtx";
    ASSERT_EQ(name.size(), 255u);
    for (const long limit : {4000L, 0L}) {
        Sandbox box;
        box.write("in.bin", noise(6000));
        box.write(name, EARLIER);
        const RunResult run = run_vortanix(box, {"in.bin", "-o" + name}, {.file_size_limit = limit});

        if (limit != 0) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.err, error_text("Can't write to archive '" + name + "': File too large"));
            EXPECT_EQ(box.read(name), EARLIER);
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_GT(box.read(name).size(), 6000u);
        }
        EXPECT_EQ(box.files(), (std::vector<std::string>{"in.bin", name}));
    }
}

// Leftovers of killed runs never block the write, and those for this target
// whose process has ended go with the next successful write; another
// target's, and one of a process still running, stay.
TEST(ReplaceArchive, LeftoverTemporaryFilesOfEndedRunsAreRemovedBySuccess) {
    Sandbox box;
    box.write("in.bin", "abcabcabc");
    box.write("out.vtx", EARLIER);
    // Above the largest process id Linux hands out, so surely ended.
    constexpr uint32_t ENDED = 0x00500000;
    for (uint32_t n = 0; n < 100; ++n) {
        box.write(temp_name_for("out.vtx", ENDED + n, n), "left over");
    }
    const std::string other_target = temp_name_for("other.vtx", ENDED, 0);
    const std::string still_running = temp_name_for("out.vtx", static_cast<uint32_t>(getpid()), 0);
    box.write(other_target, "left over");
    box.write(still_running, "in use");

    const RunResult failed = run_vortanix(box, {"in.bin", "-oout.vtx"}, {.file_size_limit = 10});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(box.files().size(), 104u);

    const RunResult run = run_vortanix(box, {"in.bin", "-oout.vtx"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(box.read("out.vtx"), EARLIER);
    std::vector<std::string> expected{other_target, still_running, "in.bin", "out.vtx"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(box.files(), expected);
}

// A folder the user may not create files in, holding a target they may write:
// the target is written in place, and a write that cannot fit fails before
// the earlier contents are touched.
TEST(ReplaceArchive, WritableTargetInAReadOnlyFolderIsWrittenInPlaceOnlyWhenItFits) {
    if (!can_run_unprivileged()) {
        GTEST_SKIP() << "cannot run as an unprivileged user";
    }
    for (const long limit : {4000L, 0L}) {
        Sandbox box;
        fs::permissions(box.root, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
        fs::permissions(box.work(), fs::perms::all);
        box.write("in.bin", noise(6000));
        fs::create_directory(box.at("ro"));
        box.write("ro/out.vtx", EARLIER);
        fs::permissions(box.at("ro/out.vtx"), fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                                  ~fs::perms::others_exec);
        fs::permissions(box.at("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

        const RunResult run =
            run_vortanix(box, {"in.bin", "-oro/out.vtx"}, {.file_size_limit = limit, .unprivileged = true});

        if (limit != 0) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.err, error_text("Can't write to archive 'ro/out.vtx': File too large"));
            EXPECT_EQ(box.read("ro/out.vtx"), EARLIER);
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_GT(box.read("ro/out.vtx").size(), 6000u);
        }
        EXPECT_EQ(fs::directory_iterator(box.at("ro"))->path().filename(), "out.vtx");
        EXPECT_EQ(std::distance(fs::directory_iterator(box.at("ro")), fs::directory_iterator()), 1);
    }
}

// The test build of the tool stops between writing the temporary file and
// putting it in place; a signal then must remove it and end the run as that
// signal does.
TEST(ReplaceArchive, StopSignalDuringTheWriteRemovesTheTemporaryFile) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        Sandbox box;
        box.write("in.bin", "abcabcabc");
        box.write("out.vtx", EARLIER);
        bool paused = false;
        const auto deliver_when_paused = [&](pid_t pid) {
            for (int wait = 0; wait < 1000 && !paused; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::ifstream err(box.root / "stderr");
                paused = std::string(std::istreambuf_iterator<char>(err), {}) == "paused before replace\n";
            }
            kill(pid, signal_number);
        };
        const RunResult run = run_vortanix(box, {"in.bin", "-oout.vtx"},
                                           {.timeout_seconds = 20, .program = VORTANIX_PAUSING,
                                            .while_running = deliver_when_paused});

        EXPECT_TRUE(paused) << signal_number;
        EXPECT_EQ(run.signal, signal_number);
        EXPECT_EQ(run.err, "paused before replace\n");
        EXPECT_EQ(box.read("out.vtx"), EARLIER);
        EXPECT_EQ(box.files(), (std::vector<std::string>{"in.bin", "out.vtx"}));
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// 256 inputs of the largest size do not fit in 20 MiB of address space: the
// run ends with a message, not an abort, wherever the memory runs out.
TEST(Memory, RunningOutIsAnErrorNotAnAbort) {
    if (SANITIZED) {
        GTEST_SKIP() << "the address sanitizer needs far more address space than the limit";
    }
    Sandbox box;
    std::vector<std::string> args{"-oout.vtx", "-iout.inc"};
    for (int i = 0; i < 256; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        box.write(name, noise(65535, static_cast<uint32_t>(i)));
        args.push_back(name);
    }
    const RunResult run = run_vortanix(box, args, {.address_space_limit = 20L << 20});

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("\nERROR: Not enough memory")) << run.err;
    EXPECT_FALSE(box.exists("out.vtx"));
    EXPECT_FALSE(box.exists("out.inc"));
}

}  // namespace
