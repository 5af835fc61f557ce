// A run must not write its archive or include file over one of its own input
// files, nor both outputs to one file, however the names are spelled.
#pragma once

#include <string>
#include <vector>

// Ends the run through fatal_error when two of the names are one file; an
// empty include name stands for no include file.
void refuse_clashing_names(const std::vector<std::string>& inputs, const std::string& archive,
                           const std::string& include);
