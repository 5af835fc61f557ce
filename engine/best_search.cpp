// Best mode: a slower search for a smaller archive in the same format.
//
// The default passes narrow each position's candidates to what the previous
// pass chose, price a run at a fixed 15 bits, and price every symbol at the
// whole-bit code length of the previous pass. Here:
//
//  1. Every parse considers every candidate length the analysis found.
//  2. A run is priced at its symbol's price plus its 5-bit field.
//  3. The first passes price symbols by the previous parse's statistics
//     (fractional bits, -log2 of the share), which moves towards a parse
//     whose symbol mix a code can follow, instead of locking into one code.
//  4. On the best parse so far the stored weight table itself is searched:
//     scalings of the counts, then changes of single weights and of stretches
//     of neighbouring weights. Each candidate table is scored exactly: the
//     tree the decoder will build, every section's stream in whole bytes, the
//     packed table and the pad byte. The parse is then redone under the
//     winning table's exact code lengths and the table searched again.
//
// The default image is computed first and kept unless something strictly
// shorter is found, so best mode is never worse.
//
// Every price, logarithm and power here is integer fixed point: libm's log2
// and pow, and x87 against SSE arithmetic, round differently from host to
// host, and a price that differs in its last bit can flip a tie in the parse
// and so change the archive. With integers the same input gives the same
// archive everywhere.
#include "vortanix_best.h"

#include "best_code.h"
#include "compressor.h"
#include "decoder.h"
#include "match_finder.h"
#include "tuning.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace {

constexpr int64_t QUICK_TRIALS = 1000;  // a scaling fit: a coarse grid of scalings
constexpr int32_t REFINE_LIMIT = 8;

// Prices are in 1/65536 of a bit.
using Price = int64_t;
constexpr int32_t PRICE_FRACTION_BITS = 16;
constexpr Price PRICE_BIT = Price{1} << PRICE_FRACTION_BITS;

// A symbol the code leaves out is priced as a little rarer than the rarest:
// using it means a longer code for it and another table entry.
constexpr Price ABSENT_EXTRA = 3 * PRICE_BIT;

// The powers that flatten the counts for the rounded scalings, as tenths.
constexpr int64_t POWER_DENOMINATOR = 10;
constexpr int64_t FLATTENING_POWERS[] = {5, 6, 7, 8, 9};

// log2(x) for x >= 1 in price units: the whole part is the top bit's place;
// the fraction comes one bit at a time from squaring the mantissa, held in
// [1, 2) with 31 fraction bits (a square of it fits 64 bits).
Price log2_fixed(uint64_t x)
{
    const int32_t whole = static_cast<int32_t>(std::bit_width(x)) - 1;
    uint64_t m = whole <= 31 ? x << (31 - whole) : x >> (whole - 31);
    Price fraction = 0;
    for (int32_t bit = 0; bit < PRICE_FRACTION_BITS; ++bit) {
        m = (m * m) >> 31;
        fraction <<= 1;
        if (m >= (uint64_t{1} << 32)) {
            fraction |= 1;
            m >>= 1;
        }
    }
    return (Price{whole} << PRICE_FRACTION_BITS) | fraction;
}

// 2^(2^-k) for k = 1..16, 30 fraction bits.
constexpr uint64_t ROOTS_OF_TWO[PRICE_FRACTION_BITS] = {
    1518500250, 1276901417, 1170923762, 1121280436, 1097253708, 1085434106, 1079572136, 1076653033,
    1075196443, 1074468888, 1074105294, 1073923544, 1073832680, 1073787251, 1073764537, 1073753181,
};
constexpr int32_t ROOT_FRACTION_BITS = 30;

