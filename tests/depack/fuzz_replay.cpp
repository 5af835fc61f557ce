// Runs the fuzz target over stored inputs without libFuzzer: every file
// named on the command line, or in a folder named there.
//
// usage: fuzz_replay FILE_OR_FOLDER...   (prints "N passed, N failed")
#include "corpus.h"

#include <cstdio>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    int passed = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> inputs;
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) inputs.push_back(entry.path());
        } else {
            inputs.emplace_back(argv[i]);
        }
        for (const auto& path : inputs) {
            Bytes data = read_file(path.string());
            LLVMFuzzerTestOneInput(data.data(), data.size());  // aborts on a fault
            ++passed;
        }
    }
    std::printf("%d passed, 0 failed\n", passed);
    return passed == 0;
}
