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
//    pos - d capped at 66; that is 65 byte operations per position.
//
//  * d >= 66 ("far"): the no-overlap cap never binds, since no length exceeds
//    66. Every position is ranked by its first min(66, n - pos) bytes; the
//    common length of two positions is then the minimum of the neighbour
//    common lengths between their ranks. Sources join a tree over ranks once
//    they are 66 behind the current position; the best length is reached at
//    the nearest joined rank on either side, and the newest source of that
//    length is the largest one within the rank range that keeps it.
//
// Everything is O(n log n) in time and a few tens of bytes per position of
// temporary memory, freed on return.
#include "match_finder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace {

// Distances at which the no-overlap cap can still bind.
constexpr int32_t NEAR = MAX_MATCH - 1;

// Near pass. Slot k of `common` belongs to distance NEAR - k, so that the
// bytes it compares, data[pos - NEAR + k], lie in ascending order and the
// loops vectorise.
void find_near(const uint8_t* data, int32_t n, uint8_t* length, int32_t* source)
{
    uint8_t common[NEAR] = {};
    uint8_t value[NEAR];
    uint8_t distance[NEAR];
    for (int32_t k = 0; k < NEAR; ++k) distance[k] = static_cast<uint8_t>(NEAR - k);

    for (int32_t pos = n - 1; pos >= 0; --pos) {
        const uint8_t x = data[pos];
        // Distances beyond pos have no source; their slots are never read again
        // because pos only decreases.
        const int32_t first = std::max<int32_t>(0, NEAR - pos);
        const uint8_t* window = data + pos - NEAR;
        uint8_t best = 0;
        for (int32_t k = first; k < NEAR; ++k) {
            const uint8_t grown = static_cast<uint8_t>(std::min<int32_t>(common[k] + 1, MAX_MATCH));
            common[k] = window[k] == x ? grown : 0;
            value[k] = std::min(common[k], distance[k]);
            best = std::max(best, value[k]);
        }
        length[pos] = 0;
        source[pos] = 0;
        if (best < MIN_MATCH) continue;
        // Among equal lengths the shortest distance is the newest source.
        int32_t k = NEAR - 1;
        while (value[k] != best) --k;
        length[pos] = best;
        source[pos] = pos - distance[k];
    }
}

// Ranks every position by its first min(66, n - pos) bytes (a shorter string
// that is a prefix of a longer one ranks first). Equal keys get equal ranks
// 1..m; rank 0 stands for "past the end". Prefix doubling with counting sorts:
// key lengths 1, 2, 4, ..., 64, 66, each step at most doubling, so every input
// costs at most eight linear rounds. Stops early once all ranks differ.
std::vector<int32_t> rank_prefixes(const uint8_t* data, int32_t n)
{
    const size_t un = static_cast<size_t>(n);
    std::vector<int32_t> rank(un), next(un), order(un), by_second(un);
    std::vector<int32_t> count(std::max<size_t>(un, 256) + 2);

    // Key length 1: the byte itself.
    for (int32_t i = 0; i < n; ++i) ++count[data[i] + 1];
    for (size_t v = 1; v < count.size(); ++v) count[v] += count[v - 1];
    for (int32_t i = 0; i < n; ++i) order[count[data[i]]++] = i;
    int32_t classes = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t i = order[j];
        if (j == 0 || data[i] != data[order[j - 1]]) ++classes;
        rank[i] = classes;
    }

    for (int32_t h = 1; h < MAX_MATCH && classes < n;) {
        const int32_t step = std::min(h, MAX_MATCH - h);
        const auto second = [&](int32_t i) { return i + step < n ? rank[i + step] : 0; };
        // Positions in order of their second half (key of i + step): those
        // whose second half is past the end come first, then `order` shifted.
        int32_t filled = 0;
        for (int32_t i = std::max(0, n - step); i < n; ++i) by_second[filled++] = i;
        for (int32_t j = 0; j < n; ++j)
            if (order[j] >= step) by_second[filled++] = order[j] - step;
        // Stable counting sort on the first half.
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
        rank.swap(next);
        h += step;
    }
    return rank;
}

// A segment tree over a power-of-two number of leaves with the searches
// "how far can a range grow while its aggregate satisfies f".
template <class T, class Op>
struct RankTree {
    size_t size;
    T identity;
    std::vector<T> node;

    RankTree(size_t leaves, T id)
        : size(std::bit_ceil(std::max<size_t>(leaves, 1))), identity(id), node(2 * size, id)
    {
    }

