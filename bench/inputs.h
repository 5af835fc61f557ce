// The synthetic benchmark inputs, shared by the benchmark binary and by the
// program that writes them to files for the whole-tool runs.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;
constexpr int32_t SECTION = 65535;

// (a) One section of a single byte value.
inline Bytes one_byte_value() { return Bytes(SECTION, 'a'); }

// (b) Random bytes over four letters.
inline Bytes four_letters()
{
    std::mt19937 rng(4);
    Bytes d(SECTION);
    for (auto& b : d) b = static_cast<uint8_t>("ACGT"[rng() % 4]);
    return d;
}

// (c) Runs of 65 equal bytes, each ended by a byte different from the run and
// from the separators before it (as far as 255 values allow).
inline Bytes runs_of_65()
{
    Bytes d;
    uint8_t separator = 0;
    while (d.size() < SECTION) {
        for (int32_t i = 0; i < 65 && d.size() < SECTION; ++i) d.push_back('a');
        if (++separator == 'a') ++separator;
        if (d.size() < SECTION) d.push_back(separator);
    }
    return d;
}

// (e) 256 sections of highly compressible bytes: a short random phrase
// repeated, one byte in a thousand changed, different in every section.
inline std::vector<Bytes> compressible_sections()
{
    std::vector<Bytes> sections;
    std::mt19937 rng(256);
    for (int32_t s = 0; s < 256; ++s) {
        Bytes phrase(20 + rng() % 40);
        for (auto& b : phrase) b = static_cast<uint8_t>(rng());
        Bytes d(SECTION);
        for (int32_t i = 0; i < SECTION; ++i) d[i] = phrase[i % phrase.size()];
        for (int32_t k = 0; k < SECTION / 1000; ++k) d[rng() % SECTION] = static_cast<uint8_t>(rng());
        sections.push_back(std::move(d));
    }
    return sections;
}

} // namespace bench
