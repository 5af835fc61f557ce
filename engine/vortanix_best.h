// Best mode: the same archive format as engine_compress, searched harder for
// a smaller image. Every decoder of the format reads its archives: the parse
// only uses tokens the format has, and the stored weight table is any table of
// 0..255 whose code the decoder rebuilds exactly as the writer did.
//
// It never returns an image longer than engine_compress would for the same
// input (that image is one of its candidates), and it decodes every section of
// the image it returns with the checked decoder and compares it with the input
// before returning; a mismatch is reported as ERR_BAD_SECTION. Errors and
// limits are those of engine_compress, reported the same way (-1 and
// engine_error). All working state lives in the call.
#pragma once

#include "vortanix.h"

#include <cstdint>
#include <functional>
#include <vector>

struct BestSettings {
    // Parses priced by the previous parse's symbol statistics.
    int32_t statistic_passes = 12;
    // Rounds of (search the weight table, parse again under its exact code).
    int32_t table_rounds = 2;
    // Candidate weight tables scored in each of those searches: a count, not
    // a time, so that the output does not depend on the machine.
    int64_t table_trials = 20000;
    // Told how far the search is, 0..999, after each parse pass and each
    // table round, and 1000 when it ends; empty: silent. Changes no output.
    std::function<void(int32_t permille)> progress;
};

int32_t engine_compress_best(const uint8_t* const* sections, const int32_t* sizes, int32_t count,
                             std::vector<uint8_t>& out, const BestSettings& settings = {});
