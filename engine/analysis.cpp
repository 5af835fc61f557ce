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

void analyse_section(CompressContext& context, SectionState& section)
{
    const int32_t n = section.size;
    PositionRecords& records = section.records;
    allocate(context, records.cost_to_end, static_cast<size_t>(n) + 1);
    allocate(context, records.run_length, n);
    allocate(context, records.copy_length, n);
    allocate(context, records.copy_source, n);
    allocate(context, records.choice, n);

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

}  // namespace

void analyse_sections(CompressContext& context)
{
    context.analysed_count = 0;
    // Runs are priced once, here, before the first pass (tuning.h).
    context.run_price = run_price(context.prices[SYM_RUN]);
    for (SectionState& section : context.sections) analyse_section(context, section);
}
