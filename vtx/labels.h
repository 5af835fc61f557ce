// Labels made valid for another assembler or for C. vortanix takes a label
// from the file name as it is, so a legal DOS name such as AREA1-GAME.MOD
// gives a label that most languages reject. Here every character a language
// does not allow becomes '_', a label that may not start the way it does gets
// a prefix, a register or keyword name gets a '_' appended, and a label that
// would equal an earlier one (its _LEN twin included) gets a suffix _2, _3...
#pragma once

#include <string>
#include <vector>

enum class Language { nasm, fasm, tasm, c };

// The labels for the given names, in the same order, each with prefix first.
// Every result and its "_LEN" twin are distinct from all the others.
std::vector<std::string> make_labels(const std::vector<std::string>& names, Language language,
                                     const std::string& prefix);

// One label on its own, without the collision suffix.
std::string valid_label(const std::string& name, Language language, const std::string& prefix);
