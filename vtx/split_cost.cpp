#include "split_cost.h"

#include "archive_view.h"
#include "best_code.h"
#include "code_model.h"

namespace {

// A stream ends on a byte boundary: on average half a byte is padding.
constexpr int64_t AVERAGE_STREAM_PADDING_BITS = 4;

}  // namespace

bool tokens_of_section(const std::vector<uint8_t>& archive, int32_t index, FileTokens& tokens) {
    std::vector<uint8_t> bytes;
    std::vector<Token> list;
    const int32_t size = engine_inspect_section(archive.data(), archive.size(), index, bytes, list);
    if (size < 0) return false;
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
    Weights scaled;
    scale_counts(group.counts.data(), scaled);
    WeightTable weights;
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) weights[s] = static_cast<uint8_t>(scaled[s]);
    CodeLengths lengths;
    table_code_lengths(weights, lengths);
    int64_t stream_bits = group.field_bits;
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) stream_bits += int64_t{group.counts[s]} * lengths[s];
    const int64_t head = static_cast<int64_t>(directory_offset(static_cast<size_t>(packed_table_length(weights))));
    auto with_sections = [&](int64_t sections) {
        return 8 * (head + DIRECTORY_ENTRY_BYTES * sections) + stream_bits + AVERAGE_STREAM_PADDING_BITS * sections;
    };
    return {with_sections(group.files), with_sections(1)};
}
