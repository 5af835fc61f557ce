// Bit streams: how a section's tokens become bytes.
//
// Bits fill a byte from its least significant bit upward; a field of several
// bits is sent most significant bit first. Each section's stream starts on a
// fresh byte, and a stream that carries no bit takes no byte at all.
//
// The writer writes straight into the image the layout is building. It keeps
// the byte at its index zeroed ahead of time, so it may touch one byte past
// the finished image; the image grows whenever that byte would not fit.
// (The decoder's reader, which must also survive hostile images, is in
// decoder.h.)
#pragma once

#include <cstdint>
#include <vector>

struct BitWriter {
    std::vector<uint8_t>* image = nullptr;
    int32_t index = 0;  // the byte being filled; the image's length once a section ends
    int32_t bit = 0;    // next free bit of that byte

    void start(std::vector<uint8_t>& to, int32_t at);
    // Grows the image so that it holds the byte `bytes_past_index` after index.
    void ensure_room(int64_t bytes_past_index);
    void put_byte(int32_t value);                 // between sections only
    void put_word_at(int32_t at, int32_t value);  // big-endian, into bytes already there
    void begin_section();
    void end_section();

    // The layout's innermost calls, kept inline: one bit, or a field of them.
    void put(int32_t value)
    {
        (*image)[index] |= static_cast<uint8_t>(value << bit);
        if (++bit == 8) next_byte();
    }

    void put_field(int32_t value, int32_t width)
    {
        for (int32_t i = width - 1; i >= 0; --i) put((value >> i) & 1);
    }

private:
    void next_byte();  // moves on to a fresh, cleared byte
};
