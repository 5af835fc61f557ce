// Archive layout: one complete image per pass, in the order format.h shows:
// the packed weight table, the pad byte, the header word, the directory and
// the sections' bit streams.
#include "compressor.h"

namespace {

// Length of the stretch of weights equal to weight i, at most 32.
int32_t equal_stretch(const Weights& weights, int32_t i)
{
    int32_t n = 1;
    while (i + n < SYMBOL_COUNT && weights[i + n] == weights[i] && n < TABLE_MAX_REPEAT) ++n;
    return n;
}

void put_section(const CompressContext& context, BitWriter& writer, const std::vector<uint16_t>& words)
{
    writer.begin_section();
    for (size_t k = 0; k < words.size();) {
        int32_t symbol = words[k];
        put_code(writer, context.codes, symbol);
        if (symbol == SYM_RUN) {
            writer.put_field(words[k + 1], RUN_FIELD_BITS);
        } else if (symbol > SYM_RUN) {
            writer.put_field(words[k + 2], words[k + 1]);
        }
        k += words_of(symbol);
    }
    writer.end_section();
}

EngineError lay_out_sections(CompressContext& context, int32_t directory)
{
    BitWriter& writer = context.writer;
    const int32_t count = static_cast<int32_t>(context.sections.size());
    for (int32_t i = 0; i < count; ++i) {
        SectionState& section = context.sections[i];
        int32_t offset = writer.index - directory;
        // The offset test comes first: a section failing both reports this.
        if (offset > MAX_STREAM_OFFSET) return ERR_OFFSET_OVERFLOW;
        if (section.size > MAX_SECTION_SIZE) return ERR_SECTION_TOO_LONG;
        writer.put_word_at(directory + DIRECTORY_ENTRY_BYTES * i, offset);
        writer.put_word_at(directory + DIRECTORY_ENTRY_BYTES * i + ENTRY_SIZE_AT, section.size);
        put_section(context, writer, section.words);
        release(section.words);
    }
    return ERR_NONE;
}

}  // namespace

// A stretch of equal weights below 224 goes into a pair only from
// SHORTEST_PAIRED_STRETCH on; a weight of 224 or more always does.
void put_weight_table(BitWriter& writer, const Weights& weights)
{
    for (int32_t i = 0; i < SYMBOL_COUNT;) {
        int32_t value = weights[i];
        int32_t n = equal_stretch(weights, i);
        if (n >= SHORTEST_PAIRED_STRETCH || value > TABLE_PLAIN_LIMIT) {
            writer.put_byte(TABLE_REPEAT_BYTE + n - 1);
            writer.put_byte(value);
            i += n;
        } else {
            writer.put_byte(value);
            i += 1;
        }
    }
}

int32_t write_archive(CompressContext& context, std::vector<uint8_t>& image)
{
    BitWriter& writer = context.writer;
    writer.start(image, 0);
    build_code_tree(context.weights, context.tree);  // no tree when every section is empty: all streams are then empty too
    assign_codes(context.tree, context.codes);
    put_weight_table(writer, context.weights);

    const int32_t table_length = writer.index;
    const int32_t header_at = static_cast<int32_t>(header_offset(table_length));
    const int32_t directory = static_cast<int32_t>(directory_offset(table_length));
    const int32_t count = static_cast<int32_t>(context.sections.size());
    writer.ensure_room(directory + DIRECTORY_ENTRY_BYTES * count - writer.index);
    if (header_at != table_length) image[table_length] = 0;
    writer.put_word_at(header_at, header_word(context.tree.merges, count));
    writer.index = directory + DIRECTORY_ENTRY_BYTES * count;

    EngineError error = lay_out_sections(context, directory);
    if (error != ERR_NONE) {
        for (SectionState& section : context.sections) release(section.words);
        context.error = error;
        return -1;
    }
    return writer.index;
}

int32_t lay_out_archive(CompressContext& context, std::vector<uint8_t>& image)
{
    int32_t counts[SYMBOL_COUNT];
    count_symbols(context, counts);
    scale_counts(counts, context.weights);
    return write_archive(context, image);
}
