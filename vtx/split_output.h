// Writing every output of a split run as one set: no output may be an input
// or another output (however the names are spelled), and a run that fails
// while writing leaves none of the set behind. This is the one place the
// split command writes files, so that it can follow the shared output layer.
#pragma once

#include <string>
#include <vector>

struct PlannedOutput {
    std::string name;
    std::string bytes;
    std::string kind;  // "archive", "include file"... for messages
};

// Throws Failure, naming the clash, before anything is written.
void refuse_output_clashes(const std::vector<PlannedOutput>& outputs, const std::vector<std::string>& inputs);

// Writes every output or, on a failure, none. Throws Failure.
void write_output_set(const std::vector<PlannedOutput>& outputs, const std::vector<std::string>& inputs);
