/*
 * Packs archives for a split run, several at once, and can check each one by decoding it again.
 * pack_all hands each job to run_parallel, which calls pack_job once per index; pack_job fills a
 * PackResult from either the best-mode engine or a fresh CompressContext, and then, if asked,
 * verify_packing. Best mode reports failure through the shared engine_error, so pack_all runs
 * every job on one thread as soon as one job uses it.
 */
#include "split_jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "archive_view.h"
#include "compressor.h"
#include "decoder.h"
#include "vortanix_best.h"

int32_t default_thread_count() {
    // hardware_concurrency may return 0 when it cannot tell, so the max keeps the result at 1 or
    // more.
    return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

void run_parallel(int32_t count, int32_t threads, const std::function<void(int32_t)>& job,
                  const std::function<void(int32_t)>& progress) {
    std::atomic<int32_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
    int32_t done = 0;
    auto worker = [&] {
        // The atomic post-increment hands out each index exactly once across all workers, and a
        // worker stops at the first index at or past count.
        for (int32_t i = next++; i < count; i = next++) {
            job(i);
            // done is raised under the lock that the waiting thread holds while testing done <
            // count, so no notification is lost between its test and its wait.
            std::lock_guard<std::mutex> guard(lock);
            ++done;
            finished.notify_one();
        }
    };
    std::vector<std::thread> pool;
    // The pool gets min(threads, count) - 1 threads and the calling thread only waits; for example
    // threads 4 and count 10 start three workers.
    for (int32_t t = 1; t < std::min(threads, count); ++t) pool.emplace_back(worker);
    // With threads or count at 1 or less no thread is started and the jobs run here in order, with
    // progress after each one.
    if (pool.empty()) {
        for (int32_t i = 0; i < count; ++i) {
            job(i);
            if (progress) progress(i + 1);
        }
        return;
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        while (done < count) {
            finished.wait(guard);
            // The count may grow by more than one between wakes, so progress sees the number
            // finished so far, not every step.
            if (progress) progress(done);
        }
    }
    for (std::thread& thread : pool) thread.join();
}

namespace {

std::string engine_message(EngineError error) {
    switch (error) {
        case ERR_MEMORY: return "out of memory";
        case ERR_TOO_MANY_SECTIONS: return "too many sections";
        case ERR_SECTION_TOO_LONG: return "a section is too long";
        case ERR_OFFSET_OVERFLOW: return "a section would start too far from the directory";
        case ERR_BAD_SECTION: return "the packed archive did not decode to its files";
        default: return "engine error";
    }
}

// Every section decoded with the checked decoder and compared with its bytes.
bool decodes_to(const std::vector<uint8_t>& archive, const std::vector<std::vector<uint8_t>>& sections) {
    auto context = std::make_unique<DecodeContext>();
    std::vector<uint8_t> decoded;
    for (size_t i = 0; i < sections.size(); ++i) {
        // One decode context serves every section; section i of the archive is compared with
        // sections[i].
        const int32_t n = engine_decompress_checked(*context, archive.data(), archive.size(),
                                                    static_cast<int32_t>(i), decoded);
        if (n < 0 || decoded != sections[i]) return false;
    }
    return true;
}

}  // namespace

PackResult pack_job(const PackJob& job) {
    std::vector<const uint8_t*> data;
    std::vector<int32_t> sizes;
    for (const std::vector<uint8_t>& section : job.sections) {
        data.push_back(section.data());
        sizes.push_back(static_cast<int32_t>(section.size()));
    }
    const int32_t count = static_cast<int32_t>(data.size());
    PackResult result;
    EngineError error = ERR_NONE;
    if (job.best) {
        // Best mode leaves its error in the shared engine_error rather than in a context.
        if (engine_compress_best(data.data(), sizes.data(), count, result.archive) < 0) error = engine_error;
    } else {
        auto context = std::make_unique<CompressContext>();
        context->known_candidates = job.known;
        // The candidates found are written straight into the result, one per section.
        if (job.keep_candidates) context->found_candidates = &result.candidates;
        if (engine_compress(*context, data.data(), sizes.data(), count, result.archive) < 0) error = context->error;
    }
    if (error != ERR_NONE) {
        result.offset_overflow = error == ERR_OFFSET_OVERFLOW;
        result.error = engine_message(error);
        // Clearing the archive keeps ok() false even if the engine wrote part of one.
        result.archive.clear();
    } else if (job.verify) {
        verify_packing(result, job.sections);
    }
    return result;
}

bool verify_packing(PackResult& result, const std::vector<std::vector<uint8_t>>& sections) {
    // A result that already failed or was already checked is not decoded again, so calling this a
    // second time costs nothing.
    if (!result.ok() || result.verified) return result.ok();
    if (!decodes_to(result.archive, sections)) {
        result.error = engine_message(ERR_BAD_SECTION);
        result.archive.clear();
        return false;
    }
    result.verified = true;
    return true;
}

std::vector<PackResult> pack_all(const std::vector<PackJob>& jobs, int32_t threads,
                                 const std::function<void(int32_t)>& progress) {
    std::vector<PackResult> results(jobs.size());
    const bool any_best = std::any_of(jobs.begin(), jobs.end(), [](const PackJob& job) { return job.best; });
    // One best-mode job forces every job in the batch onto a single thread.
    run_parallel(static_cast<int32_t>(jobs.size()), any_best ? 1 : threads,
                 [&](int32_t i) { results[i] = pack_job(jobs[i]); }, progress);
    return results;
}
