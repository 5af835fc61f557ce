// The program matches wildcards itself, because Windows has no fnmatch. On
// this host the C library's fnmatch is the reference: every pattern of the
// table must give its answer for every name.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>

#include "wildcards.h"

namespace {

const char* const patterns[] = {
    "*", "?", "*.bin", "a*", "*a", "a?c", "??", "*.*", ".*", ".?", "*b*", "a*b*c", "**", "*?",
    "[abc]", "[!abc]", "[^abc]", "[a-c]x", "[]]", "[!]]", "[a-]", "[-a]", "[", "[a", "a[", "[]",
    "[[:digit:]]*", "[[:upper:][:digit:]]", "[![:alpha:]]", "[[:nosuch:]]", "[[.a.]]", "[[=b=]]",
    "\\*", "\\?", "a\\", "\\a", "[\\]]", "[a\\-c]", "[c-a]", "[.]*", "?bin", "*\xc3\xa9*", "[\x80-\xff]*",
    "A*", "[A-C]", "*a*b", "a*a*c", "*b*b*", "?*?", "*[ab]?*c", "*.b*n", "*\\*", "*?bin",
};

const char* const names[] = {
    "", "a", "b", "A", "ab", "abc", "a.bin", ".bin", ".hidden", "..", ".", "x.b", "aXbYc", "ac",
    "ax", "]", "-", "[", "a[", "[]", "1", "1abc", "*", "?", "\\", "a\\", "\\a", "\xc3\xa9.bin",
    "cx", "bx", "abin", "AB", "abab", "aabbcc", "abcabc", "bbb", "a*c",
};

TEST(WildcardMatch, AgreesWithFnmatchOnEveryPatternAndName) {
    for (const char* pattern : patterns) {
        for (const char* name : names) {
            const bool expected = fnmatch(pattern, name, FNM_PERIOD) == 0;
            EXPECT_EQ(wildcard_match(pattern, name, false), expected)
                << "pattern \"" << pattern << "\", name \"" << name << "\"";
        }
    }
}

// Retrying every star over every split grows exponentially with the stars;
// this one, over a 60-character name, would not end in a lifetime.
TEST(WildcardMatch, ManyStarsOverALongNameAreAnsweredAtOnce) {
    std::string pattern;
    for (int i = 0; i < 24; ++i) {
        pattern += "*a";
    }
    const std::string name(60, 'a');
    EXPECT_FALSE(wildcard_match(pattern + "*b", name, false));
    EXPECT_TRUE(wildcard_match(pattern + "*b", name + "b", false));
    EXPECT_TRUE(wildcard_match(pattern, name, false));
    EXPECT_FALSE(wildcard_match(pattern, name.substr(0, 23), false));
}

TEST(WildcardMatch, IgnoringCaseFoldsOnlyAToZ) {
    EXPECT_TRUE(wildcard_match("*.BIN", "title.bin", true));
    EXPECT_TRUE(wildcard_match("[a-c]*", "Beta", true));
    EXPECT_TRUE(wildcard_match("[!A-C]*", "delta", true));
    EXPECT_FALSE(wildcard_match("[!A-C]*", "beta", true));
    EXPECT_FALSE(wildcard_match("\xc3\x89*", "\xc3\xa9", true));  // no folding beyond ASCII
    EXPECT_FALSE(wildcard_match("*.BIN", "title.bin", false));
}

TEST(NamePartStart, WindowsNamesAlsoSplitAtBackslashAndDrive) {
    struct Case {
        const char* pattern;
        std::size_t posix;
        std::size_t windows;
    };
    const Case cases[] = {
        {"*.bin", 0, 0},          {"gfx/*.bin", 4, 4},       {"gfx\\*.bin", 0, 4},
        {"C:*.bin", 0, 2},        {"C:\\gfx\\*.bin", 0, 7},  {"a/b\\*.bin", 2, 4},
        {"1:*.bin", 0, 0},        {"gfx/C:*.bin", 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(name_part_start(c.pattern, false), c.posix) << c.pattern;
        EXPECT_EQ(name_part_start(c.pattern, true), c.windows) << c.pattern;
    }
}

}  // namespace
