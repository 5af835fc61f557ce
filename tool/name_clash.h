// A run must not write its archive or include file over one of its own input
// files, nor both outputs to one file, however the names are spelled.
#pragma once

#include "options.h"

// Ends the run through fatal_error when two of the names are one file.
void refuse_clashing_names(const Options& options);
