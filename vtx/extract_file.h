// Writing extracted files so that a name from an include file cannot reach
// outside the target folder and a failure leaves nothing half-written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Empty when name is a plain file name that stays inside any folder it is
// written to, else why not: no folder separator of any system, no drive
// letter, no "." or "..", no control character, not empty.
std::string unsafe_name_reason(const std::string& name);

// Writes bytes to dir/name through a new temporary file in dir that is moved
// into place once complete. Without overwrite an existing dir/name is never
// replaced, even one that appears while writing. Throws Failure.
void write_extracted(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes,
                     bool overwrite);
