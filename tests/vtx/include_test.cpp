// vtx include: the equates again, for each language, with labels it accepts.
#include "vtx_fixture.h"

namespace {

// Five files whose names make bad labels: a minus, a leading digit, a
// register name, and two names that differ only in a character every
// language but NASM turns into '_'.
void pack_awkward_names(const Sandbox& box) {
    const std::vector<std::string> names{"area1-game.mod", "1st.dat", "ax", "a-b.x", "a_b.x"};
    std::vector<std::string> args;
    for (std::size_t i = 0; i < names.size(); ++i) {
        box.write(names[i], std::string(10 + i, static_cast<char>('a' + i)));
        args.push_back(names[i]);
    }
    args.insert(args.end(), {"-oa.vtx", "-ia.inc"});
    ASSERT_EQ(run_vortanix(box, args).exit_code, 0);
}

std::string body_of(const std::string& text) {
    return text.substr(text.find("\r\n\r\n") + 4);
}

struct LanguageCase {
    const char* name;
    std::vector<std::string> options;
    std::string body;  // everything after the two header lines and the blank line
};

void PrintTo(const LanguageCase& c, std::ostream* out) {
    *out << c.name;
}

class VtxInclude : public testing::TestWithParam<LanguageCase> {};

TEST_P(VtxInclude, LabelsAreValidAndDistinct) {
    const LanguageCase& c = GetParam();
    Sandbox box;
    pack_awkward_names(box);
    std::vector<std::string> args{"include", "a.vtx", "-i", "a.inc", "-o", "out.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = run_vtx(box, args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string text = box.read("out.txt");
    const bool c_header = c.body[0] == '#';
    EXPECT_EQ(text.substr(0, text.find("\r\n\r\n")),
              c_header ? "/* Equates for archive `a.vtx', written by vtx from `a.inc' */\r\n"
                         "/* 5 files in 5 sections: section indexes */"
                       : "; Equates for archive `a.vtx', written by vtx from `a.inc'\r\n"
                         "; 5 files in 5 sections: section indexes");
    EXPECT_EQ(body_of(text), c.body);
}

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

TEST(VtxInclude, AssemblersAcceptWhatIsWritten) {
    Sandbox box;
    pack_awkward_names(box);
    ASSERT_EQ(run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "nasm", "-o", "eq.asm"}).exit_code, 0);
    ASSERT_EQ(run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "fasm", "-o", "eq.inc"}).exit_code, 0);
    box.write("n.asm", "%include \"eq.asm\"\ndw AREA1_GAME.MOD_LEN, F_1ST.DAT, AX_, A_B.X_2_LEN\n");
    box.write("f.asm", "include 'eq.inc'\ndw AREA1_GAME.MOD_LEN, F_1ST.DAT, AX_, A_B.X_2_LEN\n");
    const std::string dir = box.work().string();
    EXPECT_EQ(std::system(("cd '" + dir + "' && nasm -f bin -o n.bin n.asm").c_str()), 0);
    EXPECT_EQ(box.read("n.bin"), std::string("\x0A\0\x01\0\x02\0\x0E\0", 8));
    EXPECT_EQ(std::system(("cd '" + dir + "' && fasm f.asm f.bin >/dev/null").c_str()), 0);
    EXPECT_EQ(box.read("f.bin"), std::string("\x0A\0\x01\0\x02\0\x0E\0", 8));
}

TEST(VtxInclude, CCompilerAcceptsWhatIsWritten) {
    Sandbox box;
    pack_awkward_names(box);
    ASSERT_EQ(run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "c", "-o", "eq.h"}).exit_code, 0);
    ASSERT_EQ(run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "c", "--enum", "-o", "en.h"}).exit_code, 0);
    // Twice, for the include guard.
    box.write("d.c", "#include \"eq.h\"\n#include \"eq.h\"\n"
                     "int main(void) { return AREA1_GAME_MOD_LEN + A_B_X_2_LEN == 24 ? 0 : 1; }\n");
    box.write("e.c", "#include \"en.h\"\n"
                     "int main(void) { return AREA1_GAME_MOD_LEN + A_B_X_2_LEN == 24 ? 0 : 1; }\n");
    const std::string dir = box.work().string();
    for (const char* name : {"d", "e"}) {
        const std::string build = std::string("cc -std=c89 -pedantic -Wall -Werror -o ") + name + " " + name + ".c";
        EXPECT_EQ(std::system(("cd '" + dir + "' && " + build + " && ./" + name).c_str()), 0) << name;
    }
}

TEST(VtxInclude, EnumRefusesValuesA16BitIntCannotHold) {
    Sandbox box;
    box.write("small.bin", std::string(32767, 'x'));
    box.write("big.bin", std::string(32768, 'y'));
    ASSERT_EQ(run_vortanix(box, {"small.bin", "big.bin", "-oa.vtx", "-ia.inc"}).exit_code, 0);
    const RunResult result = run_vtx(box, {"include", "a.vtx", "-i", "a.inc", "--for", "c", "--enum"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "vtx: BIG_BIN_LEN = 32768 does not fit an enum constant where int has 16 bits; leave out --enum\n");
}

}  // namespace