// round(factor * 2^e) for e <= 0 in price units and 0 <= factor < 2^30:
// 2^(fraction of e) as a product of the roots its bits select, then the
// whole part as a shift.
int64_t scale_by_exp2(int64_t factor, Price e)
{
    const Price whole = -((-e + PRICE_BIT - 1) >> PRICE_FRACTION_BITS);  // floor(e), in bits
    const Price fraction = e - whole * PRICE_BIT;                         // 0 .. PRICE_BIT - 1
    uint64_t m = uint64_t{1} << ROOT_FRACTION_BITS;
    for (int32_t k = 0; k < PRICE_FRACTION_BITS; ++k) {
        if (fraction & (Price{1} << (PRICE_FRACTION_BITS - 1 - k))) m = (m * ROOTS_OF_TWO[k]) >> ROOT_FRACTION_BITS;
    }
    const int64_t shift = ROOT_FRACTION_BITS - whole;
    if (shift >= 62) return 0;
    const uint64_t product = m * static_cast<uint64_t>(factor);  // < 2^31 * 2^30
    return static_cast<int64_t>((product + (uint64_t{1} << (shift - 1))) >> shift);
}

// The candidates of one section: the longest run and longest copy at every
// position, as the default analysis finds them, but never narrowed: the copy
// source gives every shorter length too, and its field costs the same.
struct Candidates {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    std::vector<uint8_t> run;     // 0 or MIN_RUN..MAX_RUN
    std::vector<uint8_t> copy;    // 0 or MIN_COPY..MAX_COPY
    std::vector<int32_t> source;  // where that copy starts
};

// Token words as the default parse writes them: a literal is one word, a run
// two (256, length - 2), a copy three (length + 254, width, source).
using Words = std::vector<uint16_t>;

// What the stream of one section costs under a code: its symbol counts and
// the bits of its run and copy fields.
struct SectionCounts {
    std::vector<std::pair<int16_t, int32_t>> symbols;  // present symbols only
    int64_t field_bits = 0;
};

struct ParseStats {
    std::vector<SectionCounts> sections;
    std::array<int64_t, SYMBOL_COUNT> total{};
};

using Prices = std::array<Price, SYMBOL_COUNT>;

void find_candidates(Candidates& c)
{
    const int32_t n = c.size;
    c.run.assign(n, 0);
    c.copy.assign(n, 0);
    c.source.assign(n, 0);
    find_longest_matches(c.data, n, c.copy.data(), c.source.data());
    for (int32_t pos = 1; pos < n; ++pos) {
        int32_t i = 0;
        while (i < n - pos && c.data[pos + i] == c.data[pos - 1] && i < MAX_RUN) ++i;
        c.run[pos] = static_cast<uint8_t>(i >= MIN_RUN ? i : 0);
    }
}

// Least-cost parse of one section under fractional prices.
void parse(const Candidates& c, const Prices& price, Words& words)
{
    const int32_t n = c.size;
    std::vector<Price> cost(static_cast<size_t>(n) + 1, 0);
    std::vector<uint8_t> length(n, 1);  // 1: literal
    std::vector<uint8_t> is_run(n, 0);
    const Price run_price = price[SYM_RUN] + RUN_FIELD_BITS * PRICE_BIT;
    for (int32_t pos = n - 1; pos >= 0; --pos) {
        Price best = cost[pos + 1] + price[c.data[pos]];
        uint8_t chosen = 1, run = 0;
        for (int32_t k = MIN_RUN; k <= c.run[pos]; ++k) {
            Price p = cost[pos + k] + run_price;
            if (p <= best) best = p, chosen = static_cast<uint8_t>(k), run = 1;
        }
        const Price width = source_width(pos) * PRICE_BIT;
        for (int32_t k = MIN_COPY; k <= c.copy[pos]; ++k) {
            Price p = cost[pos + k] + price[k + COPY_SYMBOL_BIAS] + width;
            if (p <= best) best = p, chosen = static_cast<uint8_t>(k), run = 0;
        }
        cost[pos] = best;
        length[pos] = chosen;
        is_run[pos] = run;
    }
    words.clear();
    for (int32_t pos = 0; pos < n;) {
        int32_t k = length[pos];
        if (k == 1) {
            words.push_back(c.data[pos]);
        } else if (is_run[pos]) {
            words.push_back(SYM_RUN);
            words.push_back(static_cast<uint16_t>(k - MIN_RUN));
        } else {
            words.push_back(static_cast<uint16_t>(k + COPY_SYMBOL_BIAS));
            words.push_back(static_cast<uint16_t>(source_width(pos)));
            words.push_back(static_cast<uint16_t>(c.source[pos]));
        }
        pos += k;
    }
}

