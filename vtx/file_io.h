// The files vtx reads and writes whole, through the shared layer in io/, with
// vtx's messages: every failure throws Failure naming the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_set.h"

// No archive comes near this: 65535 bytes of streams before the last one
// begins, and the last section's 65535 bytes at a few bytes each.
constexpr std::size_t MAX_ARCHIVE_BYTES = 1 << 20;

// The bytes of a file of the given kind ("archive", "include file", ...): a
// regular file, or a pipe or device read to its end; never a folder, never
// more than limit bytes.
std::vector<uint8_t> read_file_bytes(const std::string& name, const std::string& kind, std::size_t limit);

// The bytes of an archive file, at most MAX_ARCHIVE_BYTES.
std::vector<uint8_t> read_archive_file(const std::string& name);

// The whole of a small text file, bytes unchanged.
std::string read_text_file(const std::string& name, const std::string& kind);

// Refuses, before anything is written, a run whose outputs name one of its
// inputs or each other, however spelled (./, sub/.., links). "-" and empty
// names (standard input and output) are skipped.
void refuse_clashing_outputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// Writes text to the file name so that a failure leaves the earlier file as
// it was (see io/output_file.h); "-" or an empty name is standard output.
void write_output_file(const std::string& name, const std::string& text);

// Adds a file to a set of outputs written together; "-" or an empty name is
// written to standard output at once. commit_outputs puts the set in place.
void add_output(OutputSet& set, const std::string& name, const std::string& text,
                Placement placement = Placement::follow);
void commit_outputs(OutputSet& set);
