#include "token_walk.h"

#include "archive_check.h"
#include "failure.h"

namespace {

constexpr int SYM_RUN_SYMBOL = 256;
constexpr int COPY_LENGTH_BIAS = 254;  // a copy symbol s copies s - 254 bytes
constexpr int RUN_COUNT_BITS = 5;
constexpr int FIRST_REPEAT_BYTE = 0xE0;

struct Node {
    int left = -1, right = -1;
    int symbol = -1;  // -1 for an inner node
};

struct CodeTree {
    std::vector<Node> nodes;
    int root = -1;
};

std::array<int, SYMBOL_COUNT_ALL> read_weights(const std::vector<uint8_t>& archive) {
    std::array<int, SYMBOL_COUNT_ALL> weights{};
    std::size_t at = 0;
    for (int i = 0; i < SYMBOL_COUNT_ALL;) {  // bounds already checked by the layout
        const int b = archive[at++];
        if (b < FIRST_REPEAT_BYTE) {
            weights[i++] = b;
            continue;
        }
        const int value = archive[at++];
        for (int n = (b & 0x1F) + 1; n > 0; --n) weights[i++] = value;
    }
    return weights;
}

// The packer's merge list: take the first entry of least weight, move the
// head entry into its slot, take the next least, and put their parent in the
// second one's slot. The slot moves decide the ties, so they are kept exactly.
CodeTree build_tree(const std::array<int, SYMBOL_COUNT_ALL>& weights) {
    CodeTree tree;
    std::vector<std::pair<int, int>> list;  // node, weight
    for (int s = 0; s < SYMBOL_COUNT_ALL; ++s) {
        if (weights[s] == 0) continue;
        tree.nodes.push_back({-1, -1, s});
        list.emplace_back(static_cast<int>(tree.nodes.size()) - 1, weights[s]);
    }
    if (list.empty()) return tree;
    std::size_t head = 0;
    auto least = [&list](std::size_t from) {
        std::size_t best = from;
        for (std::size_t i = from + 1; i < list.size(); ++i) {
            if (list[i].second < list[best].second) best = i;
        }
        return best;
    };
    while (list.size() - head > 1) {
        const std::size_t a = least(head);
        const std::pair<int, int> first = list[a];
        list[a] = list[head];
        ++head;
        const std::size_t b = least(head);
        tree.nodes.push_back({first.first, list[b].first, -1});
        list[b] = {static_cast<int>(tree.nodes.size()) - 1, list[b].second + first.second};
    }
    tree.root = list[head].first;
    return tree;
}

void measure_depths(const CodeTree& tree, int node, uint8_t depth, CodeLengths& lengths) {
    const Node& n = tree.nodes[static_cast<std::size_t>(node)];
    if (n.symbol >= 0) {
        lengths[static_cast<std::size_t>(n.symbol)] = depth;
        return;
    }
    measure_depths(tree, n.left, static_cast<uint8_t>(depth + 1), lengths);
    measure_depths(tree, n.right, static_cast<uint8_t>(depth + 1), lengths);
}

// Bits from the least significant end of each byte; a field's first bit is
// its most significant. The stream was checked by the decoder, but a read
// past the archive still stops here.
struct BitReader {
    const std::vector<uint8_t>& archive;
    std::size_t at;
    int bit = 0;
    int next() {
        if (at >= archive.size()) throw Failure("stream runs past the end");
        const int value = archive[at] >> bit & 1;
        if (++bit == 8) {
            bit = 0;
            ++at;
        }
        return value;
    }
    uint32_t field(int width) {
        uint32_t value = 0;
        while (width-- > 0) value = value << 1 | static_cast<uint32_t>(next());
        return value;
    }
};

int decode_symbol(const CodeTree& tree, BitReader& reader, uint8_t& bits) {
    int node = tree.root;
    bits = 0;
    while (tree.nodes[static_cast<std::size_t>(node)].symbol < 0) {
        const Node& n = tree.nodes[static_cast<std::size_t>(node)];
        node = reader.next() != 0 ? n.right : n.left;
        ++bits;
    }
    return tree.nodes[static_cast<std::size_t>(node)].symbol;
}

// The source field widens as the section grows: 4 bits up to 18 bytes before
// the copy, then one more each time that count passes 2^w + 2.
int source_width(std::size_t produced) {
    int width = 4;
    for (std::size_t threshold = 16; threshold + 3 <= produced; threshold *= 2) ++width;
    return width;
}

SectionWalk walk_section(const std::vector<uint8_t>& archive, const CodeTree& tree, const SectionEntry& section) {
    SectionWalk walk;
    BitReader reader{archive, section.stream_at};
    while (walk.bytes.size() < section.size) {
        Token token;
        token.start = static_cast<uint32_t>(walk.bytes.size());
        token.symbol = static_cast<uint16_t>(decode_symbol(tree, reader, token.code_bits));
        if (token.symbol < SYM_RUN_SYMBOL) {
            walk.bytes.push_back(static_cast<uint8_t>(token.symbol));
        } else if (token.symbol == SYM_RUN_SYMBOL) {
            token.kind = TokenKind::run;
            token.extra_bits = RUN_COUNT_BITS;
            token.extra_value = reader.field(RUN_COUNT_BITS);
            if (walk.bytes.empty()) throw Failure("a run before any byte");
            const uint8_t value = walk.bytes.back();
            walk.bytes.insert(walk.bytes.end(), token.extra_value + 2, value);
        } else {
            token.kind = TokenKind::copy;
            token.extra_bits = static_cast<uint8_t>(source_width(walk.bytes.size()));
            token.extra_value = reader.field(token.extra_bits);
            if (token.extra_value + static_cast<uint32_t>(token.symbol - COPY_LENGTH_BIAS) > walk.bytes.size()) {
                throw Failure("a copy from bytes not made yet");
            }
            for (int n = 0; n < token.symbol - COPY_LENGTH_BIAS; ++n) {
                walk.bytes.push_back(walk.bytes[token.extra_value + static_cast<uint32_t>(n)]);
            }
        }
        token.length = static_cast<uint32_t>(walk.bytes.size()) - token.start;
        walk.tokens.push_back(token);
    }
    return walk;
}

}  // namespace

ArchiveWalk walk_archive(const std::vector<uint8_t>& archive, const ArchiveLayout& layout, const std::string& name) {
    // Refuses a damaged archive, so that the walk below sees only good streams.
    const std::vector<std::vector<uint8_t>> decoded = decode_all_sections(archive, name);
    ArchiveWalk walk;
    const CodeTree tree = build_tree(read_weights(archive));
    if (tree.root >= 0) measure_depths(tree, tree.root, 0, walk.code_lengths);
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        try {
            walk.sections.push_back(walk_section(archive, tree, layout.sections[i]));
        } catch (const Failure& e) {
            throw Failure(quoted(name) + ": section " + std::to_string(i) + ": " + e.what());
        }
        if (walk.sections.back().bytes != decoded[i]) {
            throw Failure(quoted(name) + ": section " + std::to_string(i) +
                          ": reading its tokens gave other bytes than the decoder");
        }
    }
    return walk;
}
