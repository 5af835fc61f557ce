// vtx pack end to end: the default packs byte for byte as vortanix does,
// --best makes a smaller archive that vtx test accepts, the include file is
// vortanix's own, and every failure leaves nothing behind.
#include "vtx_fixture.h"

#include <sstream>

namespace {

// Writes each example into the sandbox under its own name and appends that name to the command
// line, so the returned arguments end with the examples in example_names order; args is taken by
// value, so the braced list the caller passes is extended in place and returned.
std::vector<std::string> with_examples(const Sandbox& box, std::vector<std::string> args) {
    for (const std::string& name : example_names) {
        box.write(name, example_bytes(name));
        args.push_back(name);
    }
    return args;
}

// The include file without its time stamp, the one line two runs differ in.
std::string without_time(const std::string& include) {
    // getline strips only the "\n", so a CRLF line keeps its "\r" on both sides and the two files
    // still compare alike; any line holding "created by VORTANIX" is dropped whole, wherever the
    // time stamp sits in it.
    std::istringstream in(include);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.find("created by VORTANIX") == std::string::npos) out += line + "\n";
    }
    return out;
}

// One of the four combinations of --best and -m; name becomes the test's name through the lambda
// in INSTANTIATE_TEST_SUITE_P and is what PrintTo shows.
struct PackCase {
    const char* name;
    bool best;
    bool merged;
};

// Lets googletest print a case by its name in failure messages instead of dumping the struct's
// bytes.
void PrintTo(const PackCase& c, std::ostream* out) {
    *out << c.name;
}

class VtxPack : public testing::TestWithParam<PackCase> {};

TEST_P(VtxPack, AgreesWithVortanix) {
    const PackCase& c = GetParam();
    Sandbox ours, theirs;
    std::vector<std::string> args = with_examples(ours, {"pack"});
    if (c.best) args.push_back("--best");
    if (c.merged) args.push_back("-m");
    // File names are glued to their options ("-odata.vtx") in the form vortanix takes, and
    // pack_examples below makes the reference with the same merged flag but never with --best.
    args.insert(args.end(), {"-odata.vtx", "-idata.inc"});
    const RunResult packed = run_vtx(ours, args);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    pack_examples(theirs, "data.vtx", "data.inc", c.merged);

    const std::string archive = ours.read("data.vtx");
    const std::string reference = theirs.read("data.vtx");
    // Only the default must equal vortanix's archive byte for byte; best mode need only be
    // strictly smaller, and the vtx test run at the end shows that the smaller archive is still
    // valid.
    if (c.best) {
        EXPECT_LT(archive.size(), reference.size());
    } else {
        EXPECT_EQ(archive, reference);
    }
    EXPECT_EQ(without_time(ours.read("data.inc")), without_time(theirs.read("data.inc")));
    // 19963 is the input total of the four examples, the same in every case, while the packed size
    // is read from the archive itself, so the line matches whatever size the mode produced.
    EXPECT_EQ(packed.out, "data.vtx: 4 files, 19963 bytes packed into " + std::to_string(archive.size()) + " bytes" +
                              (c.best ? " (best mode)" : "") + "\n");

    const RunResult tested = run_vtx(ours, {"test", "data.vtx"});
    EXPECT_EQ(tested.exit_code, 0) << tested.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, VtxPack,
                         testing::Values(PackCase{"Default", false, false}, PackCase{"DefaultMerged", false, true},
                                         PackCase{"Best", true, false}, PackCase{"BestMerged", true, true}),
                         [](const testing::TestParamInfo<PackCase>& info) { return std::string(info.param.name); });

// The expected message is compared as a prefix of standard error, so it may stop part way, as
// MergedTooLong's does inside its parenthesis.
struct PackError {
    const char* name;
    std::vector<std::string> files;  // made in the sandbox, of these sizes
    std::vector<size_t> sizes;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const PackError& c, std::ostream* out) {
    *out << c.name;
}

class VtxPackErrors : public testing::TestWithParam<PackError> {};

