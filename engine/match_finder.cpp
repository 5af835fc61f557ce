// Longest earlier copy for every position, at a cost bounded on every input.
//
// Walking every earlier position with the same byte is quadratic: a section of
// one byte value, runs of equal bytes between distinct ones, or periodic data
// with a few changed bytes all make every walk long, and stopping once the cap
// is reached does not help when the cap is rarely reached. Instead the sources
// are split by distance d = pos - src:
//
//  * d = 1..65 ("near"): here the no-overlap cap pos - src can bind. A backward
//    scan keeps, for each of the 65 distances, the common length of pos and
//    pos - d capped at 66: a fixed handful of vector operations per position.
//
//  * d >= 66 ("far"): the no-overlap cap never binds, since no length exceeds
//    66. Every position gets a key, its first min(66, n - pos) bytes, and the
//    keys are sorted. Runs of sorted keys sharing at least l bytes form nested
//    groups (a tree at most 66 deep). A source, once 66 behind the current
//    position, marks itself as the newest source in every group of depth 3 or
//    more that holds it. The best far source of a position is then the mark of
//    the deepest marked group above it: that group's depth is the longest
//    length any far source gives, and the mark is the newest such source.
//    Groups of a few keys are not marked but searched when asked.
//
// Time is linear apart from the key sort (at most eight linear rounds) and the
// group walks (at most 64 steps per position, each reading at most 8 slots; a
// few steps on ordinary data).
// Temporary memory is a few tens of bytes per position, freed on return.
#include "match_finder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Distances at which the no-overlap cap can still bind.
constexpr int32_t NEAR = MAX_COPY - 1;
// The near slots rounded up to whole 16-byte vectors; the extra slots carry
// distance 0 and so never yield a length.
constexpr int32_t WIDE = 80;

// Near pass. Slot k stands for distance WIDE - k, so that the bytes it
// compares, data[pos - WIDE + k], lie in ascending order and the loops
// vectorise; all arithmetic stays in bytes for the same reason.
void find_near(const uint8_t* data, int32_t n, uint8_t* length, int32_t* source)
{
    alignas(16) std::array<uint8_t, WIDE> common{};
    alignas(16) std::array<uint8_t, WIDE> distance{};
    alignas(16) std::array<uint8_t, WIDE> slot{};
    for (int32_t k = WIDE - NEAR; k < WIDE; ++k) distance[k] = static_cast<uint8_t>(WIDE - k);
    for (int32_t k = 0; k < WIDE; ++k) slot[k] = static_cast<uint8_t>(k);

    // common[k] becomes the common length of pos and pos - d, capped at 66
    // (and, since it restarts at the section end, at n - pos); capping it at d
    // as well keeps the copy before pos. Returns the best capped length.
    const auto update = [&](const uint8_t* at, uint8_t x, int32_t from) {
        uint8_t best = 0;
        for (int32_t k = from; k < WIDE; ++k) {
            const uint8_t grown = static_cast<uint8_t>(std::min<uint8_t>(common[k], MAX_COPY - 1) + 1);
            const uint8_t same = static_cast<uint8_t>(0 - (at[k - WIDE] == x));
            common[k] = grown & same; // branch-free so that the loop vectorises
            best = std::max(best, std::min(common[k], distance[k]));
        }
        return best;
    };
    // The highest slot, i.e. the shortest distance, that gives `best`. Slots
    // of distances beyond pos may hold stale values, but they all lie below
    // the valid slots, one of which gives `best`.
    const auto newest = [&](uint8_t best) {
        uint8_t found = 0;
        for (int32_t k = 0; k < WIDE; ++k) {
            const uint8_t hit = static_cast<uint8_t>(0 - (std::min(common[k], distance[k]) == best));
            found = std::max(found, static_cast<uint8_t>(slot[k] & hit));
        }
        return found;
    };

    for (int32_t pos = n - 1; pos >= 0; --pos) {
        const uint8_t x = data[pos];
        // Only distances up to pos have a source. The other slots are not read
        // again, because pos only decreases.
        const uint8_t best = pos >= WIDE ? update(data + pos, x, 0) : update(data + pos, x, WIDE - pos);
        length[pos] = 0;
        source[pos] = 0;
        if (best < MIN_COPY) continue;
        length[pos] = best;
        source[pos] = pos - distance[newest(best)];
    }
}

