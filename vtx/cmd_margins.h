// The text that `vtx margins' writes, for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "labels.h"

// One equate LABEL_GAP per section (labels[i] for section i) in the form of
// the language, behind a comment header; CR LF line ends. read_ahead as for
// vx_inplace_margin.
// Throws Failure for a damaged section.
std::string margins_text(const std::vector<uint8_t>& archive, const std::string& archive_name,
                         const std::vector<std::string>& labels, int read_ahead, Language language);
