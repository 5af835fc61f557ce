// Packing test sections with the engine, whose calls take arrays of
// pointers and sizes where the tests hold vectors of bytes.
#pragma once

#include "corpus.h"
#include "vortanix.h"

#include <stdexcept>
#include <string>
#include <vector>

struct SectionPointers {
    std::vector<const uint8_t*> data;
    std::vector<int32_t> sizes;
    int32_t count() const { return static_cast<int32_t>(data.size()); }
};

inline SectionPointers pointers_to(const std::vector<Bytes>& sections)
{
    SectionPointers p;
    for (const Bytes& s : sections) {
        p.data.push_back(s.data());
        p.sizes.push_back(static_cast<int32_t>(s.size()));
    }
    return p;
}

// The archive of `sections`, packed silently; throws if the engine refuses.
inline Bytes compress(const std::vector<Bytes>& sections)
{
    const SectionPointers p = pointers_to(sections);
    Bytes archive;
    engine_progress = nullptr;
    if (engine_compress(p.data.data(), p.sizes.data(), p.count(), archive) < 0)
        throw std::runtime_error("engine_compress failed: " + std::to_string(engine_error));
    return archive;
}
