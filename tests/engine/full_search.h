// The match search written out plainly, as the reference the fast finder must
// equal record for record. Only one shortcut, which cannot change a result: a
// candidate of length 3 or more starts with the same three bytes as pos, so
// only earlier positions with those three bytes are walked (newest first), and
// the walk stops once the best length equals the largest possible one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

inline void full_search(const uint8_t* data, int32_t n, uint8_t* length, int32_t* source)
{
    constexpr int32_t longest = 66;
    std::unordered_map<uint32_t, std::vector<int32_t>> earlier; // by first three bytes
    for (int32_t pos = 0; pos < n; ++pos) {
        int32_t best = 0, best_src = 0;
        if (n - pos >= 3) {
            const uint32_t key = uint32_t{data[pos]} << 16 | uint32_t{data[pos + 1]} << 8 | data[pos + 2];
            std::vector<int32_t>& list = earlier[key];
            for (auto it = list.rbegin(); it != list.rend() && best < std::min(longest, n - pos); ++it) {
                const int32_t src = *it;
                const int32_t cap = std::min({longest, n - pos, pos - src});
                int32_t len = 0;
                while (len < cap && data[src + len] == data[pos + len]) ++len;
                if (len >= 3 && len > best) {
                    best = len;
                    best_src = src;
                }
            }
            list.push_back(pos);
        }
        length[pos] = static_cast<uint8_t>(best);
        source[pos] = best_src;
    }
}
