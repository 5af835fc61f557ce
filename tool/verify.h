// The "-v" pass: decode every section of the fresh archive image and compare
// it with its source before the archive file is written.
#pragma once

#include <cstdint>
#include <vector>

#include "vortanix.h"

// The fatal message after a failed decode.
const char* extract_message(EngineError error);

// Returns only when section i of the archive decoded to exactly sources[i],
// for every source; otherwise ends the run through fatal_error.
void verify_archive(const std::vector<std::vector<uint8_t>>& sources, const std::vector<uint8_t>& archive);
