// Compresses the given files as the sections of one archive with the engine
// alone (no command line, no output file), so that an outside measurement of
// time and peak memory sees the engine without the tool around it. Prints the
// archive length, or the engine's error code.
#include "vortanix.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::vector<uint8_t>> files;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "engine_run: cannot read %s\n", argv[i]);
            return 2;
        }
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<const uint8_t*> sections;
    std::vector<int32_t> sizes;
    for (const auto& f : files) {
        sections.push_back(f.data());
        sizes.push_back(static_cast<int32_t>(f.size()));
    }
    engine_progress = nullptr;
    std::vector<uint8_t> archive;
    const int32_t length = engine_compress(sections.data(), sizes.data(), static_cast<int32_t>(files.size()), archive);
    if (length < 0) {
        std::printf("error %d\n", static_cast<int>(engine_error));
        return 1;
    }
    std::printf("%d\n", length);
    return 0;
}
