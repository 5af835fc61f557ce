// A section's tokens, read back one by one: what each token is, what its
// code and extra field cost in bits, and which output bytes it made. This is
// what the report colours bytes by. Also the code length of every symbol of
// the archive's shared code.
//
// The walk rebuilds the code from the stored weights the way the packer did
// and reads the stream itself; the section is first decoded by the engine's
// checked decoder and the walk must produce the same bytes, so a damaged
// archive is refused before the walk and a walk that went wrong is noticed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_layout.h"

constexpr int SYMBOL_COUNT_ALL = 321;

enum class TokenKind : uint8_t { literal, run, copy };

struct Token {
    TokenKind kind = TokenKind::literal;
    uint16_t symbol = 0;
    uint8_t code_bits = 0;   // the symbol's code
    uint8_t extra_bits = 0;  // a run's count or a copy's source field
    uint32_t extra_value = 0;
    uint32_t start = 0;  // first output byte it made
    uint32_t length = 0;
    uint32_t bits() const { return code_bits + extra_bits; }
};

struct SectionWalk {
    std::vector<uint8_t> bytes;
    std::vector<Token> tokens;
};

// Code length of every symbol, 0 for a symbol the archive's code leaves out.
using CodeLengths = std::array<uint8_t, SYMBOL_COUNT_ALL>;

struct ArchiveWalk {
    CodeLengths code_lengths{};
    std::vector<SectionWalk> sections;
};

// Walks every section, or throws Failure naming the archive and what is wrong.
ArchiveWalk walk_archive(const std::vector<uint8_t>& archive, const ArchiveLayout& layout, const std::string& name);