ParseStats count(const std::vector<Words>& parses)
{
    ParseStats stats;
    for (const Words& words : parses) {
        std::array<int32_t, SYMBOL_COUNT> n{};
        SectionCounts section;
        for (size_t k = 0; k < words.size();) {
            int32_t symbol = words[k];
            ++n[symbol];
            if (symbol == SYM_RUN) {
                section.field_bits += RUN_FIELD_BITS;
                k += 2;
            } else if (symbol > SYM_RUN) {
                section.field_bits += words[k + 1];
                k += 3;
            } else {
                k += 1;
            }
        }
        for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
            if (n[s] == 0) continue;
            section.symbols.push_back({static_cast<int16_t>(s), n[s]});
            stats.total[s] += n[s];
        }
        stats.sections.push_back(std::move(section));
    }
    return stats;
}

// The default scaling when top is MAX_WEIGHT: 1..top, the most frequent
// symbols top.
WeightTable scaled(const ParseStats& stats, int32_t top)
{
    int64_t most = *std::max_element(stats.total.begin(), stats.total.end());
    WeightTable w{};
    if (most == 0) return w;
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
        if (stats.total[s] != 0) w[s] = static_cast<uint8_t>(stats.total[s] * (top - 1) / most + 1);
    }
    return w;
}

// Rounded scaling: round(top * count / most), halves up.
WeightTable rounded(const ParseStats& stats, int32_t top)
{
    int64_t most = *std::max_element(stats.total.begin(), stats.total.end());
    WeightTable w{};
    if (most == 0) return w;
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
        if (stats.total[s] == 0) continue;
        int64_t v = (2 * top * stats.total[s] + most) / (2 * most);
        w[s] = static_cast<uint8_t>(std::clamp<int64_t>(v, 1, MAX_WEIGHT));
    }
    return w;
}

// Rounded scaling through a power (power / POWER_DENOMINATOR, below one)
// that flattens the counts: top * (count / most)^power, as
// 2^(power * log2(count / most)).
WeightTable flattened(const ParseStats& stats, int32_t top, int64_t power)
{
    int64_t most = *std::max_element(stats.total.begin(), stats.total.end());
    WeightTable w{};
    if (most == 0) return w;
    const Price log_most = log2_fixed(static_cast<uint64_t>(most));
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
        if (stats.total[s] == 0) continue;
        const Price share = log2_fixed(static_cast<uint64_t>(stats.total[s])) - log_most;  // <= 0
        const Price e = -((-share * power) / POWER_DENOMINATOR);
        w[s] = static_cast<uint8_t>(std::clamp<int64_t>(scale_by_exp2(top, e), 1, MAX_WEIGHT));
    }
    return w;
}

// Exact archive length of a parse under a weight table, or "too long" when a
// section would start past the largest offset.
class Scorer {
public:
    explicit Scorer(const ParseStats& stats) : stats_(stats) {}

    // A table that leaves out a symbol the parse uses cannot code it.
    int64_t score(const WeightTable& w)
    {
        for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
            if (stats_.total[s] != 0 && w[s] == 0) return std::numeric_limits<int64_t>::max();
        }
        table_code_lengths(w, lengths_);
        const int32_t table = packed_table_length(w);
        const int64_t directory = static_cast<int64_t>(directory_offset(table));
        const int64_t sections = static_cast<int64_t>(stats_.sections.size());
        int64_t streams = DIRECTORY_ENTRY_BYTES * sections;
        for (const SectionCounts& section : stats_.sections) {
            if (streams > MAX_STREAM_OFFSET) return std::numeric_limits<int64_t>::max();
            int64_t bits = section.field_bits;
            for (auto [symbol, n] : section.symbols) bits += int64_t{n} * lengths_[symbol];
            streams += (bits + 7) / 8;
        }
        return directory + streams;
    }

