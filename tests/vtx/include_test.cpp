// vtx include: the equates again, for each language, with labels it accepts.
#include "vtx_fixture.h"

#include <set>
#include <sstream>

namespace {

// Five files whose names make bad labels: a minus, a leading digit, a
// register name, and two names that differ only in a character every
// language but NASM turns into '_'.
void pack_awkward_names(const Sandbox& box) {
    // The lengths 10 to 14 and the section indexes 0 to 4 in every expected body below follow from
    // this order.
    const std::vector<std::string> names{"area1-game.mod", "1st.dat", "ax", "a-b.x", "a_b.x"};
    std::vector<std::string> args;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // File i holds 10 + i copies of the letter 'a' + i. For example, "a_b.x" is 14 bytes of
        // 'e', so each _LEN value shows which file it belongs to.
        box.write(names[i], std::string(10 + i, static_cast<char>('a' + i)));
        args.push_back(names[i]);
    }
    // vortanix takes its output and include names joined to the option letters.
    args.insert(args.end(), {"-oa.vtx", "-ia.inc"});
    ASSERT_EQ(run_vortanix(box, args).exit_code, 0);
}

std::string body_of(const std::string& text) {
    // The header ends at the first CRLF CRLF, and the body starts four bytes after it.
    return text.substr(text.find("\r\n\r\n") + 4);
}

// One row of the parameterised test: the name becomes the test's suffix, and the options follow
// the fixed include arguments.
struct LanguageCase {
    const char* name;
    std::vector<std::string> options;
    std::string body;  // everything after the two header lines and the blank line
};

// Lets googletest print a case by its name instead of by its bytes.
void PrintTo(const LanguageCase& c, std::ostream* out) {
    *out << c.name;
}

// Each instance packs the same five files in a fresh sandbox.
class VtxInclude : public testing::TestWithParam<LanguageCase> {};

