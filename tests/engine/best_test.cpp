// Best mode: its fast tree and table length agree exactly with what the
// decoder and the layout do, its archives decode through the checked decoder
// and are never longer than the default's, and it fails as the default does.
#include "best_code.h"
#include "compressor.h"
#include "test_support.h"
#include "vortanix_best.h"

#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

// Weight tables of the shapes a search meets: sparse, flat, skewed, the
// extremes of one, two and all symbols, and long equal stretches.
std::vector<WeightTable> table_cases()
{
    std::vector<WeightTable> tables;
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        WeightTable w{};
        for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
            switch (round % 5) {
            case 0: w[s] = rng() % 4 ? 0 : static_cast<uint8_t>(1 + rng() % 255); break;
            case 1: w[s] = static_cast<uint8_t>(rng() % 3); break;
            case 2: w[s] = static_cast<uint8_t>(rng() % 2 ? 255 : 1); break;
            case 3: w[s] = static_cast<uint8_t>(s / (1 + rng() % 40) % 7 * 37); break;
            default: w[s] = static_cast<uint8_t>(rng() % 256); break;
            }
        }
        tables.push_back(w);
    }
    WeightTable none{}, one{}, two{}, all{}, equal{};
    one[97] = 200;
    two[3] = two[300] = 5;
    all.fill(255);
    equal.fill(224);
    tables.insert(tables.end(), {none, one, two, all, equal});
    return tables;
}

TEST(BestCode, CodeLengthsAreTheDecodersTree)
{
    for (const WeightTable& table : table_cases()) {
        Weights weights;
        std::copy(table.begin(), table.end(), weights);
        CodeTree tree;
        CodeBook book;
        build_code_tree(weights, tree);
        assign_codes(tree, book);
        CodeLengths lengths;
        table_code_lengths(table, lengths);
        for (int32_t s = 0; s < SYMBOL_COUNT; ++s) {
            ASSERT_EQ(lengths[s], table[s] != 0 ? book.length[s] : 0) << "symbol " << s;
        }
    }
}

TEST(BestCode, PackedLengthIsTheLayouts)
{
    for (const WeightTable& table : table_cases()) {
        Weights weights;
        std::copy(table.begin(), table.end(), weights);
        std::vector<uint8_t> image;
        BitWriter writer;
        writer.start(image, 0);
        put_weight_table(writer, weights);
        ASSERT_EQ(packed_table_length(table), writer.index);
    }
}

// Inputs whose best archives differ from the default's in different ways:
// table-heavy short files, runs, copies, text, and noise.
Bytes sweep_input(std::mt19937& rng, size_t n, int kind)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0: out[i] = static_cast<uint8_t>(i * 3 / 4 + rng() % 3); break;  // a palette-like ramp
        case 1: out[i] = static_cast<uint8_t>(i % (1 + rng() % 40) == 0 ? rng() % 6 : out[i - 1]); break;
        case 2: out[i] = i >= 90 && rng() % 40 ? out[i - 1 - i % 90] : static_cast<uint8_t>(rng()); break;
        case 3: out[i] = static_cast<uint8_t>(" etaoinshrdlu\n"[rng() % 14]); break;
        default: out[i] = static_cast<uint8_t>(rng()); break;
        }
    }
    return out;
}

// Both archives of the same sections, each checked to decode to them.
struct Packed {
    Bytes normal;
    Bytes best;
};

// The rules of the search at a fraction of its effort, for the sweeps.
BestSettings quick_settings()
{
    BestSettings settings;
    settings.statistic_passes = 3;
    settings.table_trials = 1500;
    return settings;
}

Packed pack_both(const std::vector<Bytes>& inputs, const BestSettings& settings = quick_settings())
{
    SectionList list(inputs);
    Packed packed;
    packed.normal = compress(inputs);
    int32_t length = engine_compress_best(list.data.data(), list.sizes.data(), list.count(), packed.best, settings);
    EXPECT_EQ(length, static_cast<int32_t>(packed.best.size())) << "engine_error " << engine_error;
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(decode(packed.best, static_cast<int32_t>(i)), inputs[i]) << "section " << i;
    }
    return packed;
}