// Temporary arrays that need no clearing.
template <class T>
using Buffer = std::unique_ptr<T[]>;
template <class T>
Buffer<T> buffer(int32_t n)
{
    return std::make_unique_for_overwrite<T[]>(static_cast<size_t>(n));
}

// The positions sorted by key, and the common length of each sorted key with
// the one before it.
struct SortedKeys {
    Buffer<int32_t> order;  // slot -> position
    Buffer<uint8_t> common; // slot -> common length with slot - 1 (0 for slot 0)
};

// Bits of each key that the radix sort looks at.
constexpr int32_t KEY_BITS = 48;

// Stable LSD radix sort of key[0..n) (the low KEY_BITS bits), carrying order
// along. Wide digits for long sections, narrow ones where the counters would
// outweigh the keys.
template <int32_t DIGIT>
void radix_sort(Buffer<uint64_t>& key, Buffer<int32_t>& order, int32_t n)
{
    constexpr int32_t DIGITS = (KEY_BITS + DIGIT - 1) / DIGIT;
    constexpr size_t BUCKETS = size_t{1} << DIGIT;
    std::vector<int32_t> count(BUCKETS * DIGITS, 0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t d = 0; d < DIGITS; ++d) ++count[BUCKETS * d + ((key[j] >> (DIGIT * d)) & (BUCKETS - 1))];
    Buffer<uint64_t> key_to = buffer<uint64_t>(n);
    Buffer<int32_t> order_to = buffer<int32_t>(n);
    for (int32_t d = 0; d < DIGITS; ++d) {
        int32_t* at = &count[BUCKETS * d];
        if (at[(key[0] >> (DIGIT * d)) & (BUCKETS - 1)] == n) continue; // nothing moves
        int32_t sum = 0;
        for (size_t b = 0; b < BUCKETS; ++b) sum += std::exchange(at[b], sum);
        for (int32_t j = 0; j < n; ++j) {
            const int32_t to = at[(key[j] >> (DIGIT * d)) & (BUCKETS - 1)]++;
            key_to[to] = key[j];
            order_to[to] = order[j];
        }
        std::swap(key, key_to);
        std::swap(order, order_to);
    }
}

