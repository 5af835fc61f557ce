// The yardstick of bench/split_sets.py: every file given packed alone, as
// `vtx pack --split' packs it before it groups anything, on one thread. Prints
// the total archive bytes and the CPU seconds the packing took.
#include "compressor.h"
#include "vortanix.h"

#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::vector<uint8_t>> files;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::clock_t start = std::clock();
    long long total = 0;
    auto context = std::make_unique<CompressContext>();
    for (const std::vector<uint8_t>& file : files) {
        std::vector<uint8_t> archive;
        const uint8_t* data = file.data();
        const int32_t size = static_cast<int32_t>(file.size());
        if (engine_compress(*context, &data, &size, 1, archive) < 0) return 1;
        total += static_cast<long long>(archive.size());
    }
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::cout << total << " " << seconds << "\n";
    return 0;
}