TEST_P(VtxInclude, LabelsAreValidAndDistinct) {
    const LanguageCase& c = GetParam();
    Sandbox box;
    pack_awkward_names(box);
    // The output goes to a file so that standard output can be checked to stay empty.
    std::vector<std::string> args{"include", "a.vtx", "-i", "a.inc", "-o", "out.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = run_vtx(box, args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string text = box.read("out.txt");
    // Only the C bodies begin with '#', from the include guard. That choice sets the comment style
    // the two header lines must have.
    const bool c_header = c.body[0] == '#';
    // The header says "5 files in 5 sections" because each of the five files here has a section of
    // its own.
    EXPECT_EQ(text.substr(0, text.find("\r\n\r\n")),
              c_header ? "/* Equates for archive `a.vtx', written by vtx from `a.inc' */\r\n"
                         "/* 5 files in 5 sections: section indexes */"
                       : "; Equates for archive `a.vtx', written by vtx from `a.inc'\r\n"
                         "; 5 files in 5 sections: section indexes");
    EXPECT_EQ(body_of(text), c.body);
}

// In the expected bodies, a leading digit gets F_ and a register name gets a trailing '_'. The
// twins a-b.x and a_b.x both become A_B.X, or A_B_X where '.' is replaced, so the second takes _2.
// With the prefix gfx., FASM labels need neither F_ nor the trailing '_'. The last enum constant
// has no comma, since C89 allows none after the last enumerator. The name generator turns each
// case's name into the test suffix, so the names are plain identifiers.
INSTANTIATE_TEST_SUITE_P(
    Languages, VtxInclude,
    testing::Values(
        LanguageCase{"Nasm", {"--for", "nasm"},
                     "AREA1_GAME.MOD     EQU       0  ; index of archive section\r\n"
                     "AREA1_GAME.MOD_LEN   EQU      10  ; length of file\r\n"
                     "F_1ST.DAT          EQU       1  ; index of archive section\r\n"
                     "F_1ST.DAT_LEN      EQU      11  ; length of file\r\n"
                     "AX_                EQU       2  ; index of archive section\r\n"
                     "AX__LEN            EQU      12  ; length of file\r\n"
                     "A_B.X              EQU       3  ; index of archive section\r\n"
                     "A_B.X_LEN          EQU      13  ; length of file\r\n"
                     "A_B.X_2            EQU       4  ; index of archive section\r\n"
                     "A_B.X_2_LEN        EQU      14  ; length of file\r\n"},
        LanguageCase{"FasmWithPrefix", {"--for", "FASM", "--prefix", "gfx."},
                     "gfx.AREA1_GAME.MOD   =         0  ; index of archive section\r\n"
                     "gfx.AREA1_GAME.MOD_LEN   =        10  ; length of file\r\n"
                     "gfx.1ST.DAT        =         1  ; index of archive section\r\n"
                     "gfx.1ST.DAT_LEN    =        11  ; length of file\r\n"
                     "gfx.AX             =         2  ; index of archive section\r\n"
                     "gfx.AX_LEN         =        12  ; length of file\r\n"
                     "gfx.A_B.X          =         3  ; index of archive section\r\n"
                     "gfx.A_B.X_LEN      =        13  ; length of file\r\n"
                     "gfx.A_B.X_2        =         4  ; index of archive section\r\n"
                     "gfx.A_B.X_2_LEN    =        14  ; length of file\r\n"},
        LanguageCase{"Tasm", {"--for", "tasm"},
                     "AREA1_GAME_MOD     EQU       0  ; index of archive section\r\n"
                     "AREA1_GAME_MOD_LEN   EQU      10  ; length of file\r\n"
                     "F_1ST_DAT          EQU       1  ; index of archive section\r\n"
                     "F_1ST_DAT_LEN      EQU      11  ; length of file\r\n"
                     "AX_                EQU       2  ; index of archive section\r\n"
                     "AX__LEN            EQU      12  ; length of file\r\n"
                     "A_B_X              EQU       3  ; index of archive section\r\n"
                     "A_B_X_LEN          EQU      13  ; length of file\r\n"
                     "A_B_X_2            EQU       4  ; index of archive section\r\n"
                     "A_B_X_2_LEN        EQU      14  ; length of file\r\n"},
        LanguageCase{"CDefine", {"--for", "c"},
                     "#ifndef VTX_A_VTX_H\r\n#define VTX_A_VTX_H\r\n\r\n"
                     "#define AREA1_GAME_MOD       0u  /* index of archive section */\r\n"
                     "#define AREA1_GAME_MOD_LEN    10u  /* length of file */\r\n"
                     "#define F_1ST_DAT            1u  /* index of archive section */\r\n"
                     "#define F_1ST_DAT_LEN       11u  /* length of file */\r\n"
                     "#define AX                   2u  /* index of archive section */\r\n"
                     "#define AX_LEN              12u  /* length of file */\r\n"
                     "#define A_B_X                3u  /* index of archive section */\r\n"
                     "#define A_B_X_LEN           13u  /* length of file */\r\n"
                     "#define A_B_X_2              4u  /* index of archive section */\r\n"
                     "#define A_B_X_2_LEN         14u  /* length of file */\r\n"
                     "\r\n#endif\r\n"},
        LanguageCase{"CEnum", {"--for", "c", "--enum"},
                     "#ifndef VTX_A_VTX_H\r\n#define VTX_A_VTX_H\r\n\r\n"
                     "enum {\r\n"
                     "    AREA1_GAME_MOD   =     0,  /* index of archive section */\r\n"
                     "    AREA1_GAME_MOD_LEN =    10,  /* length of file */\r\n"
                     "    F_1ST_DAT        =     1,  /* index of archive section */\r\n"
                     "    F_1ST_DAT_LEN    =    11,  /* length of file */\r\n"
                     "    AX               =     2,  /* index of archive section */\r\n"
                     "    AX_LEN           =    12,  /* length of file */\r\n"
                     "    A_B_X            =     3,  /* index of archive section */\r\n"
                     "    A_B_X_LEN        =    13,  /* length of file */\r\n"
                     "    A_B_X_2          =     4,  /* index of archive section */\r\n"
                     "    A_B_X_2_LEN      =    14   /* length of file */\r\n"
                     "};\r\n\r\n#endif\r\n"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

// This test needs nasm and fasm on the path. The four labels cover the minus, the leading digit,
// the register and the twin, and their values 10, 1, 2 and 14 give the expected little-endian
// words.
TEST(VtxInclude, AssemblersAcceptWhatIsWritten) {
    Sandbox box;
    pack_awkward_names(box);
    // Both include files come from the same archive, one per assembler.
    ASSERT_EQ(run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "nasm", "-o", "eq.asm"}).exit_code, 0);
    ASSERT_EQ(run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "fasm", "-o", "eq.inc"}).exit_code, 0);
    // NASM keeps '.' in labels, hence AREA1_GAME.MOD_LEN. The FASM source uses the same four
    // labels.
    box.write("n.asm", "%include \"eq.asm\"\ndw AREA1_GAME.MOD_LEN, F_1ST.DAT, AX_, A_B.X_2_LEN\n");
    box.write("f.asm", "include 'eq.inc'\ndw AREA1_GAME.MOD_LEN, F_1ST.DAT, AX_, A_B.X_2_LEN\n");
    const std::string dir = box.work().string();
    // The command changes into the sandbox so the include directive finds eq.asm beside the
    // source. The folder is single-quoted in case its path holds blanks.
    EXPECT_EQ(std::system(("cd '" + dir + "' && nasm -f bin -o n.bin n.asm").c_str()), 0);
    EXPECT_EQ(box.read("n.bin"), std::string("\x0A\0\x01\0\x02\0\x0E\0", 8));
    // fasm's progress report is sent to /dev/null so only its exit status counts.
    EXPECT_EQ(std::system(("cd '" + dir + "' && fasm f.asm f.bin >/dev/null").c_str()), 0);
    EXPECT_EQ(box.read("f.bin"), std::string("\x0A\0\x01\0\x02\0\x0E\0", 8));
}

