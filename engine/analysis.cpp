// Candidate analysis: what the parse may choose at each position besides a
// literal, found once before the first pass.
//
// At every position it records the longest run of the previous byte that
// starts there (2..33 bytes) and the longest earlier stretch of the same
// section that the bytes from there repeat (3..66 bytes, newest source among
// equals; see match_finder.h). The parse later narrows these lengths pass by
// pass but never widens them. The analysis also drives the progress line,
// which is all a user sees move during a long compression.
#include "compressor.h"
#include "match_finder.h"

#include <algorithm>

namespace {

// Longest run of data[pos - 1] starting at pos: 2..33 bytes, or 0 for none.
uint8_t run_candidate(const uint8_t* data, int32_t pos, int32_t remaining)
{
    if (pos == 0) return 0;
    uint8_t previous = data[pos - 1];
    int32_t i = 0;
    while (i < remaining && data[pos + i] == previous) {
        if (++i == MAX_RUN) break;
    }
    return static_cast<uint8_t>(i >= MIN_RUN ? i : 0);
}

void report_progress(const CompressContext& context, int32_t pos)
{
    if (pos % 128 != 0 || !context.settings.progress) return;
    context.settings.progress(static_cast<int32_t>(context.analysed_count * 999 / context.total_input_bytes),
                              static_cast<int32_t>(context.sections.size()));
}

void find_candidates(CompressContext& context, SectionState& section)
{
    const int32_t n = section.size;
    PositionRecords& records = section.records;
    std::vector<uint8_t> copy_length;
    std::vector<int32_t> copy_source;
    allocate(context, copy_length, n);
    allocate(context, copy_source, n);
    find_longest_matches(section.data, n, copy_length.data(), copy_source.data());

    for (int32_t pos = 0; pos < n; ++pos) {
        records.run_length[pos] = run_candidate(section.data, pos, n - pos);
        records.copy_length[pos] = copy_length[pos];
        // Sources past 65535 only occur in sections the layout refuses.
        records.copy_source[pos] = static_cast<uint16_t>(copy_source[pos]);
        report_progress(context, pos);
        ++context.analysed_count;
    }
}

bool fits_section(const SectionCandidates* known, int32_t n)
{
    const size_t size = static_cast<size_t>(n);
    return known != nullptr && known->run_length.size() == size && known->copy_length.size() == size &&
           known->copy_source.size() == size;
}

void analyse_section(CompressContext& context, SectionState& section, const SectionCandidates* known)
{
    const int32_t n = section.size;
    PositionRecords& records = section.records;
    allocate(context, records.cost_to_end, static_cast<size_t>(n) + 1);
    allocate(context, records.run_length, n);
    allocate(context, records.copy_length, n);
    allocate(context, records.copy_source, n);
    allocate(context, records.choice, n);
    if (fits_section(known, n)) {
        std::copy(known->run_length.begin(), known->run_length.end(), records.run_length.begin());
        std::copy(known->copy_length.begin(), known->copy_length.end(), records.copy_length.begin());
        std::copy(known->copy_source.begin(), known->copy_source.end(), records.copy_source.begin());
        context.analysed_count += n;
        report_progress(context, 0);
    } else {
        find_candidates(context, section);
    }
}

}  // namespace

void analyse_sections(CompressContext& context)
{
    context.analysed_count = 0;
    // Runs are priced once, here, before the first pass (tuning.h).
    context.run_price = run_price(context.prices[SYM_RUN]);
    const size_t count = context.sections.size();
    for (size_t i = 0; i < count; ++i) {
        const SectionCandidates* known = i < context.known_candidates.size() ? context.known_candidates[i] : nullptr;
        analyse_section(context, context.sections[i], known);
    }
    if (context.found_candidates == nullptr) return;
    std::vector<SectionCandidates>& found = *context.found_candidates;
    found.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const PositionRecords& records = context.sections[i].records;
        found[i] = {records.run_length, records.copy_length, records.copy_source};
    }
}