private:
    const ParseStats& stats_;
    CodeLengths lengths_{};
};

// Hill-climbing over the weight table under a fixed parse.
class TableSearch {
public:
    TableSearch(const ParseStats& stats, int64_t trials) : stats_(stats), scorer_(stats), trials_(trials) {}

    // The best table found from `start`, the scalings of the counts and,
    // when `local` is set, changes of single weights and stretches.
    WeightTable run(const WeightTable& start, bool local)
    {
        consider(start);
        const int32_t step = local ? 1 : 8;
        for (int32_t top = 1; top <= MAX_WEIGHT; top += step) {
            consider(scaled(stats_, top));
            consider(rounded(stats_, top));
        }
        consider(scaled(stats_, MAX_WEIGHT));
        for (int64_t power : FLATTENING_POWERS) {
            for (int32_t top = 2; top <= MAX_WEIGHT; top += step) consider(flattened(stats_, top, power));
        }
        bool improved = local;
        while (improved && trials_ > 0) {
            improved = single_weights();
            improved = stretches() || improved;
        }
        return best_;
    }

    bool consider(const WeightTable& w)
    {
        if (trials_ <= 0) return false;
        --trials_;
        int64_t s = scorer_.score(w);
        if (s >= best_score_) return false;
        best_score_ = s;
        best_ = w;
        return true;
    }

    int64_t best_score() const { return best_score_; }

private:
    bool present(int32_t s) const { return stats_.total[s] != 0; }

    // A weight may take any value of 1..255; an absent symbol keeps 0 unless
    // it joins a stretch of equal neighbours, which can pack shorter.
    bool try_value(int32_t s, int32_t v)
    {
        if (v < 0 || v > MAX_WEIGHT || v == best_[s]) return false;
        if (v == 0 && present(s)) return false;
        WeightTable w = best_;
        w[s] = static_cast<uint8_t>(v);
        return consider(w);
    }

    bool single_weights()
    {
        bool improved = false;
        for (int32_t s = 0; s < SYMBOL_COUNT && trials_ > 0; ++s) {
            const int32_t left = s > 0 ? best_[s - 1] : -1;
            const int32_t right = s + 1 < SYMBOL_COUNT ? best_[s + 1] : -1;
            if (!present(s)) {
                if (left > 0) improved = try_value(s, left) || improved;
                if (right > 0) improved = try_value(s, right) || improved;
                if (best_[s] != 0) improved = try_value(s, 0) || improved;
                continue;
            }
            const int32_t w = best_[s];
            for (int32_t v : {w - 1, w + 1, w - 2, w + 2, w - 4, w + 4, w / 2, w * 2, left, right}) {
                improved = try_value(s, v) || improved;
            }
        }
        return improved;
    }

    bool set_stretch(int32_t from, int32_t length, int32_t v)
    {
        WeightTable w = best_;
        bool changed = false;
        for (int32_t s = from; s < from + length; ++s) {
            if (v == 0 && present(s)) return false;
            changed = changed || w[s] != v;
            w[s] = static_cast<uint8_t>(v);
        }
        return changed && consider(w);
    }

    bool shift_stretch(int32_t from, int32_t length, int32_t delta)
    {
        WeightTable w = best_;
        bool changed = false;
        for (int32_t s = from; s < from + length; ++s) {
            if (w[s] == 0) continue;
            int32_t v = w[s] + delta;
            if (v < 1 || v > MAX_WEIGHT) return false;
            w[s] = static_cast<uint8_t>(v);
            changed = true;
        }
        return changed && consider(w);
    }

    // The middle one of the stretch's nonzero weights (-1 if none).
    int32_t median(int32_t from, int32_t length) const
    {
        uint8_t v[TABLE_MAX_REPEAT];
        int32_t n = 0;
        for (int32_t s = from; s < from + length; ++s) {
            if (best_[s] != 0) v[n++] = best_[s];
        }
        if (n == 0) return -1;
        std::nth_element(v, v + n / 2, v + n);
        return v[n / 2];
    }

