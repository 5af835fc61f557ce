// The C unpacker in place, natively: an archive it accepts, laid out over a
// buffer that holds exactly the output and the archive's bytes with the
// section's stream ending at its margin past the output, must unpack to the
// same bytes as apart; one byte closer it may fail, but must still stay in
// that buffer (the sanitizers watch the buffer's ends). Shared by the unit
// tests and the fuzz target.
#pragma once

#include "vx_margin.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Returns "" when the in-place run agrees, else what went wrong.
inline std::string c_in_place_disagrees(const uint8_t* archive, size_t length, unsigned index)
{
    std::optional<VxMargin> margin = vx_inplace_margin(archive, length, index, 0);
    if (!margin) return "";
    static vx_work work;
    std::vector<uint8_t> apart(margin->size + 1);
    if (vx_unpack(archive, length, index, apart.data(), margin->size, &work) != static_cast<long>(margin->size))
        return "the margin's section does not unpack apart";
    apart.resize(margin->size);

    for (uint32_t gap : {margin->gap, margin->gap - 1}) {
        if (gap == margin->gap - 1 && margin->gap == 0) break;
        // The archive starts `shift` bytes after the output (before it when negative).
        const int64_t shift = int64_t{margin->size} + gap - (int64_t{margin->stream_start} + margin->stream_length);
        const int64_t low = std::min<int64_t>(0, shift);
        const int64_t high = std::max<int64_t>(margin->size, shift + static_cast<int64_t>(length));
        std::vector<uint8_t> buffer(static_cast<size_t>(high - low));
        uint8_t* out = buffer.data() - low;
        std::memcpy(out + shift, archive, length);
        long result = vx_unpack(out + shift, length, index, out, margin->size, &work);
        if (gap == margin->gap &&
            (result != static_cast<long>(margin->size) || std::memcmp(out, apart.data(), apart.size()) != 0))
            return "in place at its margin " + std::to_string(gap) + ", the section came out wrong";
    }
    return "";
}
