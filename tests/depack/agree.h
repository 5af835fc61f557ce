// The C unpacker's verdict on an archive, set against the engine's checked
// decoder: both accept and give the same bytes, or both refuse. Shared by the
// unit tests and the fuzz target's replay driver.
#pragma once

#include "vortanix.h"
#include "vx_unpack.h"

#include <cstring>
#include <string>
#include <vector>

// Returns an empty string when the two agree (and vx_unpack_again agrees with
// vx_unpack) and the C unpacker kept to its buffers, else what went wrong.
inline std::string c_unpack_disagrees(const uint8_t* archive, size_t length, unsigned index)
{
    static vx_work work;
    static uint8_t out[65535 + 64];
    std::memset(out, 0xA5, sizeof out);
    long result = vx_unpack(archive, length, index, out, 65535, &work);
    long stored = vx_section_size(archive, length, index);
    size_t guarded = stored < 0 ? 0 : static_cast<size_t>(stored);
    for (size_t i = guarded; i < sizeof out; ++i)
        if (out[i] != 0xA5) return "wrote past the section's stored size at " + std::to_string(i);

    // The second entry, on the work area that this call just prepared, must
    // repeat it exactly.
    if (result >= 0) {
        static uint8_t again[65535];
        long repeat = vx_unpack_again(archive, length, index, again, sizeof again, &work);
        if (repeat != result || std::memcmp(again, out, static_cast<size_t>(result)) != 0)
            return "vx_unpack_again differs from vx_unpack";
    }

    std::vector<uint8_t> expected;
    int32_t reference = engine_decompress_checked(archive, length, static_cast<int32_t>(index), expected);
    if (reference < 0) return result < 0 ? "" : "accepted what the engine refuses";
    if (result != reference) return "result " + std::to_string(result) + ", engine " + std::to_string(reference);
    if (!expected.empty() && std::memcmp(out, expected.data(), expected.size()) != 0)
        return "bytes differ from the engine's";
    return "";
}