    bool stretches()
    {
        bool improved = false;
        for (int32_t length = 2; length <= TABLE_MAX_REPEAT; ++length) {
            for (int32_t from = 0; from + length <= SYMBOL_COUNT && trials_ > 0; ++from) {
                const int32_t last = from + length - 1;
                for (int32_t v : {int32_t{best_[from]}, int32_t{best_[last]},
                                  from > 0 ? best_[from - 1] : -1,
                                  last + 1 < SYMBOL_COUNT ? best_[last + 1] : -1,
                                  median(from, length)}) {
                    if (v >= 0) improved = set_stretch(from, length, v) || improved;
                }
                improved = shift_stretch(from, length, 1) || improved;
                improved = shift_stretch(from, length, -1) || improved;
            }
        }
        return improved;
    }

    const ParseStats& stats_;
    Scorer scorer_;
    int64_t trials_;
    WeightTable best_{};
    int64_t best_score_ = std::numeric_limits<int64_t>::max();
};

// The table with the least weight given to every symbol the parse uses that
// it left out.
WeightTable covering(WeightTable w, const ParseStats& stats)
{
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
        if (stats.total[s] != 0 && w[s] == 0) w[s] = 1;
    }
    return w;
}

// The table without the weights of symbols the parse does not use.
WeightTable trimmed(WeightTable w, const ParseStats& stats)
{
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
        if (stats.total[s] == 0) w[s] = 0;
    }
    return covering(w, stats);
}

// Prices for the next parse from a parse's statistics: -log2 of each symbol's
// share, and for a symbol that did not occur the price of a rare one.
Prices statistic_prices(const ParseStats& stats)
{
    int64_t all = 0;
    for (int64_t n : stats.total) all += n;
    Prices p{};
    const Price absent = log2_fixed(static_cast<uint64_t>(all) + 1) + 2 * PRICE_BIT;
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
        if (stats.total[s] == 0) {
            p[s] = absent;
        } else {
            p[s] = log2_fixed(static_cast<uint64_t>(all)) - log2_fixed(static_cast<uint64_t>(stats.total[s]));
        }
    }
    return p;
}

// Prices of a table's exact code: its code lengths; an absent symbol as if it
// were added with the least weight.
Prices code_prices(const WeightTable& table)
{
    CodeLengths length;
    table_code_lengths(table, length);
    Prices p{};
    int32_t longest = *std::max_element(length.begin(), length.end());
    for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
        p[s] = length[s] != 0 ? length[s] * PRICE_BIT : longest * PRICE_BIT + ABSENT_EXTRA;
    }
    return p;
}

// The archive image of a parse under a weight table, written by the engine's
// own layout; -1 with the layout's error when a limit is passed.
int32_t lay_out(const std::vector<Candidates>& input, std::vector<Words> parses, const WeightTable& table,
                std::vector<uint8_t>& image)
{
    CompressContext context;
    context.sections.resize(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        context.sections[i].data = input[i].data;
        context.sections[i].size = input[i].size;
        context.sections[i].words = std::move(parses[i]);
    }
    std::copy(table.begin(), table.end(), context.weights);
    int32_t length = write_archive(context, image);
    if (length >= 0) image.resize(length);
    return length;
}

bool decodes_to_input(const std::vector<uint8_t>& image, const std::vector<Candidates>& input)
{
    DecodeContext context;
    std::vector<uint8_t> decoded;
    for (size_t i = 0; i < input.size(); ++i) {
        int32_t n = engine_decompress_checked(context, image.data(), image.size(), static_cast<int32_t>(i), decoded);
        if (n != input[i].size || !std::equal(decoded.begin(), decoded.end(), input[i].data)) return false;
    }
    return true;
}

struct Best {
    std::vector<Words> parses;
    WeightTable table{};
    int64_t length = std::numeric_limits<int64_t>::max();
};