TEST_F(EngineTest, BestRoundTripsAndIsNeverLonger)
{
    std::mt19937 rng(4321);
    const size_t sizes[] = {0, 1, 2, 3, 4, 18, 19, 67, 300, 768, 2048, 20000, 65535};
    for (size_t n : sizes) {
        for (int kind = 0; kind < 5; ++kind) {
            SCOPED_TRACE(testing::Message() << "size " << n << " kind " << kind);
            Packed packed = pack_both({sweep_input(rng, n, kind)});
            ASSERT_FALSE(packed.best.empty());
            EXPECT_LE(packed.best.size(), packed.normal.size());
        }
    }
}

TEST_F(EngineTest, BestSharesOneTableAcrossSections)
{
    std::mt19937 rng(55);
    for (size_t count : {2, 7, 40}) {
        std::vector<Bytes> inputs;
        for (size_t i = 0; i < count; ++i) inputs.push_back(sweep_input(rng, rng() % 900, static_cast<int>(i % 5)));
        inputs.push_back({});  // an empty section among the others
        Packed packed = pack_both(inputs);
        EXPECT_LE(packed.best.size(), packed.normal.size()) << count << " sections";
    }
}

// The search must actually search: on a table-heavy short file and on text
// it finds something shorter, and it finds the same thing every time.
TEST_F(EngineTest, BestFindsShorterArchivesAndIsDeterministic)
{
    std::mt19937 rng(8);
    const size_t sizes[] = {768, 4096};
    for (int kind : {0, 3}) {
        Bytes input = sweep_input(rng, sizes[kind / 3], kind);
        Packed first = pack_both({input}, BestSettings{});
        EXPECT_LT(first.best.size(), first.normal.size()) << "kind " << kind;
        EXPECT_EQ(pack_both({input}, BestSettings{}).best, first.best) << "kind " << kind;
    }
}

// Best mode's archives pinned by length and hash. Its prices, logarithms and
// powers are integer arithmetic so that every host writes the same bytes; a
// host whose arithmetic differs, or a change to the search, shows here.
TEST_F(EngineTest, BestOutputIsPinned)
{
    std::mt19937 rng(2026);  // the engine's raw output is fixed by the standard
    struct Case {
        const char* name;
        std::vector<Bytes> inputs;
        size_t length;
        uint64_t hash;
    };
    const Case cases[] = {
        {"game.pal", {read_example("game.pal")}, 566, 0x69BD430ABF11A587},
        {"font8x8.fnt", {read_example("font8x8.fnt")}, 435, 0x004F6C6EF2ED3347},
        {"text and ramp", {sweep_input(rng, 3000, 3), sweep_input(rng, 1200, 0)}, 2955, 0xC23E29AFC0E656E7},
    };
    for (const Case& c : cases) {
        Packed packed = pack_both(c.inputs, BestSettings{});
        EXPECT_EQ(packed.best.size(), c.length) << c.name;
        EXPECT_EQ(fnv1a64(packed.best), c.hash) << c.name << std::hex << " 0x" << fnv1a64(packed.best);
    }
}

TEST_F(EngineTest, BestFailsAsTheDefaultDoes)
{
    struct Case {
        std::vector<Bytes> inputs;
        EngineError error;
    };
    const Case cases[] = {
        {std::vector<Bytes>(257, Bytes{1}), ERR_TOO_MANY_SECTIONS},
        {{Bytes(65536, 7)}, ERR_SECTION_TOO_LONG},
    };
    for (const Case& c : cases) {
        SectionList list(c.inputs);
        Bytes out{1, 2, 3};
        EXPECT_EQ(engine_compress_best(list.data.data(), list.sizes.data(), list.count(), out), -1);
        EXPECT_EQ(engine_error, c.error);
    }
}

TEST_F(EngineTest, BestOfNothingIsTheDefault)
{
    Packed packed = pack_both({{}, {}});
    EXPECT_EQ(packed.best, packed.normal);

    // A negative count is taken as no sections, as the default takes it.
    const uint8_t* none = nullptr;
    int32_t size = 0;
    Bytes normal, best;
    ASSERT_GE(engine_compress(&none, &size, -1, normal), 0);
    EXPECT_EQ(engine_compress_best(&none, &size, -1, best), static_cast<int32_t>(normal.size()));
    EXPECT_EQ(best, normal);
}

}  // namespace
