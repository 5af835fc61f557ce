// Fuzz target for the bounds-checked section decoder and the inspection
// entries built on it. The first byte is the section index, so every index an
// archive can have (0-255) is asked for; the rest is the archive image.
// Whatever the bytes, the decoder must either refuse them with ERR_BAD_SECTION
// or hand back exactly the stored number of bytes -- and never touch memory
// outside the image. The inspection entries must agree with it: the same
// verdict, the same bytes, tokens that cover them, and a layout that lists the
// same section.
#include "archive_view.h"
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

    std::vector<uint8_t> inspected;
    std::vector<Token> tokens;
    DecodeFault fault = FAULT_NONE;
    int32_t same = engine_inspect_section(image.data(), image.size(), index, inspected, tokens, &fault);
    if (same != result || (result >= 0 && inspected != out) || (same < 0) != (fault != FAULT_NONE)) std::abort();
    int64_t covered = 0;
    for (const Token& token : tokens) covered += token.output_length;
    if (result >= 0 && covered != result) std::abort();

    ArchiveLayout layout;
    int32_t count = engine_read_layout(image.data(), image.size(), layout, &fault);
    if ((count < 0) != (fault != FAULT_NONE)) std::abort();
    if (count >= 0) {
        if (layout.sections.size() != static_cast<size_t>(count)) std::abort();
        for (const SectionEntry& entry : layout.sections)
            if (entry.stream_start + entry.stream_length > image.size() && entry.stream_length != 0) std::abort();
        if (result >= 0 && (index >= count || layout.sections[index].size != static_cast<uint32_t>(result)))
            std::abort();
    }
    return 0;
}
