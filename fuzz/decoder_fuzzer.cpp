// Fuzz target for the bounds-checked section decoder. The first byte is the
// section index, so every index an archive can have (0-255) is asked for; the rest is the archive image. Whatever the bytes, the
// decoder must either refuse them with ERR_BAD_SECTION or hand back exactly
// the stored number of bytes -- and never touch memory outside the image.
#include "vortanix.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int32_t index = data[0];
    std::vector<uint8_t> image(data + 1, data + size);  // exact size, so overreads are caught
    std::vector<uint8_t> out;
    int32_t result = engine_decompress_checked(image.data(), image.size(), index, out);
    if (result >= 0 && (engine_error != ERR_NONE || out.size() != static_cast<size_t>(result))) std::abort();
    if (result < 0 && engine_error != ERR_BAD_SECTION) std::abort();
    return 0;
}
