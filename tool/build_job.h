// The work of a run: read the input files, merge them with "-m", compress,
// verify with "-v", write the archive and print the summary.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "vortanix.h"

// What the build job leaves behind for the include-file writer.
struct BuildResult {
    std::array<int32_t, MAX_INPUT_FILES> file_sizes{};
    std::array<int32_t, MAX_INPUT_FILES> merge_offsets{};  // set only with "-m"
    std::array<int32_t, MAX_INPUT_FILES> section_sizes{};
    int32_t section_count = 0;
};

BuildResult build_archive(const Options& options);

// The fatal message after a failed compression.
const char* compress_message(EngineError error);

// Reads every named file whole, one buffer per name; returns the total length.
int32_t read_input_files(const std::vector<std::string>& names, std::vector<std::vector<uint8_t>>& buffers,
                         int32_t* sizes);

// Appends the buffers into merged (which may be buffers[0]) back to back,
// releasing each buffer once copied, and records where each one starts.
void merge_files(std::vector<std::vector<uint8_t>>& buffers, const int32_t* sizes, std::vector<uint8_t>& merged,
                 int32_t* offsets);

void write_archive(const std::string& name, const uint8_t* data, int32_t size);

// The share of the input saved, in percent; 0 when there was no input at all
// (rather than dividing by zero).
double compression_ratio(int32_t total, int32_t archive_length);

void print_summary(std::FILE* out, int32_t total, int32_t files, int32_t archive_length, int32_t sections);
