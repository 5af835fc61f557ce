#include "split_cost.h"

#include "archive_view.h"
#include "best_code.h"
#include "code_model.h"

#include <algorithm>
#include <cmath>

namespace {

// A stream ends on a byte boundary: on average half a byte is padding.
constexpr int64_t AVERAGE_STREAM_PADDING_BITS = 4;

// Counts up to this size take c * log2(c) from a table built once.
constexpr int32_t TABULATED_COUNTS = 1 << 16;
// Rounding in the entropy sum stays far below this many bits.
constexpr double ENTROPY_SLACK_BITS = 1.0;

const std::vector<double> tabulated_count_times_log = [] {
    std::vector<double> t(TABULATED_COUNTS, 0.0);
    for (int32_t c = 1; c < TABULATED_COUNTS; ++c) t[c] = c * std::log2(static_cast<double>(c));
    return t;
}();

double count_times_log(int32_t count) {
    return count < TABULATED_COUNTS ? tabulated_count_times_log[count]
                                    : count * std::log2(static_cast<double>(count));
}

int64_t head_bytes(const WeightTable& weights) {
    return static_cast<int64_t>(directory_offset(static_cast<size_t>(packed_table_length(weights))));
}

GroupPrice with_sections(int64_t head, int64_t stream_bits, int64_t files) {
    auto bits = [&](int64_t sections) {
        return 8 * (head + DIRECTORY_ENTRY_BYTES * sections) + stream_bits + AVERAGE_STREAM_PADDING_BITS * sections;
    };
    return {bits(files), bits(1)};
}

WeightTable weights_of(const GroupTally& group) {
    Weights scaled;
    scale_counts(group.counts.data(), scaled);
    WeightTable weights;
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) weights[s] = static_cast<uint8_t>(scaled[s]);
    return weights;
}

}  // namespace

bool tokens_of_section(const std::vector<uint8_t>& archive, int32_t index, const std::vector<uint8_t>& expected,
                       FileTokens& tokens) {
    std::vector<uint8_t> bytes;
    std::vector<Token> list;
    const int32_t size = engine_inspect_section(archive.data(), archive.size(), index, bytes, list);
    if (size < 0 || bytes != expected) return false;
    tokens = FileTokens{};
    tokens.bytes = size;
    for (const Token& token : list) {
        ++tokens.counts[token.symbol];
        tokens.field_bits += token.extra_bits;
    }
    return true;
}

void GroupTally::add(const FileTokens& file, int sign) {
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) counts[s] += sign * file.counts[s];
    field_bits += sign * file.field_bits;
    bytes += sign * file.bytes;
    files += sign;
}

void GroupTally::add(const GroupTally& other, int sign) {
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) counts[s] += sign * other.counts[s];
    field_bits += sign * other.field_bits;
    bytes += sign * other.bytes;
    files += sign * other.files;
}

GroupPrice price_bits(const GroupTally& group) {
    const WeightTable weights = weights_of(group);
    CodeLengths lengths;
    table_code_lengths(weights, lengths);
    int64_t stream_bits = group.field_bits;
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) stream_bits += int64_t{group.counts[s]} * lengths[s];
    return with_sections(head_bytes(weights), stream_bits, group.files);
}

GroupPrice price_floor(const GroupTally& group) { return price_floor(group, GroupTally{}); }

GroupPrice price_floor(const GroupTally& a, const GroupTally& b) {
    // A search calls this for every pair of groups, so it adds the two
    // tallies as it goes and walks the counts twice and no more: once for
    // the entropy and the largest count, once for the weights of the table.
    int32_t most = 0;
    int64_t tokens = 0;
    double sum = 0.0;
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
        const int32_t count = a.counts[s] + b.counts[s];
        most = std::max(most, count);
        tokens += count;
        sum += count_times_log(count);
    }
    WeightTable weights;
    const WeightScaler scaler(most);
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s)
        weights[s] = static_cast<uint8_t>(scaler.weight(a.counts[s] + b.counts[s]));
    const double n = static_cast<double>(tokens);
    const double entropy = tokens == 0 ? 0.0 : n * std::log2(n) - sum;
    const int64_t code_bits = std::max<int64_t>(0, static_cast<int64_t>(std::floor(entropy - ENTROPY_SLACK_BITS)));
    return with_sections(head_bytes(weights), a.field_bits + b.field_bits + code_bits, a.files + b.files);
}
