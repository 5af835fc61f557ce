// The fast match finder must give exactly the records of the plain search, on
// every kind of input, including the ones that make chain walks quadratic.
#include "match_finder.h"

#include "full_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Records {
    std::vector<uint8_t> length;
    std::vector<int32_t> source;
};

Records fast(const Bytes& data)
{
    const auto n = static_cast<int32_t>(data.size());
    // Poisoned so that a record the finder forgets to write shows up.
    Records r{std::vector<uint8_t>(data.size(), 0xEE), std::vector<int32_t>(data.size(), -7)};
    find_longest_matches(data.data(), n, r.length.data(), r.source.data());
    return r;
}

Records reference(const Bytes& data)
{
    const auto n = static_cast<int32_t>(data.size());
    Records r{std::vector<uint8_t>(data.size()), std::vector<int32_t>(data.size())};
    full_search(data.data(), n, r.length.data(), r.source.data());
    return r;
}

// Compares record by record and names the first difference.
void expect_same_as_full_search(const Bytes& data)
{
    const Records want = reference(data);
    const Records got = fast(data);
    for (size_t pos = 0; pos < data.size(); ++pos) {
        if (got.length[pos] != want.length[pos] || got.source[pos] != want.source[pos]) {
            ADD_FAILURE() << "n=" << data.size() << " pos=" << pos << ": expected length "
                          << int{want.length[pos]} << " from " << want.source[pos] << ", got length "
                          << int{got.length[pos]} << " from " << got.source[pos];
            return;
        }
    }
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(MatchFinder, HandWorkedSections)
{
    // Copies never overlap their destination, and the newest of equally long
    // sources wins.
    const Records abc = fast(text("abcabcabcabc"));
    const std::vector<uint8_t> abc_length{0, 0, 0, 3, 3, 3, 6, 5, 4, 3, 0, 0};
    const std::vector<int32_t> abc_source{0, 0, 0, 0, 1, 2, 0, 1, 2, 6, 0, 0};
    EXPECT_EQ(abc.length, abc_length);
    EXPECT_EQ(abc.source, abc_source);

    // Every earlier a is too close or too few bytes remain.
    const Records aaaa = fast(text("aaaa"));
    EXPECT_EQ(aaaa.length, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(aaaa.source, std::vector<int32_t>(4, 0));

    // The reference agrees on both, so the sweep below checks against a
    // search that gets these right.
    EXPECT_EQ(reference(text("abcabcabcabc")).length, abc_length);
    EXPECT_EQ(reference(text("abcabcabcabc")).source, abc_source);
}

TEST(MatchFinder, CapsAtSixtySixAndAtTheSectionEnd)
{
    // 200 equal bytes: from position 66 on, the source 66 back gives the full
    // 66 (nearer ones are cut by the no-overlap rule), until the end cuts it.
    const Records r = fast(Bytes(200, 'z'));
    for (int32_t pos = 0; pos < 200; ++pos) {
        const int32_t longest = std::min({66, 200 - pos, pos});
        SCOPED_TRACE(pos);
        if (longest < 3) {
            EXPECT_EQ(r.length[pos], 0);
            EXPECT_EQ(r.source[pos], 0);
        } else {
            EXPECT_EQ(r.length[pos], longest);
            // The newest source giving that length.
            EXPECT_EQ(r.source[pos], pos - longest);
        }
    }
}

TEST(MatchFinder, EmptySectionWritesNothing)
{
    uint8_t length = 0xEE;
    int32_t source = -7;
    find_longest_matches(nullptr, 0, &length, &source);
    EXPECT_EQ(length, 0xEE);
    EXPECT_EQ(source, -7);
}

// ---- the sweep ------------------------------------------------------------

using Generator = std::function<Bytes(std::mt19937&, int32_t)>;

Bytes random_over(std::mt19937& rng, int32_t n, uint32_t letters)
{
    Bytes d(static_cast<size_t>(n));
    for (auto& b : d) b = static_cast<uint8_t>('a' + rng() % letters);
    return d;
}

// Runs of `run` equal bytes, each ended by a byte that differs from the run
// and from the previous separators as far as 255 values allow.
Bytes runs_between_distinct(int32_t n, int32_t run)
{
    Bytes d;
    uint8_t separator = 0;
    while (static_cast<int32_t>(d.size()) < n) {
        for (int32_t i = 0; i < run && static_cast<int32_t>(d.size()) < n; ++i) d.push_back('a');
        if (++separator == 'a') ++separator;
        if (static_cast<int32_t>(d.size()) < n) d.push_back(separator);
    }
    return d;
}

// A period of random bytes repeated, then a few bytes changed.
Bytes periodic(std::mt19937& rng, int32_t n, int32_t period)
{
    const Bytes unit = random_over(rng, period, 256);
    Bytes d(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) d[i] = unit[i % period];
    for (int32_t k = 0; n > 0 && k < 1 + n / 4000; ++k) d[rng() % n] ^= static_cast<uint8_t>(1 + rng() % 255);
    return d;
}

Bytes text_like(std::mt19937& rng, int32_t n)
{
    static const char* words[] = {"mov", "ax", "bx", "int", "21h", "the", "section", "lodsb",
                                  "stosw", "loop", "db", "equ", "rep", "movsb", "push", "pop"};
    Bytes d;
    while (static_cast<int32_t>(d.size()) < n) {
        const std::string w = words[rng() % 16];
        d.insert(d.end(), w.begin(), w.end());
        d.push_back(rng() % 6 == 0 ? '\n' : ' ');
    }
    d.resize(static_cast<size_t>(n));
    return d;
}

// Random bytes in which stretches repeat at exactly the given distance.
Bytes copies_at(std::mt19937& rng, int32_t n, int32_t distance)
{
    Bytes d = random_over(rng, n, 256);
    for (int32_t k = 0; k < 1 + n / 300; ++k) {
        const int32_t start = static_cast<int32_t>(rng() % static_cast<uint32_t>(n + 1));
        const int32_t len = 1 + static_cast<int32_t>(rng() % 150);
        for (int32_t i = std::max(start, distance); i < std::min(n, start + len); ++i) d[i] = d[i - distance];
    }
    return d;
}

// Random bytes whose tail repeats an earlier stretch up to the last byte.
Bytes match_at_end(std::mt19937& rng, int32_t n)
{
    Bytes d = random_over(rng, n, 256);
    if (n < 2) return d;
    const int32_t tail = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(std::min(n / 2, 200) + 1));
    const int32_t from = static_cast<int32_t>(rng() % static_cast<uint32_t>(n - tail + 1));
    for (int32_t i = 0; i < tail && from + i < n - tail; ++i) d[n - tail + i] = d[from + i];
    return d;
}

// Random bytes with a few short stretches repeated two or three times, so
// that only a few keys share their first bytes.
Bytes few_short_repeats(std::mt19937& rng, int32_t n, uint32_t letters)
{
    Bytes d = random_over(rng, n, letters);
    for (int32_t k = 0; n > 100 && k < n / 400; ++k) {
        const int32_t len = 3 + static_cast<int32_t>(rng() % 18);
        const int32_t from = static_cast<int32_t>(rng() % static_cast<uint32_t>(n - len));
        for (uint32_t copies = 2 + rng() % 2; copies > 0; --copies) {
            // A shorter copy at the very end is a key that is a prefix of others.
            const int32_t part = rng() % 6 == 0 ? len - 1 : len;
            const int32_t to = part < len ? n - part : static_cast<int32_t>(rng() % static_cast<uint32_t>(n - len));
            for (int32_t i = 0; i < part; ++i) d[to + i] = d[from + i];
        }
    }
    return d;
}

std::vector<int32_t> small_sizes_and(std::vector<int32_t> large)
{
    std::vector<int32_t> sizes;
    for (int32_t n = 0; n <= 140; ++n) sizes.push_back(n);
    sizes.insert(sizes.end(), large.begin(), large.end());
    return sizes;
}

struct SweepCase {
    std::string name;
    Generator make;
    std::vector<int32_t> sizes;
};

std::vector<SweepCase> sweep_cases()
{
    std::vector<SweepCase> cases = {
        {"one letter", [](std::mt19937&, int32_t n) { return Bytes(static_cast<size_t>(n), 'a'); },
         small_sizes_and({1000, 65535})},
        {"two letters", [](std::mt19937& g, int32_t n) { return random_over(g, n, 2); },
         small_sizes_and({300, 1000, 4099, 12000})},
        {"four letters", [](std::mt19937& g, int32_t n) { return random_over(g, n, 4); },
         small_sizes_and({1000, 4096, 65535})},
        {"256 letters", [](std::mt19937& g, int32_t n) { return random_over(g, n, 256); },
         small_sizes_and({4096, 65535})},
        {"text", [](std::mt19937& g, int32_t n) { return text_like(g, n); }, small_sizes_and({5000, 65535})},
        {"few short repeats over 256 letters", [](std::mt19937& g, int32_t n) { return few_short_repeats(g, n, 256); },
         {200, 1000, 5000, 20000, 65535}},
        {"few short repeats over 16 letters", [](std::mt19937& g, int32_t n) { return few_short_repeats(g, n, 16); },
         {200, 1000, 5000, 20000, 65535}},
        {"match at end", [](std::mt19937& g, int32_t n) { return match_at_end(g, n); },
         small_sizes_and({500, 65535})},
    };
    for (int32_t run : {3, 64, 65, 66, 67, 130})
        cases.push_back({"runs of " + std::to_string(run) + " between distinct bytes",
                         [run](std::mt19937&, int32_t n) { return runs_between_distinct(n, run); },
                         {run * 3, 1000, run == 65 ? 9000 : 3000}});
    for (int32_t distance : {64, 65, 66, 67, 68})
        cases.push_back({"copies at distance " + std::to_string(distance),
                         [distance](std::mt19937& g, int32_t n) { return copies_at(g, n, distance); },
                         {100, 140, 2000, 65535}});
    for (int32_t period = 1; period <= 70; ++period)
        cases.push_back({"period " + std::to_string(period) + " with changed bytes",
                         [period](std::mt19937& g, int32_t n) { return periodic(g, n, period); },
                         {period * 2 + 66, 3000, period % 9 == 0 ? 65535 : 20000}});
    return cases;
}

TEST(MatchFinder, EqualsTheFullSearchOnRandomAndAdversarialInputs)
{
    uint32_t seed = 20261212;
    for (const SweepCase& c : sweep_cases()) {
        for (int32_t n : c.sizes) {
            SCOPED_TRACE(c.name + ", n=" + std::to_string(n) + ", seed=" + std::to_string(seed));
            std::mt19937 rng(seed++);
            expect_same_as_full_search(c.make(rng, n));
        }
    }
}

} // namespace
