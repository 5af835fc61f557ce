// Longest earlier copy for every position of a section.
//
// For each position pos of data[0..n) the candidate is the longest stretch
// data[src..src+len) equal to data[pos..pos+len) with src < pos, where len is
// capped at 66, at the bytes remaining (n - pos) and at pos - src (a copy never
// overlaps the bytes it produces). Among equally long stretches the newest
// (largest) src wins. A length below 3 is no candidate.
#pragma once

#include "format.h"

#include <cstdint>

// Fills length[pos] (0 for none, else MIN_COPY..MAX_COPY) and source[pos]
// (0 for none) for every pos in 0..n-1. May throw std::bad_alloc. Keeps no
// state between calls, so calls on different threads may overlap.
void find_longest_matches(const uint8_t* data, int32_t n, uint8_t* length, int32_t* source);
