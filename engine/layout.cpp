// Archive layout: one complete image per pass.
//
//   offset 0      frequency table, packed (21..642 bytes, length T)
//   T             pad byte when T is odd (written as 0; readers skip it)
//   E = T+1 & ~1  header word: 4 x merges of the code tree + 6 x sections
//   D = E + 2     directory: per section a 16-bit offset from D to its stream
//                 and its 16-bit size, both big-endian
//   D + 4N        the sections' bit streams, back to back, each byte aligned
//
// The table holds the 321 scaled weights as plain bytes 0x00..0xDF or as
// repeat pairs (0xE0 + count - 1, value) for 1..32 equal entries; weights of
// 224 and more can only be written in a pair.
#include "engine_state.h"

constexpr int32_t PLAIN_BYTE_LIMIT = 0xDF;
constexpr int32_t REPEAT_BYTE = 0xE0;
constexpr int32_t MAX_REPEAT = 32;
constexpr int32_t LARGEST_OFFSET = 65535;

static void put_byte(int32_t value)
{
    bits_ensure_room(1);
    (*output_image)[output_index++] = static_cast<uint8_t>(value);
}

static void put_word_at(int32_t at, int32_t value)
{
    (*output_image)[at] = static_cast<uint8_t>(value >> 8);
    (*output_image)[at + 1] = static_cast<uint8_t>(value);
}

// Length of the stretch of entries equal to entry i, at most 32.
static int32_t equal_stretch(int32_t i)
{
    int32_t n = 1;
    while (i + n < SYMBOL_COUNT && frequency_table[i + n] == frequency_table[i] && n < MAX_REPEAT) ++n;
    return n;
}

// Two equal entries below 224 take two plain bytes; three or more a pair.
void put_frequency_table()
{
    for (int32_t i = 0; i < SYMBOL_COUNT;) {
        int32_t value = frequency_table[i];
        int32_t n = equal_stretch(i);
        if (n > 2 || value > PLAIN_BYTE_LIMIT) {
            put_byte(REPEAT_BYTE + n - 1);
            put_byte(value);
            i += n;
        } else {
            put_byte(value);
            i += 1;
        }
    }
}

static void put_section(const std::vector<uint16_t>& words)
{
    bits_begin_section();
    for (size_t k = 0; k < words.size();) {
        int32_t symbol = words[k];
        put_code(symbol);
        if (symbol == SYM_RUN) {
            bits_put_field(words[k + 1], RUN_FIELD_BITS);
            k += 2;
        } else if (symbol > SYM_RUN) {
            bits_put_field(words[k + 2], words[k + 1]);
            k += 3;
        } else {
            k += 1;
        }
    }
    bits_end_section();
}

static int32_t lay_out_sections(int32_t header_at, int32_t directory)
{
    const int32_t count = static_cast<int32_t>(sections.size());
    for (int32_t i = 0; i < count; ++i) {
        SectionState& section = sections[i];
        int32_t offset = output_index - directory;
        // The offset test comes first: a section failing both reports this.
        if (offset > LARGEST_OFFSET) return ERR_OFFSET_OVERFLOW;
        if (section.size > MAX_SECTION_SIZE) return ERR_SECTION_TOO_LONG;
        put_word_at(directory + 4 * i, offset);
        put_word_at(directory + 4 * i + 2, section.size);
        put_section(section.words);
        header_word_counter += 6;
        put_word_at(header_at, header_word_counter);
        release(section.words);
    }
    return ERR_NONE;
}

int32_t lay_out_archive(std::vector<uint8_t>& image)
{
    bits_set_output(image, 0);
    count_symbols();
    build_code_tree();  // no tree when every section is empty: all streams are then empty too
    assign_codes();
    put_frequency_table();

    const int32_t table_length = output_index;
    const int32_t header_at = (table_length + 1) & ~1;
    const int32_t directory = header_at + 2;
    const int32_t count = static_cast<int32_t>(sections.size());
    bits_ensure_room(directory + 4 * count - output_index);
    if (header_at != table_length) image[table_length] = 0;
    put_word_at(header_at, header_word_counter);  // final once the last section is in
    output_index = directory + 4 * count;

    int32_t error = lay_out_sections(header_at, directory);
    free_code_tree();
    free_codes();
    if (error != ERR_NONE) {
        for (SectionState& section : sections) release(section.words);
        engine_error = static_cast<EngineError>(error);
        return -1;
    }
    return output_index;
}
