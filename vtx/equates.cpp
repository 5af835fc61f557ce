/*
 * Formats the equate and comment lines that vtx writes for NASM, TASM, FASM and C, each line
 * ending in CR LF. format measures a printf pattern with a first snprintf call and writes it with
 * a second.
 */
#include "equates.h"

#include <cstdio>

namespace {

// One line from a pattern of three %s: label, value, comment.
std::string format(const char* pattern, const std::string& label, const std::string& value,
                   const std::string& comment) {
    // A null buffer makes snprintf return only the length needed, not counting the terminating
    // NUL; the string gets one more byte for that NUL, which pop_back then removes.
    const int length = std::snprintf(nullptr, 0, pattern, label.c_str(), value.c_str(), comment.c_str());
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, label.c_str(), value.c_str(), comment.c_str());
    text.pop_back();
    return text + LINE_END;
}

}  // namespace

std::vector<std::string> file_labels(LabelMaker& maker, const IncludeFile& include) {
    std::vector<std::string> labels;
    // Labels come out one per entry in include order, and every make call is given both suffixes
    // the two commands append.
    for (const IncludeEntry& entry : include.entries) labels.push_back(maker.make(entry.label, EQUATE_SUFFIXES));
    return labels;
}

std::string equate_line(Language language, const std::string& label, uint32_t value, const std::string& comment) {
    switch (language) {
        // The u suffix keeps values above 32767 unsigned where int has 16 bits.
        case Language::c: return format("#define %-16s %6s  /* %s */", label, std::to_string(value) + "u", comment);
        case Language::fasm: return format("%-16s   =     %5s  ; %s", label, std::to_string(value), comment);
        // NASM and TASM break out of the switch and share the EQU form below.
        case Language::nasm:
        case Language::tasm: break;
    }
    return format("%-16s   EQU   %5s  ; %s", label, std::to_string(value), comment);
}

std::string comment_line(Language language, const std::string& text) {
    // For C the text is wrapped in a block comment, and for the assemblers it follows a semicolon.
    return (language == Language::c ? "/* " + text + " */" : "; " + text) + LINE_END;
}
