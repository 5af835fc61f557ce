// Labels for NASM, FASM, TASM and C, made from file names. vortanix takes a
// label from a file name as it is, so a legal DOS name such as AREA1-GAME.MOD,
// 1ST.PAL or MOV gives a label that an assembler or a compiler refuses. Every
// program that writes labels for another language takes them from here, so
// that the files they write agree on each label and can be used together.
//
// The rules, per language:
//   - a character the language does not take inside a name becomes '_'
//     (NASM keeps . ? @ # $ ~, FASM . ? @, TASM ? @ $, C none);
//   - a label that would start with a character the language cannot start
//     a name with (a digit, a dot, $ or @; in C also a '_' before a capital
//     or another '_', which C keeps for the compiler) gets "F_" in front;
//   - a label equal to a word the language reserves gets "_" after it: every
//     instruction, prefix, register, operator and directive that NASM or
//     FASM knows (MOV, INT, RET, TIMES, ALIGN, ST0, RAX, ...), TASM's own
//     directives besides those, C's keywords and the macros of its standard
//     headers. The lists are names/reserved/*.txt. Assemblers compare them
//     without case, C with it;
//   - a label that would equal one already made, or whose suffixed forms
//     would, gets "_2", "_3", ... after it (see LabelMaker).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

enum class Language { nasm, fasm, tasm, c };

// The language a word names: "nasm", "fasm", "tasm" or "c", in any case.
std::optional<Language> language_named(std::string_view word);

// prefix + name made valid for the language by the first three rules above;
// not compared with any other label.
std::string valid_label(const std::string& name, Language language, const std::string& prefix = "");

// Whether the language reads word as one of its own (as it compares: without
// case in the assemblers, with case in C).
bool is_reserved(const std::string& word, Language language);

// Hands out the labels of one output, or of several outputs meant to be used
// together, and keeps every label it has given, so that no two final labels
// are equal. A final label is a label as make() returns it or that label with
// one of the suffixes given to that call appended: a caller that will write
// LABEL, LABEL_LEN and LABEL_GAP names "_LEN" and "_GAP". So a file X_LEN
// beside a file X cannot both end up as X_LEN: whichever comes second is
// numbered. Two final labels count as equal when the language would take them
// as one name (NASM and C compare with case, FASM and TASM here without).
//
//   LabelMaker labels(Language::nasm, "GFX_");
//   std::string a = labels.make("title.pic", {"_LEN", "_GAP"});  // GFX_TITLE.PIC
//   std::string b = labels.make("mov", {"_LEN", "_GAP"});        // GFX_MOV
//
// Suffixes may differ from call to call (an archive's label with "_SIZE", its
// files' labels with "_LEN"): each call checks its own suffixes against every
// final label made before. A suffix must hold only characters the language
// takes inside a name; make() throws std::invalid_argument otherwise.
// Labels depend on the order of the calls, so callers that must agree make
// the same calls in the same order.
class LabelMaker {
public:
    LabelMaker(Language language, std::string prefix);

    // The label for name: valid_label(name), then with "_2", "_3", ... until
    // neither it nor any of its suffixed forms is taken or reserved; all of
    // them are taken from then on.
    std::string make(const std::string& name, const std::vector<std::string>& suffixes = {});

    // Takes a final label the caller writes itself, fixed, so that no label
    // made later equals it. Returns false when it is taken already.
    bool reserve(const std::string& label);

private:
    std::string key(const std::string& label) const;
    bool free(const std::string& label) const;

    Language language_;
    std::string prefix_;
    std::set<std::string> taken_;  // keys of every final label so far
};

// One LabelMaker over names, in order: labels[i] is the label of names[i].
std::vector<std::string> make_labels(const std::vector<std::string>& names, Language language,
                                     const std::string& prefix, const std::vector<std::string>& suffixes);
