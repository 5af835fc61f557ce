// Packing many archives at once on a few threads. Every job writes only its
// own result slot and takes its own engine context, so the results are the
// same bytes whatever the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compressor.h"

// One archive to pack: its sections' bytes, in order. A packing that may
// never be written (a candidate that can still lose, a yardstick) need not be
// checked yet; a caller that keeps it checks it then with verify_packing.
//
// A file packed as a section of its own in several archives is searched for
// repeats once: the first packing keeps its candidates (keep_candidates) and
// later ones take them (known, one entry per section, null for none).
struct PackJob {
    std::vector<std::vector<uint8_t>> sections;
    bool best = false;
    bool verify = true;
    bool keep_candidates = false;
    std::vector<const SectionCandidates*> known;
};

// An archive packed and, where asked, every section decoded again with the
// checked decoder and compared with its bytes. error is empty on success,
// else why not (ok() false); offset_overflow tells a group too large for one
// archive.
struct PackResult {
    std::vector<uint8_t> archive;
    std::string error;
    bool offset_overflow = false;
    bool verified = false;
    std::vector<SectionCandidates> candidates;  // with keep_candidates, one per section
    bool ok() const { return error.empty() && !archive.empty(); }
};

// Threads the machine offers, at least 1.
int32_t default_thread_count();

// Runs count jobs, each job(i) on some thread, at most `threads` at a time;
// progress(done) is called from the calling thread as jobs finish.
void run_parallel(int32_t count, int32_t threads, const std::function<void(int32_t)>& job,
                  const std::function<void(int32_t)>& progress = {});

PackResult pack_job(const PackJob& job);

// Decodes every section of a packed archive with the checked decoder and
// compares it with the bytes it was packed from; on a difference the result
// turns into an error. Returns whether the result is still ok.
bool verify_packing(PackResult& result, const std::vector<std::vector<uint8_t>>& sections);

// Packs every job; best-mode jobs run one at a time, since best mode reports
// through the engine's shared error setting.
std::vector<PackResult> pack_all(const std::vector<PackJob>& jobs, int32_t threads,
                                 const std::function<void(int32_t)>& progress = {});