// Sorts the positions by their first min(66, n - pos) bytes, a key that is a
// prefix of a longer one first. The first bytes are packed into a word (each
// byte as its rank among the bytes present, 0 past the end) and radix sorted.
// Keys that still tie are few on most data and are sorted by comparing their
// remaining bytes; when many tie, prefix doubling over class numbers extends
// the sorted length to 66 instead, each round at most doubling it.
SortedKeys sort_keys(const uint8_t* data, int32_t n)
{
    std::array<uint32_t, 256> code{};
    for (int32_t i = 0; i < n; ++i) code[data[i]] = 1;
    uint32_t letters = 0;
    for (uint32_t& c : code)
        if (c) c = ++letters;
    const int32_t width = std::bit_width(letters);
    const int32_t packed = std::min(KEY_BITS / width, MAX_COPY);
    const int32_t bits = width * packed;
    const auto key_length = [n](int32_t p) { return std::min(MAX_COPY, n - p); };

    // key[j]: the packed first bytes of position order[j], the first byte in
    // the top place. Built in position order, then radix sorted.
    SortedKeys out{buffer<int32_t>(n), buffer<uint8_t>(n)};
    int32_t* order = out.order.get();
    Buffer<uint64_t> key = buffer<uint64_t>(n);
    uint64_t rolling = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        rolling = (rolling >> width) | uint64_t{code[data[i]]} << (bits - width);
        key[i] = rolling;
        order[i] = i;
    }
    if (n >= (1 << 14))
        radix_sort<12>(key, out.order, n);
    else
        radix_sort<8>(key, out.order, n);
    order = out.order.get();

    // Sorting on the remaining bytes only reorders positions of equal packed
    // keys, so key[j] stays the packed key of slot j.
    int32_t tied = 0;
    for (int32_t j = 1; j < n; ++j)
        if (key[j] == key[j - 1]) tied += (j == 1 || key[j - 1] != key[j - 2]) ? 2 : 1;
    Buffer<int32_t> rank; // position -> class of its key, when doubling ran
    if (tied > 0 && tied <= n / 16) {
        // Few ties: sort each run of equal packed keys on the rest of the key.
        const auto less = [&](int32_t a, int32_t b) {
            const int32_t cap = std::min(key_length(a), key_length(b));
            for (int32_t i = packed; i < cap; ++i)
                if (data[a + i] != data[b + i]) return data[a + i] < data[b + i];
            return key_length(a) < key_length(b);
        };
        for (int32_t j = 1; j < n; ++j) {
            if (key[j] != key[j - 1]) continue;
            int32_t hi = j + 1;
            while (hi < n && key[hi] == key[j]) ++hi;
            std::sort(order + j - 1, order + hi, less);
            j = hi - 1; // key[hi] differs from key[hi - 1]
        }
    } else if (tied > 0) {
        rank = buffer<int32_t>(n);
        int32_t classes = 0;
        for (int32_t j = 0; j < n; ++j) {
            if (j == 0 || key[j] != key[j - 1]) ++classes;
            rank[order[j]] = classes; // 0 is left for "past the end"
        }
        Buffer<int32_t> next = buffer<int32_t>(n), by_second = buffer<int32_t>(n);
        std::vector<int32_t> count(static_cast<size_t>(n) + 2);
        for (int32_t h = packed; h < MAX_COPY && classes < n;) {
            const int32_t step = std::min(h, MAX_COPY - h);
            // Class of the key at i + step; 0 past the end.
            const auto second = [&](int32_t i) { return i < n - step ? rank[i + step] : 0; };
            // Positions in order of their second part: those that start past
            // the end first, then `order` shifted.
            int32_t filled = 0;
            for (int32_t i = std::max(0, n - step); i < n; ++i) by_second[filled++] = i;
            for (int32_t j = 0; j < n; ++j)
                if (order[j] >= step) by_second[filled++] = order[j] - step;
            // Stable counting sort on the first part.
            std::fill(count.begin(), count.begin() + classes + 2, 0);
            for (int32_t i = 0; i < n; ++i) ++count[rank[i]];
            for (int32_t v = 1; v <= classes + 1; ++v) count[v] += count[v - 1];
            for (int32_t j = n - 1; j >= 0; --j) order[--count[rank[by_second[j]]]] = by_second[j];
            classes = 0;
            for (int32_t j = 0; j < n; ++j) {
                const int32_t i = order[j];
                if (j == 0 || rank[i] != rank[order[j - 1]] || second(i) != second(order[j - 1]))
                    ++classes;
                next[i] = classes;
            }
            std::swap(rank, next);
            h += step;
        }
    }

    out.common[0] = 0;
    for (int32_t j = 1; j < n; ++j) {
        const int32_t a = order[j - 1], b = order[j];
        int32_t len;
        if (const uint64_t diff = key[j - 1] ^ key[j]; diff != 0) {
            len = (std::countl_zero(diff) - (64 - bits)) / width;
        } else if (rank && rank[a] == rank[b]) {
            len = key_length(a); // equal keys are equally long
        } else {
            const int32_t cap = std::min(key_length(a), key_length(b));
            len = std::min(packed, cap);
            while (len < cap && data[a + len] == data[b + len]) ++len;
        }
        out.common[j] = static_cast<uint8_t>(len);
    }
    return out;
}

// Nested groups of sorted keys: a group holds the run of slots
// [first, first + size) whose keys share `depth` bytes, as long a run as does.
// Group 0, the root, holds everything.
struct Group {
    int32_t parent;
    int32_t newest; // large groups: the newest source in the group so far, -1 for none
    int32_t first;
    int32_t size;
    uint8_t depth;
};

// Groups this small are searched through when asked, instead of being kept
// up to date at every new source: on most data the deep groups are small and
// many, and updating them costs more than reading their few slots.
constexpr int32_t SMALL = 8;

