// vtx pack --split: a whole folder of files turned into the fewest bytes of
// archives, with one include file for the set. The run packs every file
// alone (the yardstick, and the token counts the search prices groups by),
// plans the groups, packs only the final archives -- each with separate
// sections and, where the files fit one section, merged, keeping the smaller
// -- and falls back to a file's own archive wherever that is smaller, so the
// set is never larger than one archive per file. Every archive is decoded
// with the checked decoder before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "labels.h"

struct SplitOptions {
    std::vector<std::string> inputs;
    std::string pattern;   // -o: the archives' names, one # for the number
    std::string include;   // -i
    std::string manifest;  // --manifest
    Language language = Language::nasm;
    std::string prefix;
    std::string unpacker;  // --unpacker: the routine the _GAP margins are for; empty: none
    bool merge_auto = true;
    bool thorough = false;
    bool best = false;
    bool quiet = false;
    int32_t max_archives = 0;       // 0: any number
    int64_t max_archive_bytes = 0;  // 0: any size
    std::vector<std::string> together;  // each a comma-separated list of input names
    int32_t threads = 0;                // 0: one per processor
};

void run_split(const SplitOptions& options);

namespace CLI {
class App;
}

// The options of `vtx pack' that belong to --split, as the command line gives them.
struct SplitCommandLine {
    bool split = false;
    SplitOptions options;
    std::string merge;   // auto or never
    std::string effort;  // fast or thorough
    std::string language;
};

void add_split_options(CLI::App& pack, SplitCommandLine& line);

// Throws Failure when an option of --split was given without it.
void refuse_split_options_alone(const CLI::App& pack);

// Runs --split with the options pack shares with it.
void run_split_command(SplitCommandLine& line, const std::vector<std::string>& inputs, const std::string& pattern,
                       const std::string& include, bool best);
