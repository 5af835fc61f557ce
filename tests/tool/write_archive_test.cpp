// Writing the archive and the include file must never cost the user a good
// file, and must report every failure.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "run_tool.h"

namespace {

// Bytes that compress poorly, so the archive is larger than the input.
std::string noise(std::size_t size) {
    // The seed is fixed, so every run makes the same bytes.
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        // A linear congruential step. uint32_t arithmetic wraps modulo 2^32, which is defined for
        // unsigned types. The top 8 bits are used because the low bits of such a generator repeat
        // with short periods.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST(WriteArchive, FailedWriteLeavesTheEarlierArchiveIntactOrNoneAtAll) {
    // Runs once with an older out.vtx present and once without, each in a fresh sandbox.
    for (const bool earlier : {true, false}) {
        Sandbox box;
        box.write("in.bin", noise(6000));
        if (earlier) {
            box.write("out.vtx", "earlier archive");
        }
        // Writes past 4000 bytes fail, so the new archive cannot be written whole.
        const RunResult run = run_vortanix(box, {"in.bin", "-oout.vtx"}, {.file_size_limit = 4000});

        EXPECT_EQ(run.exit_code, 1);
        // The exact text shows the failure is reported from the write, with the system's message
        // for the exceeded size limit.
        EXPECT_EQ(run.err, error_text("Can't write to archive 'out.vtx': File too large"));
        // With an older archive it survives byte for byte and nothing appears beside it. Without
        // one, no partial out.vtx is left.
        if (earlier) {
            EXPECT_EQ(box.read("out.vtx"), "earlier archive");
            EXPECT_EQ(box.files(), (std::vector<std::string>{"in.bin", "out.vtx"}));
        } else {
            EXPECT_EQ(box.files(), std::vector<std::string>{"in.bin"});
        }
    }
}

TEST(WriteArchive, FullDeviceIsReported) {
    Sandbox box;
    box.write("in.bin", "abc");
    // /dev/full opens normally and fails every write with "No space left on device", so this
    // reaches the write error rather than the create error.
    const RunResult run = run_vortanix(box, {"in.bin", "-o/dev/full", "-iout.inc"});

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, error_text("Can't write to archive '/dev/full': No space left on device"));
    // Standard output stops at the archive line, so the include step never starts and out.inc is
    // never made.
    EXPECT_TRUE(run.out.ends_with("Creating archive `/dev/full'...\n")) << run.out;
    EXPECT_FALSE(box.exists("out.inc"));
    // The device must still be a character device afterwards, not a regular file put in its place.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(WriteArchive, SpecialFilesAreWrittenToNotReplaced) {
    Sandbox box;
    box.write("in.bin", "abcabcabcabc, and then some more text");
    // A normal run to a regular file gives the bytes the pipe must later deliver.
    ASSERT_EQ(run_vortanix(box, {"in.bin", "-oexpected.vtx"}).exit_code, 0);
    const std::string expected = box.read("expected.vtx");

