// The label maker: what it makes of awkward names in each language, that no
// two final labels are ever equal, and that the assemblers and a C compiler
// accept every label it makes of every word they reserve.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "labels.h"
#include "run_tool.h"

namespace {

struct LabelCase {
    std::string name;
    const char* nasm;
    const char* fasm;
    const char* tasm;
    const char* c;
};

TEST(Labels, EachLanguageGetsAValidLabel) {
    const LabelCase cases[] = {
        {"AREA1-GAME.MOD", "AREA1_GAME.MOD", "AREA1_GAME.MOD", "AREA1_GAME_MOD", "AREA1_GAME_MOD"},
        {"1ST.PAL", "F_1ST.PAL", "F_1ST.PAL", "F_1ST_PAL", "F_1ST_PAL"},
        {"MY FILE.BIN", "MY_FILE.BIN", "MY_FILE.BIN", "MY_FILE_BIN", "MY_FILE_BIN"},
        {"END ", "END_", "END_", "END_", "END_"},
        {".X", "F_.X", "F_.X", "_X", "F__X"},
        {"$X", "F_$X", "_X", "F_$X", "F__X"},
        {"@X", "F_@X", "F_@X", "F_@X", "F__X"},
        {"A~B#C$D", "A~B#C$D", "A_B_C_D", "A_B_C$D", "A_B_C_D"},
        {"?", "?_", "?_", "?_", "_"},
        {"_X", "_X", "_X", "_X", "F__X"},
        {"_x", "_x", "_x", "_x", "_x"},
        {"", "F_", "F_", "F_", "F_"},
        // Instructions of the 8086 to the 386, the FPU, MMX and SSE, registers
        // and directives; each assembler's own.
        {"MOV", "MOV_", "MOV_", "MOV_", "MOV"},
        {"nop", "nop_", "nop_", "nop_", "nop"},
        {"ST0", "ST0_", "ST0_", "ST0_", "ST0"},
        {"RAX", "RAX_", "RAX_", "RAX_", "RAX"},
        {"FSINCOS", "FSINCOS_", "FSINCOS_", "FSINCOS_", "FSINCOS"},
        {"PADDUSB", "PADDUSB_", "PADDUSB_", "PADDUSB_", "PADDUSB"},
        {"MOVAPS", "MOVAPS_", "MOVAPS_", "MOVAPS_", "MOVAPS"},
        {"TIMES", "TIMES_", "TIMES_", "TIMES_", "TIMES"},
        {"WRT", "WRT_", "WRT", "WRT_", "WRT"},
        {"FILE", "FILE", "FILE_", "FILE_", "FILE"},
        {"ASSUME", "ASSUME", "ASSUME", "ASSUME_", "ASSUME"},
        {"int", "int_", "int_", "int_", "int_"},
        {"NULL", "NULL", "NULL", "NULL", "NULL_"},
    };
    for (const LabelCase& c : cases) {
        EXPECT_EQ(valid_label(c.name, Language::nasm), c.nasm) << c.name;
        EXPECT_EQ(valid_label(c.name, Language::fasm), c.fasm) << c.name;
        EXPECT_EQ(valid_label(c.name, Language::tasm), c.tasm) << c.name;
        EXPECT_EQ(valid_label(c.name, Language::c), c.c) << c.name;
    }
    // The prefix is part of the label: it may make a digit or a word valid.
    EXPECT_EQ(valid_label("1ST.PAL", Language::c, "GFX_"), "GFX_1ST_PAL");
    EXPECT_EQ(valid_label("V", Language::nasm, "MO"), "MOV_");
}

// Twins: a name equal to another's label with a suffix, in either order, names
// that differ only in a character that becomes '_', case where the language
// ignores it, and a number that the numbering itself would make.
TEST(Labels, NoTwoFinalLabelsAreEqual) {
    struct Case {
        Language language;
        std::vector<std::string> names;
        std::vector<std::string> labels;
    };
    const std::vector<std::string> suffixes{"_LEN", "_GAP"};
    const Case cases[] = {
        {Language::nasm, {"X", "X_LEN"}, {"X", "X_LEN_2"}},
        {Language::nasm, {"X_LEN", "X"}, {"X_LEN", "X_2"}},
        {Language::nasm, {"X_GAP", "X", "X_2"}, {"X_GAP", "X_2", "X_2_2"}},
        {Language::c, {"A-B", "A_B", "A.B"}, {"A_B", "A_B_2", "A_B_3"}},
        {Language::nasm, {"A-B", "A_B", "A.B"}, {"A_B", "A_B_2", "A.B"}},
        {Language::tasm, {"ab", "AB"}, {"ab", "AB_2"}},
        {Language::nasm, {"ab", "AB"}, {"ab", "AB"}},
        // MOV_ is taken by the escaped MOV, so the file MOV_ moves on.
        {Language::nasm, {"MOV", "MOV_"}, {"MOV_", "MOV__2"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> labels = make_labels(c.names, c.language, "", suffixes);
        EXPECT_EQ(labels, c.labels) << c.names[0] << " " << c.names[1];
        std::set<std::string> finals;
        for (const std::string& label : labels) {
            for (const std::string& tail : {std::string(), suffixes[0], suffixes[1]}) {
                EXPECT_TRUE(finals.insert(label + tail).second) << label + tail;
            }
        }
    }
}

// A caller with labels of two kinds (an archive with _SIZE, its files with
// _LEN) and one label it writes as it is.
TEST(Labels, SuffixesPerCallAndFixedLabels) {
    LabelMaker maker(Language::fasm, "");
    EXPECT_TRUE(maker.reserve("DATA_COUNT"));
    EXPECT_FALSE(maker.reserve("data_count"));  // FASM labels here compare without case
    EXPECT_EQ(maker.make("DATA", {"_SIZE", "_COUNT"}), "DATA_");  // FASM's PE directive
    EXPECT_EQ(maker.make("GFX", {"_SIZE", "_COUNT"}), "GFX");
    EXPECT_TRUE(maker.reserve("GFX_2_COUNT"));
    EXPECT_EQ(maker.make("GFX", {"_SIZE", "_COUNT"}), "GFX_3");
    EXPECT_EQ(maker.make("GFX_3_SIZE", {"_LEN"}), "GFX_3_SIZE_2");
    EXPECT_EQ(maker.make("D", {"_LEN"}), "D");
    EXPECT_EQ(maker.make("D_LEN", {}), "D_LEN_2");
    EXPECT_THROW(maker.make("E", {"-LEN"}), std::invalid_argument);
    EXPECT_THROW(maker.make("E", {""}), std::invalid_argument);
}

TEST(Labels, LanguageNames) {
    EXPECT_EQ(language_named("NASM"), Language::nasm);
    EXPECT_EQ(language_named("fasm"), Language::fasm);
    EXPECT_EQ(language_named("Tasm"), Language::tasm);
    EXPECT_EQ(language_named("c"), Language::c);
    EXPECT_EQ(language_named("masm"), std::nullopt);
}

// Every word of every list, as a file name, in the case vortanix gives it and
// in lower case.
std::vector<std::string> every_reserved_word() {
    std::vector<std::string> words;
    for (const char* list : {"nasm.txt", "fasm.txt", "tasm.txt", "c.txt"}) {
        std::ifstream file(std::string(RESERVED_DIR) + "/" + list);
        std::string word;
        while (std::getline(file, word)) {
            if (word.empty() || word[0] == '#') continue;
            words.push_back(word);
            std::string lower = word;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            words.push_back(lower);
        }
    }
    return words;
}

bool have(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Each label, its _LEN and its _GAP defined with a distinct value and then
// used, in one source; the assembled words must be those values in order.
struct Program {
    std::string source;
    std::string expected;
};

Program every_label_used(Language language) {
    const std::vector<std::string> words = every_reserved_word();
    const std::vector<std::string> labels = make_labels(words, language, "", {"_LEN", "_GAP"});
    Program program;
    std::string uses;
    uint16_t value = 0;
    for (const std::string& label : labels) {
        for (const std::string& name : {label, label + "_LEN", label + "_GAP"}) {
            program.source += name + (language == Language::fasm ? " = " : " equ ") + std::to_string(value) + "\n";
            uses += "dw " + name + "\n";
            program.expected += static_cast<char>(value & 0xFF);
            program.expected += static_cast<char>(value >> 8);
            ++value;
        }
    }
    program.source += uses;
    return program;
}

TEST(Labels, AssemblersTakeEveryLabelMadeOfAReservedWord) {
    for (const auto& [tool, language, command] :
         {std::tuple{"nasm", Language::nasm, "nasm -f bin -o all.bin all.asm"},
          std::tuple{"fasm", Language::fasm, "fasm -m 200000 all.asm all.bin >/dev/null"}}) {
        if (!have(tool)) {
            std::printf("%s is not installed: not assembled\n", tool);
            continue;
        }
        Sandbox box;
        const Program program = every_label_used(language);
        box.write("all.asm", program.source);
        EXPECT_EQ(std::system(("cd '" + box.work().string() + "' && " + command).c_str()), 0) << tool;
        // Not EXPECT_EQ: a difference would print thousands of bytes.
        EXPECT_TRUE(box.read("all.bin") == program.expected) << tool << " assembled other values";
    }
}

TEST(Labels, C89TakesEveryLabelMadeOfAReservedWord) {
    if (!have("cc")) GTEST_SKIP() << "no C compiler";
    const std::vector<std::string> words = every_reserved_word();
    const std::vector<std::string> labels = make_labels(words, Language::c, "", {"_LEN", "_GAP"});
    // The standard headers first, whose macros a label must not redefine.
    std::string source = "#include <assert.h>\n#include <ctype.h>\n#include <errno.h>\n#include <limits.h>\n"
                         "#include <locale.h>\n#include <math.h>\n#include <setjmp.h>\n#include <signal.h>\n"
                         "#include <stdarg.h>\n#include <stddef.h>\n#include <stdio.h>\n#include <stdlib.h>\n"
                         "#include <string.h>\n#include <time.h>\n";
    std::string uses = "static const unsigned values[] = {\n";
    unsigned value = 0, sum = 0;
    for (const std::string& label : labels) {
        for (const std::string& name : {label, label + "_LEN", label + "_GAP"}) {
            source += "#define " + name + " " + std::to_string(value) + "u\n";
            uses += name + ",\n";
            sum += value++;
        }
    }
    source += uses + "0};\nint main(void) {\n  unsigned sum = 0, i;\n"
              "  for (i = 0; i < sizeof values / sizeof values[0]; ++i) sum += values[i];\n"
              "  return sum == " + std::to_string(sum) + "u ? 0 : 1;\n}\n";
    Sandbox box;
    box.write("all.c", source);
    EXPECT_EQ(std::system(("cd '" + box.work().string() +
                           "' && cc -std=c89 -pedantic -Wall -Werror -o all all.c && ./all").c_str()),
              0);
}

}  // namespace
