// Bit writer (see bits.h for the bit order).
#include "bits.h"

#include <algorithm>

// Only points the writer at `to` at byte `at` with bit 0. It does not clear that byte, so
// begin_section must run before the first put.
void BitWriter::start(std::vector<uint8_t>& to, int32_t at)
{
    image = &to;
    index = at;
    bit = 0;
}

void BitWriter::ensure_room(int64_t bytes_past_index)
{
    size_t needed = static_cast<size_t>(index + bytes_past_index + 1);
    // Reserves bytes 0 through index + bytes_past_index. Growth is at least half the current size:
    // a 1000-byte image that needs 1001 bytes grows to 1500.
    if (needed > image->size()) image->resize(std::max(needed, image->size() + image->size() / 2));
}

void BitWriter::put_byte(int32_t value)
{
    ensure_room(1);
    (*image)[index++] = static_cast<uint8_t>(value);
}

void BitWriter::put_word_at(int32_t at, int32_t value)
{
    (*image)[at] = static_cast<uint8_t>(value >> 8);
    (*image)[at + 1] = static_cast<uint8_t>(value);
}

void BitWriter::begin_section()
{
    bit = 0;
    ensure_room(0);
    (*image)[index] = 0;
}

void BitWriter::next_byte()
{
    bit = 0;
    ++index;
    ensure_room(0);
    (*image)[index] = 0;
}

void BitWriter::end_section()
{
    // A byte that is partly filled is kept by stepping past it. At bit 0, index already sits on an
    // untouched fresh byte, so that byte is not counted in the length.
    if (bit != 0) {
        ++index;
        ensure_room(0);
    }
}