TEST(VtxInclude, CCompilerAcceptsWhatIsWritten) {
    Sandbox box;
    pack_awkward_names(box);
    ASSERT_EQ(run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "c", "-o", "eq.h"}).exit_code, 0);
    // The same archive gives two C headers, one of #define lines and one enum.
    ASSERT_EQ(run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "c", "--enum", "-o", "en.h"}).exit_code, 0);
    // Twice, for the include guard.
    box.write("d.c", "#include \"eq.h\"\n#include \"eq.h\"\n"
                     "int main(void) { return AREA1_GAME_MOD_LEN + A_B_X_2_LEN == 24 ? 0 : 1; }\n");
    box.write("e.c", "#include \"en.h\"\n"
                     "int main(void) { return AREA1_GAME_MOD_LEN + A_B_X_2_LEN == 24 ? 0 : 1; }\n");
    const std::string dir = box.work().string();
    for (const char* name : {"d", "e"}) {
        // With -std=c89 -pedantic -Wall -Werror, anything outside strict C89 in a header fails the
        // build, and with it the command.
        const std::string build = std::string("cc -std=c89 -pedantic -Wall -Werror -o ") + name + " " + name + ".c";
        EXPECT_EQ(std::system(("cd '" + dir + "' && " + build + " && ./" + name).c_str()), 0) << name;
    }
}

TEST(VtxInclude, EnumRefusesValuesA16BitIntCannotHold) {
    Sandbox box;
    // 32767 is the largest int with 16 bits. small.bin's length still fits an enum constant and
    // big.bin's 32768 does not, while the indexes 0 and 1 fit.
    box.write("small.bin", std::string(32767, 'x'));
    box.write("big.bin", std::string(32768, 'y'));
    ASSERT_EQ(run_vortanix(box, {"small.bin", "big.bin", "-oa.vtx", "-ia.inc"}).exit_code, 0);
    const RunResult result = run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "c", "--enum"});
    // On refusal, the command exits 1, writes nothing to standard output, and names the label, its
    // value and how to avoid it.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "vtx: BIG_BIN_LEN = 32768 does not fit an enum constant where int has 16 bits; leave out --enum\n");
}


