// The equates that vtx writes for an assembler or for C. `vtx include' and
// `vtx margins' take their labels from one LabelMaker fed the same way and
// write their lines in the same forms, so that the two files agree on every
// label and can be included together.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "include_reader.h"
#include "labels.h"

// What the two commands append to a file's label: its length, its margin.
inline constexpr const char* LENGTH_SUFFIX = "_LEN";
inline constexpr const char* GAP_SUFFIX = "_GAP";
inline const std::vector<std::string> EQUATE_SUFFIXES{LENGTH_SUFFIX, GAP_SUFFIX};

// DOS tools read CR LF; every other tool takes it too.
inline constexpr const char* LINE_END = "\r\n";

// The words --for takes, for CLI11's transformer.
inline const std::map<std::string, Language> LANGUAGE_WORDS{
    {"nasm", Language::nasm}, {"fasm", Language::fasm}, {"tasm", Language::tasm}, {"c", Language::c}};

// The label of every file of the include file, in its order, from a maker
// that has made no label before.
std::vector<std::string> file_labels(LabelMaker& maker, const IncludeFile& include);

// One equate line with its comment: `LABEL EQU value' for NASM and TASM,
// `LABEL = value' for FASM (whose EQU substitutes text), a #define of an
// unsigned constant for C. Ends in CR LF.
std::string equate_line(Language language, const std::string& label, uint32_t value, const std::string& comment);

// A comment line in the language: "; text" or "/* text */", ending in CR LF.
std::string comment_line(Language language, const std::string& text);
