// The "-v" pass: decode every section of the fresh archive image and compare
// it with its source before the archive file is written.
#pragma once

#include <cstdint>
#include <vector>

// Fatal messages after a failed decode, indexed by the engine's error.
extern const char* const extract_messages[6];

// Returns only when every section decoded to exactly its source; otherwise
// ends the run through fatal_error. Reads section_count from the build job.
void verify_archive(const std::vector<std::vector<uint8_t>>& sources, const std::vector<uint8_t>& archive);
