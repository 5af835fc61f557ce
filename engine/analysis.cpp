// Candidate analysis: what the parse may choose at each position besides a
// literal, found once before the first pass.
//
// At every position it records the longest run of the previous byte that
// starts there (2..33 bytes) and the longest earlier stretch of the same
// section that the bytes from there repeat (3..66 bytes, newest source among
// equals; see match_finder.h). The parse later narrows these lengths pass by
// pass but never widens them. The analysis also drives the progress line,
// which is all a user sees move during a long compression.
#include "engine_state.h"
#include "match_finder.h"

static int64_t analysed_count = 0;  // positions analysed so far, over all sections

// Longest run of data[pos - 1] starting at pos: 2..33 bytes, or 0 for none.
static uint8_t run_candidate(const uint8_t* data, int32_t pos, int32_t remaining)
{
    if (pos == 0) return 0;
    uint8_t previous = data[pos - 1];
    int32_t i = 0;
    while (i < remaining && data[pos + i] == previous) {
        if (++i == MAX_RUN) break;
    }
    return static_cast<uint8_t>(i >= 2 ? i : 0);
}

static void report_progress(int32_t pos)
{
    if (pos % 128 != 0 || engine_progress == nullptr) return;
    engine_progress(static_cast<int32_t>(analysed_count * 999 / total_input_bytes));
}

static void analyse_section(SectionState& section)
{
    const int32_t n = section.size;
    PositionRecords& records = section.records;
    allocate(records.cost_to_end, static_cast<size_t>(n) + 1);
    allocate(records.run_length, n);
    allocate(records.match_length, n);
    allocate(records.match_source, n);
    allocate(records.choice, n);

    std::vector<uint8_t> match_length;
    std::vector<int32_t> match_source;
    allocate(match_length, n);
    allocate(match_source, n);
    find_longest_matches(section.data, n, match_length.data(), match_source.data());

    for (int32_t pos = 0; pos < n; ++pos) {
        records.run_length[pos] = run_candidate(section.data, pos, n - pos);
        records.match_length[pos] = match_length[pos];
        // Sources past 65535 only occur in sections the layout refuses.
        records.match_source[pos] = static_cast<uint16_t>(match_source[pos]);
        report_progress(pos);
        ++analysed_count;
    }
}

void analyse_sections()
{
    analysed_count = 0;
    // A run is priced once, here, at what the run symbol costs before the
    // first pass; it keeps that price although the code changes every pass.
    run_cost = cost_table[SYM_RUN] + RUN_FIELD_BITS;
    for (SectionState& section : sections) analyse_section(section);
}
