// Section decoder: one section of an archive image back into its bytes.
//
// It unpacks the frequency table, rebuilds the writer's code tree with the
// same procedure, looks the section up in the directory and decodes tokens
// until it has produced the section's stored size. The width of a copy's
// source field grows with the number of bytes produced, exactly as the writer
// chose it.
//
// Every read of the image goes through the bit reader or read_byte, both
// bounded by the image's length, and every token is checked before it writes:
// a damaged or hostile image ends in ERR_BAD_SECTION, never in a read or write
// outside the image, the table or the output buffer.
#include "engine_state.h"

#include <limits>

namespace {

struct BadSection {};

int32_t section_size = 0;
int32_t produced = 0;  // output bytes so far

uint8_t read_byte()
{
    if (read_position >= input_length) throw BadSection{};
    return input_archive[read_position++];
}

int32_t read_word_at(size_t at)
{
    if (at > input_length || input_length - at < 2) throw BadSection{};
    return input_archive[at] << 8 | input_archive[at + 1];
}

void read_frequency_table()
{
    for (int32_t i = 0; i < SYMBOL_COUNT;) {
        int32_t b = read_byte();
        if (b <= 0xDF) {
            frequency_table[i++] = b;
            continue;
        }
        int32_t n = (b & 0x1F) + 1;
        int32_t value = read_byte();
        if (i + n > SYMBOL_COUNT) throw BadSection{};
        while (n-- > 0) frequency_table[i++] = value;
    }
}

void check_stream()
{
    if (read_overrun) throw BadSection{};
}

// Stores only what fits: a token that runs past the size is reported after.
void put_output(uint8_t* out, uint8_t value)
{
    if (produced < section_size) out[produced] = value;
    ++produced;
}

void decode_section(uint8_t* out, bool have_tree)
{
    bits_reader_reset();
    produced = 0;
    if (section_size > 0 && !have_tree) throw BadSection{};
    int32_t width = 4, threshold = 16;
    while (produced < section_size) {
        int32_t symbol = decode_symbol();
        check_stream();
        if (symbol < SYM_RUN) {
            put_output(out, static_cast<uint8_t>(symbol));
        } else if (symbol == SYM_RUN) {
            if (produced == 0) throw BadSection{};  // nothing to repeat yet
            uint8_t value = out[produced - 1];
            int32_t count = bits_get_field(RUN_FIELD_BITS) + 2;
            check_stream();
            while (count-- > 0) put_output(out, value);
        } else {
            while (threshold + 3 <= produced) {
                threshold *= 2;
                ++width;
            }
            int32_t length = symbol - MATCH_SYMBOL_BIAS;
            int32_t source = bits_get_field(width);
            check_stream();
            if (source + length > produced) throw BadSection{};  // only bytes already made
            while (length-- > 0) put_output(out, out[source++]);
        }
    }
    if (produced != section_size) throw BadSection{};
}

int32_t decompress(const uint8_t* archive, size_t length, int32_t index, std::vector<uint8_t>& out)
{
    release(out);
    input_archive = archive;
    input_length = length;
    read_position = 0;
    read_overrun = false;
    read_frequency_table();
    bool have_tree = build_code_tree();

    // The pad byte and the header word are skipped unread.
    size_t directory = (read_position + 3) & ~size_t{1};
    int32_t section_total = read_word_at(directory) / 4;
    if (index < 0 || index >= section_total) throw BadSection{};
    size_t entry = directory + 4 * static_cast<size_t>(index);
    read_position = directory + read_word_at(entry);
    section_size = read_word_at(entry + 2);

    allocate(out, section_size);
    decode_section(out.data(), have_tree);
    return section_size;
}

}  // namespace

int32_t engine_decompress_checked(const uint8_t* archive, size_t length, int32_t index,
                                  std::vector<uint8_t>& out)
{
    engine_error = ERR_NONE;
    int32_t result = -1;
    try {
        if (archive == nullptr) throw BadSection{};
        result = decompress(archive, length, index, out);
    } catch (const BadSection&) {
        engine_error = ERR_BAD_SECTION;
    } catch (const std::bad_alloc&) {
        engine_error = ERR_MEMORY;
        release(out);
    }
    free_code_tree();
    return engine_error == ERR_NONE ? result : -1;
}

// An image the engine made is well formed, so its length is not needed; the
// same checks still keep a damaged one from reaching outside what it describes.
int32_t engine_decompress(const uint8_t* archive, int32_t index, std::vector<uint8_t>& out)
{
    return engine_decompress_checked(archive, std::numeric_limits<size_t>::max(), index, out);
}
