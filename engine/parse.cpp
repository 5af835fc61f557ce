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
#include "compressor.h"

#include <limits>

namespace {

constexpr int32_t INF = std::numeric_limits<int32_t>::max();

static_assert(MIN_RUN >= 2 && MIN_COPY >= 3,
              "every token covers at least as many bytes as it takes words, so n words always suffice");

// Cheapest run length at pos (narrowing the candidate to it) and its price.
int32_t best_run(PositionRecords& records, int32_t run_price, int32_t pos)
{
    int32_t longest = records.run_length[pos];
    if (longest == 0) return INF;
    const int32_t* after = records.cost_to_end.data() + pos;
    int32_t best = INF, chosen = 0;
    for (int32_t k = MIN_RUN; k <= longest; ++k) {
        if (after[k] <= best) {
            best = after[k];
            chosen = k;
        }
    }
    records.run_length[pos] = static_cast<uint8_t>(chosen);
    return best + run_price;
}

// Cheapest copy length at pos (narrowing the candidate to it) and its price.
int32_t best_copy(PositionRecords& records, const int32_t* prices, int32_t pos)
{
    int32_t longest = records.copy_length[pos];
    if (longest == 0) return INF;
    const int32_t* after = records.cost_to_end.data() + pos;
    const int32_t* length_price = prices + COPY_SYMBOL_BIAS;
    int32_t best = INF, chosen = 0;
    for (int32_t k = MIN_COPY; k <= longest; ++k) {
        int32_t price = after[k] + length_price[k];
        if (price <= best) {
            best = price;
            chosen = k;
        }
    }
    records.copy_length[pos] = static_cast<uint8_t>(chosen);
    return best + source_width(pos);
}

void price_section(const CompressContext& context, const uint8_t* data, int32_t n, PositionRecords& records)
{
    const int32_t* prices = context.prices;
    const int32_t run_price = context.run_price;
    int32_t next = 0;
    records.cost_to_end[n] = 0;
    for (int32_t pos = n - 1; pos >= 0; --pos) {
        int32_t literal = next + prices[data[pos]];
        int32_t run = best_run(records, run_price, pos);
        int32_t copy = best_copy(records, prices, pos);
        if (literal < run && literal < copy) {
            records.choice[pos] = CHOICE_LITERAL;
            next = literal;
        } else if (run < copy) {
            records.choice[pos] = CHOICE_RUN;
            next = run;
        } else {
            records.choice[pos] = CHOICE_COPY;
            next = copy;
        }
        records.cost_to_end[pos] = next;
    }
}

void emit_tokens(const uint8_t* data, int32_t n, const PositionRecords& records, std::vector<uint16_t>& words)
{
    size_t count = 0;
    for (int32_t pos = 0; pos < n;) {
        switch (records.choice[pos]) {
        case CHOICE_LITERAL:
            words[count++] = data[pos];
            pos += 1;
            break;
        case CHOICE_COPY:
            words[count++] = static_cast<uint16_t>(records.copy_length[pos] + COPY_SYMBOL_BIAS);
            words[count++] = static_cast<uint16_t>(source_width(pos));
            words[count++] = records.copy_source[pos];
            pos += records.copy_length[pos];
            break;
        default:
            words[count++] = SYM_RUN;
            words[count++] = static_cast<uint16_t>(records.run_length[pos] - MIN_RUN);
            pos += records.run_length[pos];
            break;
        }
    }
    words.resize(count);
}

}  // namespace

void parse_sections(CompressContext& context)
{
    for (SectionState& section : context.sections) {
        allocate(context, section.words, section.size);
        price_section(context, section.data, section.size, section.records);
        emit_tokens(section.data, section.size, section.records, section.words);
    }
}
