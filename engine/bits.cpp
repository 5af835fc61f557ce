// Bit streams: how a section's tokens become bytes.
//
// Bits fill a byte from its least significant bit upward; a field of several
// bits is sent most significant bit first. Each section's stream starts on a
// fresh byte, and a stream that carries no bit takes no byte at all.
//
// The writer writes straight into the image the layout is building. It keeps
// the byte at the output index zeroed ahead of time, so it may touch one byte
// past the finished image; the image grows whenever that byte would not fit.
#include "engine_state.h"

#include <algorithm>

static int32_t writer_bit = 0;  // next free bit of the byte at output_index
static int32_t reader_bit = 0;  // next bit to take from the byte at read_position

void bits_set_output(std::vector<uint8_t>& image, int32_t index)
{
    output_image = &image;
    output_index = index;
}

void bits_ensure_room(int64_t bytes_past_index)
{
    std::vector<uint8_t>& image = *output_image;
    size_t needed = static_cast<size_t>(output_index + bytes_past_index + 1);
    if (needed > image.size()) image.resize(std::max(needed, image.size() + image.size() / 2));
}

void bits_begin_section()
{
    writer_bit = 0;
    bits_ensure_room(0);
    (*output_image)[output_index] = 0;
}

void bits_put(int32_t bit)
{
    (*output_image)[output_index] |= static_cast<uint8_t>(bit << writer_bit);
    if (++writer_bit == 8) {
        writer_bit = 0;
        ++output_index;
        bits_ensure_room(0);
        (*output_image)[output_index] = 0;
    }
}

void bits_put_field(int32_t value, int32_t width)
{
    for (int32_t bit = width - 1; bit >= 0; --bit) bits_put((value >> bit) & 1);
}

void bits_end_section()
{
    if (writer_bit != 0) {
        ++output_index;
        bits_ensure_room(0);
    }
}

void bits_reader_reset()
{
    reader_bit = 0;
}

int32_t bits_get()
{
    if (read_position >= input_length) {
        read_overrun = true;
        return 0;
    }
    int32_t bit = (input_archive[read_position] >> reader_bit) & 1;
    if (++reader_bit == 8) {
        reader_bit = 0;
        ++read_position;
    }
    return bit;
}

int32_t bits_get_field(int32_t width)
{
    int32_t value = 0;
    for (int32_t i = 0; i < width; ++i) value = (value << 1) | bits_get();
    return value;
}
