// Writes the synthetic benchmark inputs as files, for the whole-tool runs:
// a.bin, b.bin, c.bin and e/000.bin .. e/255.bin under the given directory.
#include "inputs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The stream's state after the write reflects both opening and writing, so a failure in either
// gives false.
bool write(const std::filesystem::path& path, const bench::Bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_inputs DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Creating dir/e also creates dir itself, and an existing directory is no error.
    std::filesystem::create_directories(dir / "e");
    // The && chain stops writing after the first failure.
    bool ok = write(dir / "a.bin", bench::one_byte_value()) && write(dir / "b.bin", bench::four_letters()) &&
              write(dir / "c.bin", bench::runs_of_65());
    const auto sections = bench::compressible_sections();
    for (size_t i = 0; i < sections.size(); ++i) {
        const std::string number = std::to_string(i);
        // Pads the index to three digits: 7 becomes 007.bin, 255 stays 255.bin.
        ok = ok && write(dir / "e" / (std::string(3 - number.size(), '0') + number + ".bin"), sections[i]);
    }
    if (!ok) std::fprintf(stderr, "make_inputs: cannot write to %s\n", argv[1]);
    return ok ? 0 : 1;
}
