// Packing many archives at once on a few threads. Every job writes only its
// own result slot and takes its own engine context, so the results are the
// same bytes whatever the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One archive to pack: its sections' bytes, in order.
struct PackJob {
    std::vector<std::vector<uint8_t>> sections;
    bool best = false;
};

// An archive packed and every section decoded again with the checked decoder
// and compared with its bytes. error is empty on success, else why not
// (ok() false); offset_overflow tells a group too large for one archive.
struct PackResult {
    std::vector<uint8_t> archive;
    std::string error;
    bool offset_overflow = false;
    bool ok() const { return error.empty() && !archive.empty(); }
};

// Threads the machine offers, at least 1.
int32_t default_thread_count();

// Runs count jobs, each job(i) on some thread, at most `threads` at a time;
// progress(done) is called from the calling thread as jobs finish.
void run_parallel(int32_t count, int32_t threads, const std::function<void(int32_t)>& job,
                  const std::function<void(int32_t)>& progress = {});

PackResult pack_job(const PackJob& job);

// Packs every job; best-mode jobs run one at a time, since best mode reports
// through the engine's shared error setting.
std::vector<PackResult> pack_all(const std::vector<PackJob>& jobs, int32_t threads,
                                 const std::function<void(int32_t)>& progress = {});
