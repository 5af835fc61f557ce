// The 16-bit unpackers and the C unpacker build the code tree with sorted
// queues instead of the merge list's searches. The tree must still be the
// writer's, to the last tie-break: the model of the 16-bit build and the C
// unpacker's own tree are set against the engine's tree on every table of the
// test corpus and on random tables of many shapes.
#include "corpus.h"
#include "code_model.h"
#include "tree16_model.h"
#include "vx_unpack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Code {
    int length = 0;
    uint64_t bits = 0;  // bit i: the i-th step from the root
    bool operator==(const Code&) const = default;
};

// The engine's codes for a weight table, through its own tree builder.
std::vector<Code> engine_codes(const std::vector<int>& weights)
{
    Weights table{};
    for (int s = 0; s < SYMBOL_COUNT; ++s) table[s] = weights[s];
    std::vector<Code> codes(SYMBOL_COUNT);
    auto tree = std::make_unique<CodeTree>();
    if (!build_code_tree(table, *tree)) return codes;
    auto book = std::make_unique<CodeBook>();
    assign_codes(*tree, *book);
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
        if (!weights[s]) continue;
        codes[s].length = book->length[s];
        codes[s].bits = codes[s].length == 0 ? 0 : book->bits[s] & (~uint64_t{0} >> (64 - codes[s].length));
    }
    return codes;
}

void walk(const Tree16Model& model, int node, uint64_t path, int depth, std::vector<Code>& codes)
{
    if (node > 0) {
        codes[(node - 1) / 2] = {depth, path};
        return;
    }
    const Tree16Model::Slot& inner = model.slots[-1 - node];
    walk(model, inner.left, path, depth + 1, codes);
    walk(model, inner.right, path | uint64_t{1} << depth, depth + 1, codes);
}

std::vector<Code> model_codes(const std::vector<int>& weights, Tree16Model& model)
{
    std::vector<Code> codes(SYMBOL_COUNT);
    if (!model.build(weights)) return codes;
    walk(model, model.root, 0, 0, codes);
    return codes;
}

// The tree that vx_unpack leaves in its work area for these weights: an
// archive of that table and one empty section, whose codes are walked.
std::vector<Code> c_codes(const std::vector<int>& weights)
{
    Bytes archive;
    for (int w : weights) {
        if (w >= 0xE0) archive.push_back(0xE0);
        archive.push_back(static_cast<uint8_t>(w));
    }
    if (archive.size() % 2 == 1) archive.push_back(0);
    for (uint8_t b : {0, 0, 0, 4, 0, 0}) archive.push_back(b);  // header word; offset 4, size 0
    static vx_work work;
    std::vector<Code> codes(SYMBOL_COUNT);
    if (vx_unpack(archive.data(), archive.size(), 0, nullptr, 0, &work) != 0 || work.present == 0) return codes;
    struct Walk {
        const vx_work& work;
        std::vector<Code>& codes;
        void operator()(unsigned node, uint64_t path, int depth)
        {
            // a leaf: twice its table entry's low bits plus one (0x20nn for
            // symbol 256 + nn); an inner node: 0x8000 + twice its slot
            if (node & 1) {
                unsigned entry = node >> 1;
                codes[entry < 256 ? entry : entry - 0x2000 + 256] = {depth, path};
                return;
            }
            (*this)(work.slot[(node ^ 0x8000) >> 1][0], path, depth + 1);
            (*this)(work.slot[(node ^ 0x8000) >> 1][1], path | uint64_t{1} << depth, depth + 1);
        }
    } walk{work, codes};
    walk(work.root, 0, 0);
    return codes;
}

std::vector<int> table_of(const Bytes& archive)
{
    std::vector<int> weights;
    for (size_t pos = 0; weights.size() < SYMBOL_COUNT;) {
        uint8_t b = archive[pos++];
        if (b >= 0xE0)
            weights.insert(weights.end(), (b & 31) + 1, archive[pos++]);
        else
            weights.push_back(b);
    }
    weights.resize(SYMBOL_COUNT);
    return weights;
}

TEST(TreeBuild16, MatchesTheEngineOnEveryCorpusTable)
{
    for (const CorpusArchive& entry : corpus()) {
        std::vector<int> weights = table_of(entry.archive);
        Tree16Model model;
        const std::vector<Code> writer = engine_codes(weights);
        ASSERT_EQ(model_codes(weights, model), writer) << entry.name;
        ASSERT_EQ(c_codes(weights), writer) << entry.name << ", the C unpacker";
        EXPECT_TRUE(model.u_in_order) << entry.name;
    }
}

struct Rng {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Random tables: any number of symbols present, weights drawn from ranges
// narrow enough that ties are everywhere (1..2, 1..4), wide ones, skewed ones
// that make long codes, and a few heavy symbols among many light ones.
// VX_TREE_TABLES sets how many (default 3000).
TEST(TreeBuild16, MatchesTheEngineOnRandomTables)
{
    const char* setting = std::getenv("VX_TREE_TABLES");
    const long tables = setting ? std::atol(setting) : 3000;
    Rng rng{20261212};
    uint64_t by_map = 0, by_insertion = 0, merges = 0;
    for (long t = 0; t < tables; ++t) {
        std::vector<int> weights(SYMBOL_COUNT, 0);
        uint32_t present = 1 + rng.below(100) * 3 + rng.below(3);  // 1..300 of 321 on average
        if (rng.below(4) == 0) present = SYMBOL_COUNT;
        uint32_t shape = rng.below(6);
        for (int s = 0; s < SYMBOL_COUNT; ++s) {
            if (rng.below(SYMBOL_COUNT) >= present) continue;
            switch (shape) {
            case 0: weights[s] = 1 + static_cast<int>(rng.below(2)); break;
            case 1: weights[s] = 1 + static_cast<int>(rng.below(4)); break;
            case 2: weights[s] = 1 + static_cast<int>(rng.below(255)); break;
            case 3: weights[s] = 1 + static_cast<int>(rng.below(255) * rng.below(256) / 255 * rng.below(256) / 255); break;
            case 4: weights[s] = rng.below(10) == 0 ? 255 : 1 + static_cast<int>(rng.below(3)); break;
            default: weights[s] = 1 << rng.below(8); break;
            }
        }
        Tree16Model model;
        const std::vector<Code> writer = engine_codes(weights);
        ASSERT_EQ(model_codes(weights, model), writer) << "table " << t;
        ASSERT_EQ(c_codes(weights), writer) << "table " << t << ", the C unpacker";
        ASSERT_TRUE(model.u_in_order) << "table " << t;
        by_map += model.by_map;
        by_insertion += model.by_insertion;
        merges += static_cast<uint64_t>(model.merges);
    }
    std::printf("%ld tables: per merge, %.2f entries sorted through the map, %.2f by insertion\n", tables,
                static_cast<double>(by_map) / static_cast<double>(merges),
                static_cast<double>(by_insertion) / static_cast<double>(merges));
}

}  // namespace
