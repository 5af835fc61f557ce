// The steps that write_output_file and OutputSet share. Not for callers
// outside io/: they go through output_file.h or output_set.h.
#pragma once

#include <cstddef>
#include <string>

#include "host.h"
#include "output_file.h"

void fill_failure(WriteFailure& failure, WriteStep step, int error);

// What stands at name; whatever hides it from us counts as special, so that
// opening it in place reports best.
TargetKind target_kind_of(const std::string& name);

// Writes, syncs and closes an open file; closes it even after a failure.
int write_sync_close(const HostFileOps& ops, HostFile file, const void* data, std::size_t size);

// Creates a temporary file beside target. Returns 0 or the error of the last
// try; the single-name signal guard names the file from the moment it may
// exist and still does on success.
int create_temp(const HostFileOps& ops, const std::string& target, std::string& temp, HostFile& file);

// Writes the whole image over the file in place, room reserved first; a file
// this write created (creates) is removed again when it fails.
bool write_in_place(const HostFileOps& ops, const std::string& target, bool creates, const void* data,
                    std::size_t size, WriteFailure& failure);

// Opening for writing without cutting short changes nothing, and refuses a
// file we may not write, which a rename would otherwise replace.
int check_writable(const HostFileOps& ops, const std::string& target);

// Removes the temporary files that ended runs left for target.
void remove_leftover_temps(const HostFileOps& ops, const std::string& target);

// Whether a refused rename over an existing file means "not yours to
// replace" (a sticky folder), where writing in place may still be allowed.
bool rename_refused(int error);
