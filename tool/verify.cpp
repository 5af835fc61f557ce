#include "verify.h"

#include <cstdio>
#include <cstring>

#include "options.h"

const char* extract_message(EngineError error) {
    switch (error) {
    case ERR_MEMORY:
        return "Not enough memory for extraction during verification.";
    case ERR_BAD_SECTION:
        return "Created archive is invalid. Please contact me.";
    case ERR_NONE:
    case ERR_TOO_MANY_SECTIONS:
    case ERR_SECTION_TOO_LONG:
    case ERR_OFFSET_OVERFLOW:
        break;
    }
    return "";
}

void verify_archive(const std::vector<std::vector<uint8_t>>& sources, const std::vector<uint8_t>& archive) {
    const int32_t count = static_cast<int32_t>(sources.size());
    for (int32_t i = 0; i < count; ++i) {
        std::printf("  Extracting section #%i of archive...", i);
        std::fflush(stdout);

        std::vector<uint8_t> decoded;
        const int32_t n = engine_decompress_checked(archive.data(), archive.size(), i, decoded);
        if (n == -1) {
            fatal_error("%s", extract_message(engine_error));
        }
        std::printf(" checking...");
        std::fflush(stdout);

        // A section that decodes to a length other than its source's is as
        // wrong as one with a differing byte, and comparing only the shorter
        // length would either read past a buffer or miss the difference.
        const std::vector<uint8_t>& source = sources[i];
        const bool same = static_cast<std::size_t>(n) == source.size() && decoded.size() >= source.size() &&
                          (n == 0 || std::memcmp(decoded.data(), source.data(), source.size()) == 0);
        if (!same) {
            fatal_error("Extracted section doesn't match source. Please contact me.");
        }
        std::printf(" ok.\n");
    }
}
