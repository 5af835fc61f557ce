#include "verify.h"

#include <cstdio>
#include <cstring>

#include "build_job.h"
#include "options.h"
#include "vortanix.h"

const char* const extract_messages[6] = {
    "",
    "Not enough memory for extraction during verification.",
    "",
    "",
    "",
    "Created archive is invalid. Please contact me.",
};

void verify_archive(const std::vector<std::vector<uint8_t>>& sources, const std::vector<uint8_t>& archive) {
    for (int32_t i = 0; i < section_count; ++i) {
        std::printf("  Extracting section #%i of archive...", i);
        std::fflush(stdout);

        std::vector<uint8_t> decoded;
        const int32_t n = engine_decompress_checked(archive.data(), archive.size(), i, decoded);
        if (n == -1) {
            const int32_t code = engine_error;
            fatal_error("%s", code >= 0 && code < 6 ? extract_messages[code] : "");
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