// old.vtx is written before the run and most cases name it as the output, so the test proves that
// a failing pack neither creates files nor truncates an archive that already exists.
TEST_P(VtxPackErrors, WritesNothing) {
    const PackError& c = GetParam();
    Sandbox box;
    for (size_t i = 0; i < c.files.size(); ++i) box.write(c.files[i], std::string(c.sizes[i], 'x'));
    box.write("old.vtx", "keep me");
    const std::vector<std::string> before = box.files();
    const RunResult result = run_vtx(box, c.args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    // Only the first 5 + message.size() characters are compared, "vtx: " followed by the message;
    // anything after them is free.
    EXPECT_EQ(result.err.substr(0, 5 + c.message.size()), "vtx: " + c.message) << result.err;
    EXPECT_EQ(box.files(), before);
    EXPECT_EQ(box.read("old.vtx"), "keep me");
}

// Names f0 through f256, one more than the 256 that the expected message says is too many.
std::vector<std::string> many_names() {
    std::vector<std::string> names;
    for (int i = 0; i < 257; ++i) names.push_back("f" + std::to_string(i));
    return names;
}

PackError too_many() {
    // Every one of the 257 files is a single byte, so only the count, not any length, can be what
    // fails.
    PackError c{"TooManyFiles", many_names(), std::vector<size_t>(257, 1), {"pack", "--best"}, "too many files (257)"};
    c.args.insert(c.args.end(), c.files.begin(), c.files.end());
    c.args.push_back("-oold.vtx");
    return c;
}

// FileTooLong uses 65536 bytes, one past the 65535 limit; in MergedTooLong each 40000-byte file
// fits alone but together they make 80000.
INSTANTIATE_TEST_SUITE_P(
    Cases, VtxPackErrors,
    testing::Values(
        PackError{"MissingFile", {"a"}, {10}, {"pack", "--best", "a", "nope", "-oold.vtx"},
                  "cannot open file `nope': No such file or directory"},
        PackError{"FileTooLong", {"a"}, {65536}, {"pack", "--best", "a", "-oold.vtx"},
                  "file `a' is too long (more than 65535 bytes)"},
        PackError{"MergedTooLong", {"a", "b"}, {40000, 40000}, {"pack", "-m", "a", "b", "-oold.vtx"},
                  "the merged files are too long (80000 bytes"},
        PackError{"NoArchiveName", {"a"}, {10}, {"pack", "a"}, "--output is required"},
        PackError{"NoFiles", {}, {}, {"pack", "-oold.vtx"}, "FILE is required"}, too_many()),
    [](const testing::TestParamInfo<PackError>& info) { return std::string(info.param.name); });

// -q, before or after the command, silences what each command says about its
// work, and nothing else: the output asked for and every error remain.
TEST(VtxQuiet, SilencesReportsButNotOutputOrErrors) {
    Sandbox box;
    box.write("a.bin", "hello, hello, hello");
    // a.vtx and a.inc from this plain pack are the inputs for every row below.
    ASSERT_EQ(run_vtx(box, {"pack", "a.bin", "-o", "a.vtx", "-i", "a.inc"}).exit_code, 0);
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        bool output;    // whether standard output still holds something
        bool message;   // whether standard error holds an error
    };
    // output is true only for list and include, whose standard output is the result that was asked
    // for rather than a report.
    const Case cases[] = {
        {{"-q", "test", "a.vtx"}, 0, false, false},
        {{"test", "a.vtx", "-q"}, 0, false, false},
        {{"--quiet", "test", "a.vtx", "nope.vtx"}, 1, false, true},
        {{"-q", "pack", "a.bin", "-o", "b.vtx"}, 0, false, false},
        {{"pack", "--best", "a.bin", "-o", "c.vtx", "-q"}, 0, false, false},
        {{"-q", "extract", "a.vtx", "-d", "out"}, 0, false, false},
        {{"-q", "list", "a.vtx"}, 0, true, false},
        {{"include", "a.vtx", "-i", "a.inc", "--for", "c", "-q"}, 0, true, false},
        {{"-q", "list", "nope.vtx"}, 1, false, true},
    };
    for (const Case& c : cases) {
        // Labels a failure with the first two arguments, for example "-q test" or "test a.vtx".
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RunResult result = run_vtx(box, c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_EQ(!result.out.empty(), c.output) << result.out;
        EXPECT_EQ(!result.err.empty(), c.message) << result.err;
    }
    // The same commands without -q do speak.
    EXPECT_EQ(run_vtx(box, {"test", "a.vtx"}).out, "a.vtx: ok, 1 section, 19 bytes\n");
    // The expected size is read from b.vtx, packed above from the same a.bin in default mode with
    // -q, so the report without -q must name that same packed size.
    EXPECT_EQ(run_vtx(box, {"pack", "a.bin", "-o", "d.vtx"}).out, "d.vtx: 1 file, 19 bytes packed into "
                                                                  + std::to_string(box.read("b.vtx").size()) +
                                                                  " bytes\n");
}

// --best shows how far its search is on a terminal, and only there: through
// a pipe, as in every other test, standard error stays empty.
TEST(VtxPackBest, ShowsProgressOnATerminalOnly) {
    Sandbox box;
    // The first 3000 bytes of title.pic keep the --best search short while still giving it a 50%
    // step to show.
    box.write("t.pic", example_bytes("title.pic").substr(0, 3000));
    const RunResult piped = run_vtx(box, {"pack", "--best", "t.pic", "-o", "p.vtx"});
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    // When script is absent the test is skipped only after the piped check above has already run.
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to give vtx a terminal";
    // script -qec runs vtx on a pseudo-terminal and writes what appears there to its own standard
    // output, captured in terminal.txt, while its typescript goes to /dev/null; 2>/dev/tty sends
    // vtx's standard error to that terminal.
    const std::string run = std::string("cd '") + box.work().string() + "' && script -qec '" + VTX_EXE +
                            " pack --best t.pic -o t.vtx 2>/dev/tty' /dev/null >terminal.txt";
    ASSERT_EQ(std::system(run.c_str()), 0);
    const std::string terminal = box.read("terminal.txt");
    // Each progress line starts with "\r" so it overwrites the one before, and the terminal turns
    // the final "\n" into "\r\n".
    EXPECT_NE(terminal.find("\rvtx: searching for the smallest archive... 50%"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\rvtx: searching for the smallest archive... done\r\n"), std::string::npos) << terminal;
    // The progress display changes no byte: the terminal run and the piped run give the same
    // archive.
    EXPECT_EQ(box.read("t.vtx"), box.read("p.vtx"));
    // -q silences it on a terminal too.
    const std::string quiet = std::string("cd '") + box.work().string() + "' && script -qec '" + VTX_EXE +
                              " -q pack --best t.pic -o q.vtx' /dev/null >quiet.txt";
    // No 2>/dev/tty is needed here, because the terminal already receives both of vtx's streams,
    // so an empty quiet.txt means that neither the progress nor the report was written.
    ASSERT_EQ(std::system(quiet.c_str()), 0);
    EXPECT_EQ(box.read("quiet.txt"), "");
}

}  // namespace
