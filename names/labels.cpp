#include "labels.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "reserved_words_text.h"

namespace {

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Characters each language takes inside a label. NASM takes . ? @ # $ ~ too;
// FASM reads # and ~ as operators and $ as the current address; TASM reads a
// dot inside a name as a structure field, so it keeps only ? @ $.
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
// FASM; a leading $ or @ means something else to each assembler. C keeps
// names that start with '_' and a capital or a second '_' for the compiler.
bool allowed_start(const std::string& label, Language language) {
    if (label.empty()) return false;
    const char c = label[0];
    if (language == Language::c && c == '_') {
        return label.size() == 1 || !(label[1] == '_' || (label[1] >= 'A' && label[1] <= 'Z'));
    }
    return is_letter(c) || c == '_' || (c == '?' && language != Language::c);
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// The words of one list: a line each, '#' lines are comments.
void add_words(std::unordered_set<std::string>& words, std::string_view list, bool fold_case) {
    while (!list.empty()) {
        const std::size_t end = std::min(list.find('\n'), list.size());
        std::string word(list.substr(0, end));
        list.remove_prefix(std::min(end + 1, list.size()));
        if (!word.empty() && word.back() == '\r') word.pop_back();
        if (word.empty() || word[0] == '#') continue;
        words.insert(fold_case ? upper(word) : word);
    }
}

struct ReservedWords {
    std::unordered_set<std::string> nasm, fasm, tasm, c;

    ReservedWords() {
        add_words(nasm, nasm_txt, true);
        add_words(fasm, fasm_txt, true);
        // TASM knows the same instructions and registers as the other two.
        add_words(tasm, tasm_txt, true);
        add_words(tasm, nasm_txt, true);
        add_words(tasm, fasm_txt, true);
        add_words(c, c_txt, false);
    }

    const std::unordered_set<std::string>& of(Language language) const {
        switch (language) {
            case Language::nasm: return nasm;
            case Language::fasm: return fasm;
            case Language::tasm: return tasm;
            case Language::c: return c;
        }
        return c;
    }
};

const ReservedWords& reserved_words() {
    static const ReservedWords words;
    return words;
}

// The assemblers compare their own words without case.
std::string word_key(const std::string& word, Language language) {
    return language == Language::c ? word : upper(word);
}

// The next label to try after base: _2, _3, ...
std::string numbered(const std::string& base, int n) {
    return n == 1 ? base : base + "_" + std::to_string(n);
}

}  // namespace

std::optional<Language> language_named(std::string_view word) {
    const std::string key = upper(std::string(word));
    if (key == "NASM") return Language::nasm;
    if (key == "FASM") return Language::fasm;
    if (key == "TASM") return Language::tasm;
    if (key == "C") return Language::c;
    return std::nullopt;
}

bool is_reserved(const std::string& word, Language language) {
    return reserved_words().of(language).count(word_key(word, language)) != 0;
}

std::string valid_label(const std::string& name, Language language, const std::string& prefix) {
    std::string label = prefix + name;
    for (char& c : label) {
        if (!allowed_inside(c, language)) c = '_';
    }
    if (!allowed_start(label, language)) label = "F_" + label;
    if (is_reserved(label, language)) label += "_";
    return label;
}

LabelMaker::LabelMaker(Language language, std::string prefix) : language_(language), prefix_(std::move(prefix)) {}

std::string LabelMaker::key(const std::string& label) const {
    return language_ == Language::c || language_ == Language::nasm ? label : upper(label);
}

bool LabelMaker::free(const std::string& label) const {
    return taken_.count(key(label)) == 0 && !is_reserved(label, language_);
}

std::string LabelMaker::make(const std::string& name, const std::vector<std::string>& suffixes) {
    for (const std::string& suffix : suffixes) {
        if (suffix.empty() || !std::all_of(suffix.begin(), suffix.end(),
                                           [this](char c) { return allowed_inside(c, language_); })) {
            throw std::invalid_argument("label suffix \"" + suffix + "\" is not valid inside a name");
        }
    }
    const std::string base = valid_label(name, language_, prefix_);
    for (int n = 1;; ++n) {
        const std::string label = numbered(base, n);
        const bool all_free = free(label) && std::all_of(suffixes.begin(), suffixes.end(), [&](const std::string& s) {
                                  return free(label + s);
                              });
        if (!all_free) continue;
        taken_.insert(key(label));
        for (const std::string& suffix : suffixes) taken_.insert(key(label + suffix));
        return label;
    }
}

bool LabelMaker::reserve(const std::string& label) {
    return taken_.insert(key(label)).second;
}

std::vector<std::string> make_labels(const std::vector<std::string>& names, Language language,
                                     const std::string& prefix, const std::vector<std::string>& suffixes) {
    LabelMaker maker(language, prefix);
    std::vector<std::string> labels;
    for (const std::string& name : names) labels.push_back(maker.make(name, suffixes));
    return labels;
}