class BestSearch {
public:
    BestSearch(const std::vector<Candidates>& input, const BestSettings& settings)
        : input_(input), settings_(settings)
    {
    }

    Best run()
    {
        Prices prices;
        for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
            prices[s] = (s < SYM_RUN ? FIRST_PASS_LITERAL_PRICE : FIRST_PASS_OTHER_PRICE) * PRICE_BIT;
        }
        for (int32_t pass = 0; pass < settings_.statistic_passes; ++pass) {
            ParseStats stats = parse_all(prices);
            fit(current_, stats, QUICK_TRIALS, false);
            prices = statistic_prices(stats);
            step_done();
        }
        refine();
        for (int32_t round = 1;; ++round) {
            fit(best_.parses, count(best_.parses), settings_.table_trials, true);
            step_done();
            if (round >= settings_.table_rounds || !refine()) break;
        }
        return std::move(best_);
    }

private:
    // One parse pass or table round is done: the progress, counted in those
    // steps, stays below 1000 until the search has ended.
    void step_done()
    {
        if (!settings_.progress) return;
        const int64_t steps = int64_t{settings_.statistic_passes} + settings_.table_rounds;
        ++steps_done_;
        settings_.progress(static_cast<int32_t>(std::min<int64_t>(999, 1000 * steps_done_ / std::max<int64_t>(1, steps))));
    }

    // Parses again under the exact code of the best table while that pays;
    // true if it did.
    bool refine()
    {
        bool improved = false;
        for (int32_t i = 0; i < REFINE_LIMIT; ++i) {
            int64_t before = best_.length;
            ParseStats stats = parse_all(code_prices(best_.table));
            fit(current_, stats, QUICK_TRIALS, false);
            if (best_.length >= before) break;
            improved = true;
        }
        return improved;
    }

    // Searches a table for a parse; keeps the pair if it beats the best.
    // Starts from the best table, fitted to this parse.
    void fit(const std::vector<Words>& parses, const ParseStats& stats, int64_t trials, bool local)
    {
        TableSearch search(stats, trials);
        search.consider(trimmed(best_.table, stats));
        WeightTable table = search.run(covering(best_.table, stats), local);
        if (search.best_score() >= best_.length) return;
        if (&parses != &best_.parses) best_.parses = parses;
        best_.table = table;
        best_.length = search.best_score();
    }

    ParseStats parse_all(const Prices& prices)
    {
        current_.resize(input_.size());
        for (size_t i = 0; i < input_.size(); ++i) parse(input_[i], prices, current_[i]);
        return count(current_);
    }

    const std::vector<Candidates>& input_;
    const BestSettings& settings_;
    std::vector<Words> current_;  // the parse most recently made
    Best best_;
    int64_t steps_done_ = 0;
};

}  // namespace

int32_t engine_compress_best(const uint8_t* const* data, const int32_t* sizes, int32_t count,
                             std::vector<uint8_t>& out, const BestSettings& settings)
{
    // The default image first: it settles every error and limit, and it is
    // the candidate to beat.
    CompressContext context;
    std::vector<uint8_t> image;
    int32_t length = engine_compress(context, data, sizes, count, image);
    engine_error = context.error;
    if (length < 0) return -1;
    count = std::max(count, 0);  // the default takes a negative count as none
    try {
        std::vector<Candidates> input(count);
        for (int32_t i = 0; i < count; ++i) {
            input[i].data = data[i];
            input[i].size = sizes[i];
            find_candidates(input[i]);
        }
        Best best = BestSearch(input, settings).run();
        std::vector<uint8_t> searched;
        if (best.length < length && lay_out(input, std::move(best.parses), best.table, searched) >= 0 &&
            searched.size() < image.size()) {
            image.swap(searched);
        }
        if (settings.progress) settings.progress(1000);
        if (!decodes_to_input(image, input)) {
            engine_error = ERR_BAD_SECTION;
            return -1;
        }
    } catch (const std::bad_alloc&) {
        engine_error = ERR_MEMORY;
        return -1;
    }
    out.swap(image);
    return static_cast<int32_t>(out.size());
}
