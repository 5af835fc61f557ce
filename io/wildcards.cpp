#include "wildcards.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
constexpr bool WINDOWS_NAMES = true;

// The command line and the C library take names in the ANSI code page, so a
// name found in a folder is handed on in it too. A name that code page cannot
// spell could not be opened through it anyway: it is left out.
bool narrow_name(const std::filesystem::path& path, std::string& name) {
    const std::wstring& wide = path.native();
    const int wide_length = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, nullptr, 0,
                                           nullptr, &lossy);
    if (length <= 0 || lossy) {
        return false;
    }
    name.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, name.data(), length, nullptr,
                        nullptr);
    return true;
}
#else
constexpr bool WINDOWS_NAMES = false;

bool narrow_name(const std::filesystem::path& path, std::string& name) {
    name = path.string();
    return true;
}
#endif

bool is_pattern(const std::string& arg) {
    return !arg.empty() && arg[0] != '-' && arg.find_first_of("*?") != std::string::npos;
}

unsigned char fold(unsigned char c, bool ignore_case) {
    return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The "C" locale's character classes, by their names in [:name:].
bool in_class(const std::string& name, unsigned char c) {
    const int ch = c;
    if (name == "alnum") return std::isalnum(ch) != 0;
    if (name == "alpha") return std::isalpha(ch) != 0;
    if (name == "blank") return ch == ' ' || ch == '\t';
    if (name == "cntrl") return std::iscntrl(ch) != 0;
    if (name == "digit") return std::isdigit(ch) != 0;
    if (name == "graph") return std::isgraph(ch) != 0;
    if (name == "lower") return std::islower(ch) != 0;
    if (name == "print") return std::isprint(ch) != 0;
    if (name == "punct") return std::ispunct(ch) != 0;
    if (name == "space") return std::isspace(ch) != 0;
    if (name == "upper") return std::isupper(ch) != 0;
    if (name == "xdigit") return std::isxdigit(ch) != 0;
    return false;
}

// The result of reading one set "[...]" that starts at pattern[at].
struct SetMatch {
    bool closed = false;   // false: no closing ']', so the '[' is an ordinary character
    bool matches = false;  // whether c is in the set
    std::size_t end = 0;   // the index just past the closing ']'
};

// Reads one member of a set at pattern[i]: an escaped or plain character, or
// a one-character [.c.] or [=c=]. Returns false at the end of the pattern.
bool set_character(const std::string& pattern, std::size_t& i, unsigned char& c) {
    if (i >= pattern.size()) {
        return false;
    }
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
        ++i;
    } else if (pattern[i] == '[' && i + 4 < pattern.size() && (pattern[i + 1] == '.' || pattern[i + 1] == '=') &&
               pattern[i + 3] == pattern[i + 1] && pattern[i + 4] == ']') {
        c = static_cast<unsigned char>(pattern[i + 2]);
        i += 5;
        return true;
    }
    c = static_cast<unsigned char>(pattern[i++]);
    return true;
}

SetMatch match_set(const std::string& pattern, std::size_t at, unsigned char c, bool ignore_case) {
    SetMatch result;
    std::size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) {
        ++i;
    }
    bool found = false;
    bool first = true;
    c = fold(c, ignore_case);
    while (i < pattern.size()) {
        if (pattern[i] == ']' && !first) {
            result.closed = true;
            result.matches = found != negated;
            result.end = i + 1;
            return result;
        }
        first = false;
        if (pattern.compare(i, 2, "[:") == 0) {
            const std::size_t close = pattern.find(":]", i + 2);
            if (close == std::string::npos) {
                return result;
            }
            found = found || in_class(pattern.substr(i + 2, close - i - 2), c);
            i = close + 2;
            continue;
        }
        unsigned char low = 0;
        if (!set_character(pattern, i, low)) {
            return result;
        }
        unsigned char high = low;
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            ++i;
            if (!set_character(pattern, i, high)) {
                return result;
            }
        }
        if (ignore_case) {
            for (unsigned ch = low; ch <= high; ++ch) {
                found = found || fold(static_cast<unsigned char>(ch), true) == c;
            }
        } else {
            found = found || (c >= low && c <= high);
        }
    }
    return result;
}