struct Groups {
    Buffer<Group> group;
    Buffer<int32_t> deepest; // position -> deepest group holding it and another key
    Buffer<int32_t> marks;   // position -> first group above deepest that is not small
};

Groups build_groups(const SortedKeys& sorted, int32_t n)
{
    // A group opens only where two neighbouring keys share a byte, so there
    // are at most n - 1 of them besides the root.
    Groups g{buffer<Group>(n), buffer<int32_t>(n), buffer<int32_t>(n)};
    Group* group = g.group.get();
    group[0] = {0, -1, 0, n, 0};
    int32_t groups = 1;
    // The groups still open, depths rising from the root; at most 0..66.
    std::array<int32_t, MAX_COPY + 1> open{};
    int32_t top = 0;
    // The deepest group holding slots j - 1 and j, for the j before.
    int32_t before = 0;
    // Slots j - 1 and j share h bytes (j = n: the end, sharing nothing).
    const auto boundary = [&](int32_t j, uint8_t h) {
        int32_t closed = -1;
        while (group[open[top]].depth > h) {
            closed = open[top--];
            group[closed].size = j - group[closed].first;
            if (group[open[top]].depth >= h) group[closed].parent = open[top];
        }
        if (group[open[top]].depth < h) {
            group[groups] = {open[top], -1, closed >= 0 ? group[closed].first : j - 1, 0, h};
            if (closed >= 0) group[closed].parent = groups;
            open[++top] = groups++;
        }
        const int32_t here = open[top];
        g.deepest[sorted.order[j - 1]] = group[before].depth >= h ? before : here;
        before = here;
    };
    for (int32_t j = 1; j < n; ++j) boundary(j, sorted.common[j]);
    boundary(n, 0);

    // The lowest group at or above each group that is not small.
    Buffer<int32_t> kept = buffer<int32_t>(groups);
    std::fill(kept.get(), kept.get() + groups, -1);
    const auto small = [&](int32_t v) { return v != 0 && group[v].size <= SMALL; };
    for (int32_t v = 0; v < groups; ++v) {
        int32_t u = v;
        while (kept[u] < 0 && small(u)) u = group[u].parent;
        const int32_t found = kept[u] >= 0 ? kept[u] : u;
        for (u = v; kept[u] < 0; u = group[u].parent) {
            kept[u] = found;
            if (!small(u)) break;
        }
    }
    for (int32_t p = 0; p < n; ++p) g.marks[p] = kept[g.deepest[p]];
    return g;
}

// Far pass: improves on the near results with sources at distance >= 66.
void find_far(const uint8_t* data, int32_t n, uint8_t* length, int32_t* source)
{
    if (n <= MAX_COPY) return;
    const SortedKeys sorted = sort_keys(data, n);
    const Groups g = build_groups(sorted, n);
    Group* group = g.group.get();
    const int32_t* order = sorted.order.get();

    for (int32_t pos = MAX_COPY; pos < n; ++pos) {
        const int32_t joining = pos - MAX_COPY;
        for (int32_t v = g.marks[joining]; group[v].depth >= MIN_COPY; v = group[v].parent)
            group[v].newest = joining;

        // A far source must be strictly longer: on a tie the near one is newer.
        const uint8_t floor = std::max<uint8_t>(length[pos], MIN_COPY - 1);
        for (int32_t v = g.deepest[pos]; group[v].depth > floor; v = group[v].parent) {
            int32_t newest = group[v].newest;
            if (group[v].size <= SMALL) {
                for (int32_t s = group[v].first; s < group[v].first + group[v].size; ++s)
                    if (order[s] <= joining) newest = std::max(newest, order[s]);
            }
            if (newest >= 0) {
                length[pos] = group[v].depth;
                source[pos] = newest;
                break;
            }
        }
    }
}

} // namespace

void find_longest_matches(const uint8_t* data, int32_t n, uint8_t* length, int32_t* source)
{
    if (n <= 0) return;
    find_near(data, n, length, source);
    find_far(data, n, length, source);
}