// Every kind of name that makes a bad label, packed by vortanix: a digit
// first, a minus, blanks (one at the end), instruction, register and
// directive names, C's macros, twins whose suffixed labels would meet (X,
// X_LEN, X_GAP), characters each language reads otherwise, and a byte that is
// not ASCII (a name such as ? would be a wildcard to vortanix; the label
// maker's own test has it). The include file and the margins file that vtx writes for each
// language go into one source, which uses every label; what it assembles or
// prints must be the values of the two files, in order.
const std::vector<std::string> hostile_names{
    "1st.pal", "area1-game.mod", "my file.bin", "end ", "mov", "nop", "int", "ret", "times", "st0", "rax", "align",
    "db", "equ", "fix", "x", "x_len", "x_gap", "a-b", "a_b", "a~b#c$d", "@x", ".x", "_x", "null", "eof",
    "m\x9a" "sik.mod"};

// The two vectors are parallel, in the order the lines appear in the file.
struct Equates {
    std::vector<std::string> labels;
    std::vector<unsigned> values;
};

// The label and value of every equate line: `L EQU v', `L = v', `#define L vu'.
Equates equates_in(const std::string& text) {
    Equates equates;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first, label, middle, value;
        words >> first;
        // In "#define AX_LEN 12u", stoul reads 12 and stops at the u.
        if (first == "#define") {
            words >> label >> value;
        } else if (!first.empty() && first[0] != ';' && first[0] != '/' && first[0] != '#') {
            label = first;
            words >> middle >> value;
        }
        // "enum {" and "};" also lack a third word and are skipped this way.
        if (label.empty() || value.empty()) continue;  // an include guard has no value
        equates.labels.push_back(label);
        equates.values.push_back(static_cast<unsigned>(std::stoul(value)));
    }
    return equates;
}

struct Toolchain {
    const char* language;
    const char* include_name;
    const char* margins_name;
    // Builds the program text from the equates, using each label once in order.
    std::string (*source)(const Equates&);
    const char* build;  // in the sandbox; leaves out.bin, or out.txt for C
};

