// Fuzz target for the C unpacker: any bytes as an archive (the first byte
// picks the section), judged against the engine's checked decoder. Any
// disagreement, or a write past the section's stored size, aborts; so does
// a section that unpacks apart but not in place at its margin. Built with
// libFuzzer as depack_fuzz where clang is available; fuzz_replay runs the same
// function over a stored corpus in ctest.
#include "agree.h"
#include "inplace_agree.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    std::string fault = c_unpack_disagrees(data + 1, size - 1, data[0] % 8);
    if (fault.empty()) fault = c_in_place_disagrees(data + 1, size - 1, data[0] % 8);
    if (!fault.empty()) {
        std::fprintf(stderr, "C unpacker: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
