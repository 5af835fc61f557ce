#include "labels.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Characters each language takes inside a label. NASM takes . ? @ # $ ~ too,
// FASM treats most punctuation as operators, and TASM reads a dot inside a
// name as a structure field, so it keeps only ? @ $.
bool allowed_inside(char c, Language language) {
    if (is_letter(c) || is_digit(c) || c == '_') return true;
    switch (language) {
        case Language::nasm: return c == '.' || c == '?' || c == '@' || c == '#' || c == '$' || c == '~';
        case Language::fasm: return c == '.' || c == '?' || c == '@';
        case Language::tasm: return c == '?' || c == '@' || c == '$';
        case Language::c: return false;
    }
    return false;
}

// A digit would read as a number; a leading dot is a local label in NASM and
// FASM; a leading $ or @ means something else to each assembler.
bool allowed_first(char c, Language language) {
    if (is_letter(c) || c == '_') return true;
    return c == '?' && language != Language::c;
}

// Names an assembler reads as a register or an operator, which a label may
// not take; labels are upper case, and assemblers ignore case in these.
const std::set<std::string>& reserved_words(Language language) {
    static const std::set<std::string> assembler{
        "AL", "AH", "AX", "EAX", "BL", "BH", "BX", "EBX", "CL", "CH", "CX", "ECX", "DL", "DH", "DX", "EDX",
        "SI", "ESI", "DI", "EDI", "BP", "EBP", "SP", "ESP", "CS", "DS", "ES", "FS", "GS", "SS",
        "BYTE", "WORD", "DWORD", "FAR", "NEAR", "SHORT", "PTR", "OFFSET", "SEG", "EQU", "DB", "DW", "DD",
        "AND", "OR", "XOR", "NOT", "SHL", "SHR", "MOD", "TITLE", "NAME", "PAGE", "END"};
    // C keywords are lower case and labels upper case, but a --prefix may
    // bring lower case in.
    static const std::set<std::string> c{
        "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum",
        "extern", "float", "for", "goto", "if", "int", "long", "register", "return", "short", "signed",
        "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void", "volatile", "while",
        "far", "near", "huge", "asm", "cdecl", "pascal", "interrupt"};
    return language == Language::c ? c : assembler;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool is_reserved(const std::string& label, Language language) {
    const std::set<std::string>& words = reserved_words(language);
    return words.count(language == Language::c ? label : upper(label)) != 0;
}

// Labels that already stand for something: the asm ones compare without case.
std::string collision_key(const std::string& label, Language language) {
    return language == Language::c || language == Language::nasm ? label : upper(label);
}

}  // namespace

std::string valid_label(const std::string& name, Language language, const std::string& prefix) {
    std::string label = prefix + name;
    for (char& c : label) {
        if (!allowed_inside(c, language)) c = '_';
    }
    if (label.empty() || !allowed_first(label[0], language)) label = "F_" + label;
    if (is_reserved(label, language)) label += "_";
    return label;
}

std::vector<std::string> make_labels(const std::vector<std::string>& names, Language language,
                                     const std::string& prefix) {
    std::set<std::string> taken;
    std::vector<std::string> labels;
    for (const std::string& name : names) {
        const std::string base = valid_label(name, language, prefix);
        std::string label = base;
        for (int n = 2; taken.count(collision_key(label, language)) != 0 ||
                        taken.count(collision_key(label + "_LEN", language)) != 0;
             ++n) {
            label = base + "_" + std::to_string(n);
        }
        taken.insert(collision_key(label, language));
        taken.insert(collision_key(label + "_LEN", language));
        labels.push_back(label);
    }
    return labels;
}
