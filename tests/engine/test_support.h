// Helpers shared by the engine tests: inputs from text, hex dumps, and the
// engine's settings put back after every test.
#pragma once

#include "compressor.h"
#include "decoder.h"
#include "vortanix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// FNV-1a, 64 bits: fixed by its definition, unlike std::hash, so a pinned
// archive's hash is the same on every host.
inline uint64_t fnv1a64(const Bytes& data)
{
    uint64_t hash = 0xCBF29CE484222325;
    for (uint8_t byte : data) hash = (hash ^ byte) * 0x100000001B3;
    return hash;
}

// A file of examples/ (the build passes its folder to the engine tests).
inline Bytes read_example(const std::string& name)
{
    std::ifstream file(std::string(VORTANIX_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << "cannot read examples/" << name;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline Bytes bytes_of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string hex(const Bytes& data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Parses "FF 00 0D" (any white space between bytes).
inline Bytes from_hex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        if (isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The section list in the form the entries take.
struct SectionList {
    explicit SectionList(const std::vector<Bytes>& inputs)
    {
        for (const Bytes& input : inputs) {
            data.push_back(input.data());
            sizes.push_back(static_cast<int32_t>(input.size()));
        }
    }
    int32_t count() const { return static_cast<int32_t>(data.size()); }
    std::vector<const uint8_t*> data;
    std::vector<int32_t> sizes;
};

// Compresses the given sections silently through the thin entry; returns the
// archive (empty on failure).
inline Bytes compress(const std::vector<Bytes>& inputs)
{
    SectionList list(inputs);
    Bytes out;
    int32_t length = engine_compress(list.data.data(), list.sizes.data(), list.count(), out);
    if (length < 0) return {};
    EXPECT_EQ(static_cast<size_t>(length), out.size());
    return out;
}

// The same on a context of the caller's, with its settings and hooks.
inline Bytes compress(CompressContext& context, const std::vector<Bytes>& inputs)
{
    SectionList list(inputs);
    Bytes out;
    int32_t length = engine_compress(context, list.data.data(), list.sizes.data(), list.count(), out);
    if (length < 0) return {};
    EXPECT_EQ(static_cast<size_t>(length), out.size());
    return out;
}

inline Bytes decode(const Bytes& archive, int32_t index)
{
    Bytes out;
    int32_t length = engine_decompress_checked(archive.data(), archive.size(), index, out);
    EXPECT_EQ(length, static_cast<int32_t>(out.size())) << "engine_error " << engine_error;
    return out;
}

// Keeps the thin entries quiet and restores their settings after a test.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { engine_progress = nullptr; }
    void TearDown() override
    {
        engine_progress = print_progress;
        engine_pass_count = DEFAULT_PASS_COUNT;
    }
};
