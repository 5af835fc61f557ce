// The "-i" include file: assembler equates through which a program finds each
// input file in the archive (its section index, or its offset in the merged
// section) and its length.
#pragma once

#include <ctime>
#include <string>

#include "build_job.h"
#include "options.h"

// The equate name of an input file: the text after its last '/' (or, if it
// has none, its last '\', or else its last ':'), with a-z upper-cased.
std::string include_label(const std::string& input_name);

// "Tue Jun 15 09:30:00 1999\n" with English names, whatever the locale.
std::string format_time_line(const std::tm& time);

// The whole include file for a run, with CR LF line ends.
std::string include_file_text(const Options& options, const BuildResult& layout, const std::tm& time);

// Writes the include file named by "-i"; any failure ends the run.
void write_include_file(const Options& options, const BuildResult& layout);
