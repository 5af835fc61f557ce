/*
 * Turns any bytes into UTF-8 text from which they can be read back. sequence_length accepts only
 * well-formed UTF-8 sequences, and shown_name copies those whole. Every other byte is escaped, and
 * so is every backslash.
 */
#include "shown_name.h"

#include <cstdint>

namespace {

bool continuation(const std::string& text, std::size_t at) {
    return at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `at', or 0: no overlong forms,
// no surrogates, nothing above U+10FFFF.
std::size_t sequence_length(const std::string& text, std::size_t at) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Only the second byte's range depends on the lead; E0, ED, F0 and F4 narrow it to exclude
    // overlong forms, surrogates and values above U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A lead byte at the end of the text starts no sequence.
    if (at + 1 >= text.size()) return 0;
    const uint8_t second = static_cast<uint8_t>(text[at + 1]);
    if (second < low || second > high) return 0;
    // Later bytes need only be continuation bytes; continuation() also checks the bound, so a
    // cut-off sequence gives 0.
    for (std::size_t k = 2; k < length; ++k) {
        if (!continuation(text, at + k)) return 0;
    }
    return length;
}

}  // namespace

std::string shown_name(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '\\') {
            text += "\\\\";
            ++i;
            continue;
        }
        const std::size_t length = sequence_length(bytes, i);
        if (length == 0) {
            const uint8_t byte = static_cast<uint8_t>(bytes[i]);
            // Example: byte 0x9A gives \x9A, and an unfinished E2 82 is escaped one byte at a time
            // as \xE2\x82.
            text += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
            ++i;
            continue;
        }
        text.append(bytes, i, length);
        i += length;
    }
    return text;
}
