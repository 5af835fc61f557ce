// The match search as the analysis describes it, without any shortcut: for
// every position, every earlier position with the same byte, newest first,
// each compared over up to 66 bytes. The benchmarks time it beside the fast
// finder to show what the finder saves, in two forms:
//  - plain_search keeps the chains as the analysis does, one node allocated
//    per position and linked newest first;
//  - plain_search_arrays walks the same positions kept in one array per byte
//    value, which is kinder to the cache (a lower bound for the plain search).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace bench_detail {

// Length of the copy from src for pos, capped as the analysis caps it.
inline int32_t copy_length(const uint8_t* data, int32_t n, int32_t pos, int32_t src)
{
    const int32_t cap = std::min({66, n - pos, pos - src});
    int32_t len = 0;
    while (len < cap && data[src + len] == data[pos + len]) ++len;
    return len;
}

} // namespace bench_detail

inline void plain_search(const uint8_t* data, int32_t n, uint8_t* length, int32_t* source)
{
    struct ChainNode {
        int32_t position;
        const ChainNode* next;
    };
    std::vector<std::unique_ptr<ChainNode>> nodes; // owns every node; the chains link them
    nodes.reserve(static_cast<size_t>(n));
    std::array<const ChainNode*, 256> head{};
    for (int32_t pos = 0; pos < n; ++pos) {
        int32_t best = -1, best_src = 0;
        for (const ChainNode* c = head[data[pos]]; c != nullptr; c = c->next) {
            const int32_t len = bench_detail::copy_length(data, n, pos, c->position);
            if (len > 2 && len > best) {
                best = len;
                best_src = c->position;
            }
        }
        length[pos] = static_cast<uint8_t>(std::max(best, 0));
        source[pos] = best_src;
        nodes.push_back(std::make_unique<ChainNode>(ChainNode{pos, head[data[pos]]}));
        head[data[pos]] = nodes.back().get();
    }
}

inline void plain_search_arrays(const uint8_t* data, int32_t n, uint8_t* length, int32_t* source)
{
    std::vector<std::vector<int32_t>> chain(256); // positions by byte value, oldest first
    for (int32_t pos = 0; pos < n; ++pos) {
        int32_t best = -1, best_src = 0;
        const std::vector<int32_t>& same = chain[data[pos]];
        for (auto it = same.rbegin(); it != same.rend(); ++it) {
            const int32_t len = bench_detail::copy_length(data, n, pos, *it);
            if (len > 2 && len > best) {
                best = len;
                best_src = *it;
            }
        }
        length[pos] = static_cast<uint8_t>(std::max(best, 0));
        source[pos] = best_src;
        chain[data[pos]].push_back(pos);
    }
}