    void build()
    {
        for (size_t i = size - 1; i >= 1; --i) node[i] = Op{}(node[2 * i], node[2 * i + 1]);
    }
    void set(size_t i, T v)
    {
        i += size;
        node[i] = v;
        for (i >>= 1; i >= 1; i >>= 1) node[i] = Op{}(node[2 * i], node[2 * i + 1]);
    }
    // Aggregate over [l, r).
    T reduce(size_t l, size_t r) const
    {
        T left = identity, right = identity;
        for (l += size, r += size; l < r; l >>= 1, r >>= 1) {
            if (l & 1) left = Op{}(left, node[l++]);
            if (r & 1) right = Op{}(node[--r], right);
        }
        return Op{}(left, right);
    }
    // Largest r >= l such that f holds on [l, r); f(identity) must hold.
    template <class F>
    size_t grow_right(size_t l, F f) const
    {
        if (l == size) return size;
        l += size;
        T acc = identity;
        do {
            while ((l & 1) == 0) l >>= 1;
            if (!f(Op{}(acc, node[l]))) {
                while (l < size) {
                    l *= 2;
                    if (f(Op{}(acc, node[l]))) acc = Op{}(acc, node[l++]);
                }
                return l - size;
            }
            acc = Op{}(acc, node[l++]);
        } while ((l & (~l + 1)) != l);
        return size;
    }
    // Smallest l <= r such that f holds on [l, r); f(identity) must hold.
    template <class F>
    size_t grow_left(size_t r, F f) const
    {
        if (r == 0) return 0;
        r += size;
        T acc = identity;
        do {
            --r;
            while (r > 1 && (r & 1)) r >>= 1;
            if (!f(Op{}(node[r], acc))) {
                while (r < size) {
                    r = 2 * r + 1;
                    if (f(Op{}(node[r], acc))) acc = Op{}(node[r--], acc);
                }
                return r + 1 - size;
            }
            acc = Op{}(node[r], acc);
        } while ((r & (~r + 1)) != r);
        return 0;
    }
};

struct Min {
    uint8_t operator()(uint8_t a, uint8_t b) const { return std::min(a, b); }
};
struct Max {
    int32_t operator()(int32_t a, int32_t b) const { return std::max(a, b); }
};

// Far pass: improves on the near results with sources at distance >= 66.
void find_far(const uint8_t* data, int32_t n, uint8_t* length, int32_t* source)
{
    if (n <= MAX_MATCH) return;
    const size_t un = static_cast<size_t>(n);
    const auto key_length = [n](int32_t p) { return std::min(MAX_MATCH, n - p); };

    // Slot of each position in key order, equal keys by position. Leaf s of
    // `common` is the common length of the keys in slots s - 1 and s (0 at
    // s = 0 and past the end, so no range ever grows over them).
    std::vector<int32_t> slot = rank_prefixes(data, n);
    RankTree<uint8_t, Min> common(un, UINT8_MAX);
    std::fill(common.node.begin() + static_cast<std::ptrdiff_t>(common.size), common.node.end(), 0);
    {
        std::vector<int32_t> start(un + 2, 0), sorted(un);
        for (int32_t i = 0; i < n; ++i) ++start[static_cast<size_t>(slot[i]) + 1];
        for (size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
        for (int32_t i = 0; i < n; ++i) sorted[start[slot[i]]++] = i;
        for (size_t j = 1; j < un; ++j) {
            const int32_t a = sorted[j - 1], b = sorted[j];
            int32_t len;
            if (slot[a] == slot[b]) {
                len = key_length(a); // equal keys are equally long
            } else {
                const int32_t cap = std::min(key_length(a), key_length(b));
                len = 0;
                while (len < cap && data[a + len] == data[b + len]) ++len;
            }
            common.node[common.size + j] = static_cast<uint8_t>(len);
        }
        common.build();
        for (size_t j = 0; j < un; ++j) slot[sorted[j]] = static_cast<int32_t>(j);
    }

    // Leaf s: the position in slot s once it is far enough behind to be a
    // source, else -1.
    RankTree<int32_t, Max> sources(un, -1);
    const auto absent = [](int32_t v) { return v < 0; };
    for (int32_t pos = MAX_MATCH; pos < n; ++pos) {
        const int32_t joining = pos - MAX_MATCH;
        sources.set(static_cast<size_t>(slot[joining]), joining);

        // A far source must be strictly longer: on a tie the near one is newer.
        if (length[pos] >= key_length(pos)) continue;
        const size_t r = static_cast<size_t>(slot[pos]);
        const size_t left = sources.grow_left(r, absent);
        const size_t right = sources.grow_right(r + 1, absent);
        uint8_t best = 0;
        if (left > 0) best = common.reduce(left, r + 1);
        if (right < un) best = std::max(best, common.reduce(r + 1, right + 1));
        if (best < MIN_MATCH || best <= length[pos]) continue;

        // Every slot sharing `best` bytes with pos, and the newest source there.
        const auto shares = [best](uint8_t v) { return v >= best; };
        const size_t lo = common.grow_left(r + 1, shares) - 1;
        const size_t hi = common.grow_right(r + 1, shares);
        length[pos] = best;
        source[pos] = sources.reduce(lo, hi);
    }
}

} // namespace

void find_longest_matches(const uint8_t* data, int32_t n, uint8_t* length, int32_t* source)
{
    if (n <= 0) return;
    find_near(data, n, length, source);
    find_far(data, n, length, source);
}