// Matches the one-character token at pattern[p] ('?', a set, an escaped or
// plain character) against name[n]; on success sets next to the token's end.
bool match_token(const std::string& pattern, std::size_t p, const std::string& name, std::size_t n,
                 bool ignore_case, std::size_t& next) {
    const bool leading_dot = n == 0 && name[0] == '.';
    const unsigned char c = static_cast<unsigned char>(name[n]);
    const char token = pattern[p];
    if (token == '?') {
        next = p + 1;
        return !leading_dot;
    }
    if (token == '[') {
        const SetMatch set = match_set(pattern, p, c, ignore_case);
        if (set.closed) {
            next = set.end;
            return !leading_dot && set.matches;
        }
    }
    if (token == '\\') {
        // A '\' at the very end matches nothing.
        if (++p >= pattern.size()) {
            return false;
        }
    }
    next = p + 1;
    return fold(static_cast<unsigned char>(pattern[p]), ignore_case) == fold(c, ignore_case);
}

// The glob proper. Only the last '*' seen is ever retried, one character
// further each time: whatever an earlier star matched, a later star can
// take up as well, so going back further finds nothing new. That keeps the
// work to the pattern's length times the name's, where retrying every star
// grows exponentially with their number.
bool match_from_start(const std::string& pattern, const std::string& name, bool ignore_case) {
    constexpr std::size_t NONE = std::string::npos;
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star_p = NONE;  // the pattern just after the last '*'
    std::size_t star_n = 0;     // where in the name that star's match ends now
    while (n < name.size()) {
        std::size_t next = 0;
        if (p < pattern.size() && pattern[p] == '*') {
            // '*' never matches a leading '.', not even as the empty run.
            if (n == 0 && name[0] == '.') {
                return false;
            }
            while (p < pattern.size() && pattern[p] == '*') {
                ++p;
            }
            star_p = p;
            star_n = n;
        } else if (p < pattern.size() && match_token(pattern, p, name, n, ignore_case, next)) {
            p = next;
            ++n;
        } else if (star_p != NONE) {
            p = star_p;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

std::size_t name_part_start(const std::string& pattern, bool windows_names) {
    const std::size_t separator = pattern.find_last_of(windows_names ? "/\\" : "/");
    std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    // "C:*.bin" names the current folder of drive C.
    if (windows_names && start == 0 && pattern.size() >= 2 && pattern[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(pattern[0]))) {
        start = 2;
    }
    return start;
}

bool wildcard_match(const std::string& pattern, const std::string& name, bool ignore_case) {
    return match_from_start(pattern, name, ignore_case);
}

std::vector<std::string> match_wildcard(const std::string& pattern) {
    const std::size_t start = name_part_start(pattern, WINDOWS_NAMES);
    // The folder part is kept exactly as typed so that the names we hand on
    // look like the ones the shell would have produced.
    const std::string folder_prefix = pattern.substr(0, start);
    const std::string name_pattern = pattern.substr(start);
    const std::filesystem::path folder = folder_prefix.empty() ? "." : folder_prefix;

    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error) {
        return names;
    }
    for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (error) {
            break;
        }
        std::string name;
        if (narrow_name(entry->path().filename(), name) && wildcard_match(name_pattern, name, WINDOWS_NAMES)) {
            names.push_back(folder_prefix + name);
        }
    }
    // std::string compares its characters as unsigned bytes, which is the
    // order the names are promised in.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> expand_wildcards(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::vector<std::string> names;
        if (is_pattern(arg)) {
            names = match_wildcard(arg);
        }
        if (names.empty()) {
            args.push_back(arg);
        } else {
            args.insert(args.end(), names.begin(), names.end());
        }
    }
    return args;
}