    // Writing to /dev/null, with -v too, must succeed and leave it a character device.
    const RunResult to_null = run_vortanix(box, {"in.bin", "-o/dev/null", "-v"});
    EXPECT_EQ(to_null.exit_code, 0) << to_null.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // Opening a named pipe for writing blocks until a reader opens it, so the reader is started on
    // its own thread before the program runs.
    ASSERT_EQ(mkfifo(box.at("pipe").c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = open(box.at("pipe").c_str(), O_RDONLY);
        char buffer[4096];
        // Reads until every writer has closed the pipe, which gives end of file, collecting the
        // whole archive.
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
        close(fd);
    });
    // The shorter timeout bounds the wait if the program blocks on the pipe.
    const RunResult to_fifo = run_vortanix(box, {"in.bin", "-opipe"}, {.timeout_seconds = 10});
    // Should the program never have opened the pipe, this lets the reader go.
    const int unblock = open(box.at("pipe").c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing succeeds only while a reader holds the pipe. Closing it
    // again lets the reader see end of file.
    if (unblock >= 0) {
        close(unblock);
    }
    // received is read only after the join, so the thread's appends are complete.
    reader.join();

    EXPECT_EQ(to_fifo.exit_code, 0) << to_fifo.err;
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(fs::is_fifo(box.at("pipe")));
    EXPECT_EQ(box.files(), (std::vector<std::string>{"expected.vtx", "in.bin", "pipe"}));
}

// Three replacements are checked: through a symlink, over a file with mode 0640, and over one of
// two hard links.
TEST(WriteArchive, ReplacedArchiveKeepsItsModeItsLinksAndItsHardLinks) {
    Sandbox box;
    box.write("in.bin", "abcabcabc");
    box.write("real.vtx", "earlier archive");
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(box.at("real.vtx"), mode);
    // The target is relative, so it resolves against the link's own folder.
    fs::create_symlink("real.vtx", box.at("link.vtx"));
    box.write("single.vtx", "earlier archive");
    fs::permissions(box.at("single.vtx"), mode);
    box.write("twin.vtx", "earlier archive");
    fs::create_hard_link(box.at("twin.vtx"), box.at("twin2.vtx"));

    for (const char* name : {"link.vtx", "single.vtx", "twin.vtx"}) {
        const RunResult run = run_vortanix(box, {"in.bin", std::string("-o") + name});
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }

    EXPECT_TRUE(fs::is_symlink(box.at("link.vtx")));
    const std::string archive = box.read("single.vtx");
    EXPECT_NE(archive, "earlier archive");
    for (const char* name : {"real.vtx", "twin.vtx", "twin2.vtx"}) {
        // real.vtx, reached through the link, and both hard-linked names show the new bytes. So
        // each file was written in place rather than replaced under its name.
        EXPECT_EQ(box.read(name), archive) << name;
    }
    // Masking with perms::all keeps only the permission bits that status reports.
    EXPECT_EQ(fs::status(box.at("real.vtx")).permissions() & fs::perms::all, mode);
    EXPECT_EQ(fs::status(box.at("single.vtx")).permissions() & fs::perms::all, mode);
    EXPECT_EQ(fs::hard_link_count(box.at("twin.vtx")), 2u);
    EXPECT_EQ(box.files(),
              (std::vector<std::string>{"in.bin", "link.vtx", "real.vtx", "single.vtx", "twin.vtx", "twin2.vtx"}));
}

TEST(WriteArchive, ArchiveInAMissingFolderCannotBeCreated) {
    Sandbox box;
    box.write("in.bin", "abc");
    const RunResult run = run_vortanix(box, {"in.bin", "-onowhere/out.vtx"});

    EXPECT_EQ(run.exit_code, 1);
    // A failed creation has its own wording, "create" rather than "write", with the system's
    // reason.
    EXPECT_EQ(run.err, error_text("Can't create archive `nowhere/out.vtx': No such file or directory"));
}

TEST(WriteArchive, NamesLongerThan511CharactersWork) {
    Sandbox box;
    box.write("in.bin", "abc");
    std::string folder;
    for (int i = 0; i < 4; ++i) {
        // Each folder name is 150 bytes, under common per-name limits. Four of them with slashes
        // make 604 characters, and the archive name reaches 604 + 100 + 4 = 708.
        folder += std::string(150, static_cast<char>('a' + i)) + "/";
    }
    fs::create_directories(box.at(folder));
    const std::string archive = folder + std::string(100, 'x') + ".vtx";
    const std::string include = folder + std::string(100, 'y') + ".inc";
    ASSERT_GT(archive.size(), 600u);

    const RunResult run = run_vortanix(box, {"in.bin", "-o" + archive, "-i" + include});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(box.exists(archive));
    // The include file repeats the full archive name in a header line ending in CRLF, so the name
    // must come through uncut.
    EXPECT_NE(box.read(include).find("; Purpose: access of archive `" + archive + "'\r\n"), std::string::npos);
}

TEST(WriteIncludeFile, FailuresAreReportedAfterTheArchiveIsWritten) {
    struct Case {
        std::string include;
        std::string message;
    };
    const Case cases[] = {
        {"/dev/full", "Can't write to include-file `/dev/full': No space left on device"},
        {"nowhere/out.inc", "Can't create include-file `nowhere/out.inc': No such file or directory"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write("in.bin", "abc");
        const RunResult run = run_vortanix(box, {"in.bin", "-oout.vtx", "-i" + c.include});

        // The loop runs once for /dev/full, which fails on write, and once for a missing folder,
        // which fails on create.
        EXPECT_EQ(run.exit_code, 1) << c.include;
        EXPECT_EQ(run.err, error_text(c.message));
        // Output ends at the include step, so the archive step finished before it.
        EXPECT_TRUE(run.out.ends_with("Creating include file `" + c.include + "'...\n")) << run.out;
        // The archive stays after the include failure, and nothing else is left behind.
        EXPECT_EQ(box.files(), (std::vector<std::string>{"in.bin", "out.vtx"}));
    }
}

TEST(WriteIncludeFile, FailedWriteLeavesTheEarlierIncludeFileIntact) {
    Sandbox box;
    std::vector<std::string> args{"-oout.vtx", "-iout.inc"};
    // Enough inputs that the include file outgrows the limit the archive fits in.
    for (int i = 0; i < 40; ++i) {
        // The long names make each include line long, while the two-byte inputs keep the archive
        // small.
        const std::string name = "file_with_a_long_name_" + std::to_string(i) + ".bin";
        box.write(name, "ab");
        args.push_back(name);
    }
    box.write("out.inc", "earlier include file");
    // The archive of 40 two-byte files fits under 4000 bytes, but the include file does not.
    const RunResult run = run_vortanix(box, args, {.file_size_limit = 4000});

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, error_text("Can't write to include-file `out.inc': File too large"));
    // The older include file is kept whole, and the new archive written before it still exists.
    EXPECT_EQ(box.read("out.inc"), "earlier include file");
    EXPECT_TRUE(box.exists("out.vtx"));
}

}  // namespace
