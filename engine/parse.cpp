// Optimal parse: cut each section into literals, runs and copies at least
// total cost under the current pass's bit prices.
//
// A backward dynamic programme computes, for every position, the cheapest way
// to code the rest of the section; a forward walk then emits the chosen
// tokens. The chosen run and copy lengths overwrite the candidate lengths, so
// each later pass considers at most what the previous one chose there: the
// candidates only narrow from pass to pass, and that is part of what decides
// the output bytes.
//
// Tie-breaks: among lengths of equal price the longer wins; a literal is taken
// only when strictly cheaper than both other options; a copy beats a run of
// equal price.
#include "engine_state.h"

#include <limits>

constexpr int32_t INF = std::numeric_limits<int32_t>::max();

// Cheapest run length at pos (narrowing the candidate to it) and its price.
static int32_t best_run(PositionRecords& records, int32_t pos)
{
    int32_t longest = records.run_length[pos];
    if (longest == 0) return INF;
    const int32_t* after = records.cost_to_end.data() + pos;
    int32_t best = INF, chosen = 0;
    for (int32_t k = 2; k <= longest; ++k) {
        if (after[k] <= best) {
            best = after[k];
            chosen = k;
        }
    }
    records.run_length[pos] = static_cast<uint8_t>(chosen);
    return best + run_cost;
}

// Cheapest copy length at pos (narrowing the candidate to it) and its price.
static int32_t best_match(PositionRecords& records, int32_t pos)
{
    int32_t longest = records.match_length[pos];
    if (longest == 0) return INF;
    const int32_t* after = records.cost_to_end.data() + pos;
    const int32_t* length_cost = cost_table + MATCH_SYMBOL_BIAS;
    int32_t best = INF, chosen = 0;
    for (int32_t k = 3; k <= longest; ++k) {
        int32_t price = after[k] + length_cost[k];
        if (price <= best) {
            best = price;
            chosen = k;
        }
    }
    records.match_length[pos] = static_cast<uint8_t>(chosen);
    return best + position_width(pos);
}

static void price_section(const uint8_t* data, int32_t n, PositionRecords& records)
{
    int32_t next = 0;
    records.cost_to_end[n] = 0;
    for (int32_t pos = n - 1; pos >= 0; --pos) {
        int32_t literal = next + cost_table[data[pos]];
        int32_t run = best_run(records, pos);
        int32_t match = best_match(records, pos);
        if (literal < run && literal < match) {
            records.choice[pos] = CHOICE_LITERAL;
            next = literal;
        } else if (run < match) {
            records.choice[pos] = CHOICE_RUN;
            next = run;
        } else {
            records.choice[pos] = CHOICE_MATCH;
            next = match;
        }
        records.cost_to_end[pos] = next;
    }
}

static void emit_tokens(const uint8_t* data, int32_t n, const PositionRecords& records,
                        std::vector<uint16_t>& words)
{
    size_t count = 0;
    for (int32_t pos = 0; pos < n;) {
        switch (records.choice[pos]) {
        case CHOICE_LITERAL:
            words[count++] = data[pos];
            pos += 1;
            break;
        case CHOICE_MATCH:
            words[count++] = static_cast<uint16_t>(records.match_length[pos] + MATCH_SYMBOL_BIAS);
            words[count++] = static_cast<uint16_t>(position_width(pos));
            words[count++] = records.match_source[pos];
            pos += records.match_length[pos];
            break;
        default:
            words[count++] = SYM_RUN;
            words[count++] = static_cast<uint16_t>(records.run_length[pos] - 2);
            pos += records.run_length[pos];
            break;
        }
    }
    words.resize(count);
}

void parse_sections()
{
    for (SectionState& section : sections) {
        // Every token covers at least as many bytes as it takes words.
        allocate(section.words, section.size);
        price_section(section.data, section.size, section.records);
        emit_tokens(section.data, section.size, section.records, section.words);
    }
}
