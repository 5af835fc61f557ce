// Section decoder: one section of an archive image back into its bytes.
//
// It unpacks the weight table, rebuilds the writer's code tree with the same
// procedure, looks the section up in the directory and decodes tokens until
// it has produced the section's stored size. Every read goes through the
// checked reader and every token is checked before it writes (decoder.h).
#include "decoder.h"

#include <limits>
#include <new>

namespace {

void read_weight_table(DecodeContext& context)
{
    ArchiveReader& reader = context.reader;
    for (int32_t i = 0; i < SYMBOL_COUNT;) {
        int32_t b = reader.byte(FAULT_TABLE_TRUNCATED);
        if (b <= TABLE_PLAIN_LIMIT) {
            context.weights[i++] = b;
            continue;
        }
        int32_t n = b - TABLE_REPEAT_BYTE + 1;
        int32_t value = reader.byte(FAULT_TABLE_TRUNCATED);
        require(i + n <= SYMBOL_COUNT, FAULT_TABLE_OVERFLOW);
        while (n-- > 0) context.weights[i++] = value;
    }
}

// A single-leaf tree yields its symbol without reading a bit.
int32_t decode_symbol(const CodeTree& tree, ArchiveReader& reader)
{
    int32_t node = tree.root;
    while (tree.nodes[node].symbol < 0) node = reader.get_bit() ? tree.nodes[node].right : tree.nodes[node].left;
    return tree.nodes[node].symbol;
}

// Stores only what fits: a token that runs past the size is reported after.
void put_output(DecodeContext& context, uint8_t* out, uint8_t value)
{
    if (context.produced < context.section_size) out[context.produced] = value;
    ++context.produced;
}

void report_token(DecodeContext& context, int32_t symbol, int32_t extra_bits, int32_t extra_value,
                  int32_t output_length, int64_t bit_offset)
{
    TokenKind kind = symbol < SYM_RUN ? TOKEN_LITERAL : symbol == SYM_RUN ? TOKEN_RUN : TOKEN_COPY;
    context.tokens->push_back({kind, symbol, context.codes.length[symbol], extra_bits, extra_value,
                               context.produced, output_length, bit_offset});
}

int64_t stream_bit(const DecodeContext& context)
{
    return static_cast<int64_t>(context.reader.position - context.stream_start) * 8 + context.reader.bit;
}

}  // namespace

// Also finds the directory and the section count, which the archive does not
// store: the first stream begins right after the directory, so the first
// entry's offset (counted from the directory's start) is 4 x the number of
// entries. The header word is not needed to decode and is not read here.
void read_archive_head(DecodeContext& context, const uint8_t* archive, size_t length)
{
    context.reader = {archive, length, 0, 0};
    read_weight_table(context);
    context.table_length = context.reader.position;
    build_code_tree(context.weights, context.tree);
    context.directory = directory_offset(context.table_length);
    int32_t first_offset = context.reader.word_at(context.directory, FAULT_DIRECTORY_TRUNCATED);
    context.section_count = first_offset / DIRECTORY_ENTRY_BYTES;
    require(context.section_count > 0, FAULT_NO_SECTIONS);
}

SectionEntry read_directory_entry(const DecodeContext& context, int32_t index)
{
    require(index >= 0 && index < context.section_count, FAULT_INDEX);
    size_t at = context.directory + DIRECTORY_ENTRY_BYTES * static_cast<size_t>(index);
    SectionEntry entry;
    entry.stream_offset = static_cast<uint32_t>(context.reader.word_at(at, FAULT_DIRECTORY_TRUNCATED));
    entry.size = static_cast<uint32_t>(context.reader.word_at(at + ENTRY_SIZE_AT, FAULT_DIRECTORY_TRUNCATED));
    entry.stream_start = context.directory + entry.stream_offset;
    return entry;
}

// out already holds entry.size bytes.
void decode_section(DecodeContext& context, const SectionEntry& entry, std::vector<uint8_t>& buffer)
{
    ArchiveReader& reader = context.reader;
    uint8_t* out = buffer.data();
    context.stream_start = entry.stream_start;
    context.section_size = static_cast<int32_t>(entry.size);
    context.produced = 0;
    reader.start_stream(entry.stream_start);
    require(context.section_size == 0 || context.tree.root >= 0, FAULT_NO_CODE);
    while (context.produced < context.section_size) {
        const int64_t bit_offset = context.tokens ? stream_bit(context) : 0;
        int32_t symbol = decode_symbol(context.tree, reader);
        if (symbol < SYM_RUN) {
            if (context.tokens) report_token(context, symbol, 0, 0, 1, bit_offset);
            put_output(context, out, static_cast<uint8_t>(symbol));
        } else if (symbol == SYM_RUN) {
            require(context.produced > 0, FAULT_RUN_FIRST);
            int32_t field = reader.field(RUN_FIELD_BITS);
            int32_t count = field + MIN_RUN;
            if (context.tokens) report_token(context, symbol, RUN_FIELD_BITS, field, count, bit_offset);
            uint8_t value = out[context.produced - 1];
            while (count-- > 0) put_output(context, out, value);
        } else {
            int32_t width = source_width(context.produced);
            int32_t length = symbol - COPY_SYMBOL_BIAS;
            int32_t source = reader.field(width);
            require(source + length <= context.produced, FAULT_COPY_SOURCE);  // only bytes already made
            if (context.tokens) report_token(context, symbol, width, source, length, bit_offset);
            while (length-- > 0) put_output(context, out, out[source++]);
        }
    }
    require(context.produced == context.section_size, FAULT_SIZE);
}

int32_t engine_decompress_checked(DecodeContext& context, const uint8_t* archive, size_t length, int32_t index,
                                  std::vector<uint8_t>& out)
{
    context.error = ERR_NONE;
    context.fault = FAULT_NONE;
    int32_t result = -1;
    try {
        require(archive != nullptr, FAULT_TABLE_TRUNCATED);
        std::vector<uint8_t>().swap(out);
        read_archive_head(context, archive, length);
        SectionEntry entry = read_directory_entry(context, index);
        out.assign(entry.size, 0);
        decode_section(context, entry, out);
        result = static_cast<int32_t>(entry.size);
    } catch (const BadArchive& bad) {
        context.error = ERR_BAD_SECTION;
        context.fault = bad.fault;
    } catch (const std::bad_alloc&) {
        context.error = ERR_MEMORY;
        context.fault = FAULT_MEMORY;
        std::vector<uint8_t>().swap(out);
    }
    return context.error == ERR_NONE ? result : -1;
}

// The thin entries: a context of their own per call.
int32_t engine_decompress_checked(const uint8_t* archive, size_t length, int32_t index, std::vector<uint8_t>& out)
{
    DecodeContext context;
    int32_t result = engine_decompress_checked(context, archive, length, index, out);
    engine_error = context.error;
    return result;
}

// Trusts its input (vortanix.h): the image is read as if it had no end.
int32_t engine_decompress(const uint8_t* archive, int32_t index, std::vector<uint8_t>& out)
{
    return engine_decompress_checked(archive, std::numeric_limits<size_t>::max(), index, out);
}
