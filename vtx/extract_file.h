// Which names from an include file may be written as files: none that could
// reach outside the target folder. (The writing itself goes through an
// OutputSet; see cmd_extract.cpp.)
#pragma once

#include <string>

// Empty when name is a plain file name that stays inside any folder it is
// written to, else why not: no folder separator of any system, no drive
// letter, no "." or "..", no control character, not a DOS device name (CON,
// NUL.BIN...), not empty.
std::string unsafe_name_reason(const std::string& name);