std::string little_words(const Equates& equates) {
    std::string bytes;
    // Each value becomes two bytes, low byte first, as dw stores it: 300 gives 0x2C, then 0x01.
    for (unsigned value : equates.values) bytes += {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    return bytes;
}

TEST(VtxInclude, EveryHostileNameAssemblesWithItsMargins) {
    Sandbox box;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < hostile_names.size(); ++i) {
        // File i holds 40 + i copies of a letter cycling through the alphabet, followed by its own
        // name. So every length differs and no two files have the same contents.
        box.write(hostile_names[i], std::string(40 + i, static_cast<char>('a' + i % 26)) + hostile_names[i]);
        args.push_back(hostile_names[i]);
    }
    args.insert(args.end(), {"-oh.vtx", "-ih.inc"});
    ASSERT_EQ(run_vortanix(box, args).exit_code, 0);

    // Each toolchain includes the equates and the margins file, then uses every label once, in
    // order.
    const Toolchain toolchains[] = {
        {"nasm", "eq.asm", "gap.asm",
         [](const Equates& e) {
             // One dw per label, so out.bin holds one word per equate.
             std::string text = "%include \"eq.asm\"\n%include \"gap.asm\"\n";
             for (const std::string& label : e.labels) text += "dw " + label + "\n";
             return text;
         },
         "nasm -f bin -o out.bin all.asm"},
        {"fasm", "eq.inc", "gap.inc",
         [](const Equates& e) {
             std::string text = "include 'eq.inc'\ninclude 'gap.inc'\n";
             for (const std::string& label : e.labels) text += "dw " + label + "\n";
             return text;
         },
         "fasm all.asm out.bin >/dev/null"},
        {"c", "eq.h", "gap.h",
         [](const Equates& e) {
             std::string text = "#include <stdio.h>\n#include <stdlib.h>\n#include \"eq.h\"\n#include \"gap.h\"\n"
                                "int main(void) {\n";
             // Prints every value in decimal, one per line in label order, so out.txt can be
             // compared with the parsed values.
             for (const std::string& label : e.labels) text += "  printf(\"%u\\n\", " + label + ");\n";
             return text + "  return 0;\n}\n";
         },
         "cc -std=c89 -pedantic -Wall -Werror -o all all.c && ./all >out.txt"},
    };
    // One sandbox serves all three toolchains, and all.asm and out.bin are overwritten between
    // nasm and fasm.
    for (const Toolchain& tool : toolchains) {
        SCOPED_TRACE(tool.language);
        // The include and margins files are written for the same language, so their labels can be
        // compared.
        const RunResult include =
            run_vtx(box, {"include", "h.vtx", "-i", "h.inc", "--for", tool.language, "-o", tool.include_name});
        ASSERT_EQ(include.exit_code, 0) << include.err;
        const RunResult margins =
            run_vtx(box, {"margins", "h.vtx", "-i", "h.inc", "--for", tool.language, "-o", tool.margins_name});
        ASSERT_EQ(margins.exit_code, 0) << margins.err;

        Equates all = equates_in(box.read(tool.include_name));
        const Equates gaps = equates_in(box.read(tool.margins_name));
        // The include file has two equates per file (the index and _LEN), and the margins file has
        // one _GAP per file.
        ASSERT_EQ(all.labels.size(), 2 * hostile_names.size());
        ASSERT_EQ(gaps.labels.size(), hostile_names.size());
        // The margins file labels each file as the include file does.
        for (std::size_t i = 0; i < hostile_names.size(); ++i) {
            // Entry i of the margins file must carry file i's index label.
            EXPECT_EQ(gaps.labels[i], all.labels[2 * i] + "_GAP");
            EXPECT_EQ(all.labels[2 * i + 1], all.labels[2 * i] + "_LEN");
        }
        // The margins equates go after the include's, and the source and the expected output both
        // follow this order.
        all.labels.insert(all.labels.end(), gaps.labels.begin(), gaps.labels.end());
        all.values.insert(all.values.end(), gaps.values.begin(), gaps.values.end());
        std::set<std::string> distinct;
        for (const std::string& label : all.labels) {
            std::string key = label;
            // Upper-casing makes two labels that differ only in case count as a clash.
            for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_TRUE(distinct.insert(key).second) << label;
        }

        const bool c = std::string(tool.language) == "c";
        box.write(c ? "all.c" : "all.asm", tool.source(all));
        // The build must succeed with every label, hostile names included.
        EXPECT_EQ(std::system(("cd '" + box.work().string() + "' && " + tool.build).c_str()), 0);
        if (c) {
            std::string expected;
            // C prints decimal lines, one per value.
            for (unsigned value : all.values) expected += std::to_string(value) + "\n";
            EXPECT_EQ(box.read("out.txt"), expected);
        } else {
            // The assemblers' dw output must be the little-endian words of all values, in the same
            // order.
            EXPECT_EQ(box.read("out.bin"), little_words(all));
        }
    }
}

// A file whose name ends in a blank: the include file vortanix writes pads
// the label with blanks, so only its _LEN line shows where the name ends.
TEST(VtxInclude, ReadsLabelsThatEndInABlank) {
    Sandbox box;
    // "end " and "end" differ only by the trailing blank, and their lengths 3 and 4 show which is
    // which below.
    box.write("end ", "abc");
    box.write("end", "abcd");
    ASSERT_EQ(run_vortanix(box, {"end ", "end", "-oa.vtx", "-ia.inc"}).exit_code, 0);
    const RunResult listed = run_vtx(box, {"list", "a.vtx", "-i", "a.inc", "--json"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // The JSON listing keeps the trailing blank, so the two labels stay apart.
    EXPECT_NE(listed.out.find("\"label\": \"END \""), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"label\": \"END\""), std::string::npos) << listed.out;
    // With no -o, the include text goes to standard output.
    const RunResult include = run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "tasm"});
    ASSERT_EQ(include.exit_code, 0) << include.err;
    // The blank becomes '_', giving END_. END also gets a trailing '_', so it meets END_ and takes
    // _2, giving END__2.
    EXPECT_EQ(body_of(include.out),
              "END_               EQU       0  ; index of archive section\r\n"
              "END__LEN           EQU       3  ; length of file\r\n"
              "END__2             EQU       1  ; index of archive section\r\n"
              "END__2_LEN         EQU       4  ; length of file\r\n");
}

}  // namespace
