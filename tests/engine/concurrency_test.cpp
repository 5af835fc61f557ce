// Contexts on several threads at once: each thread compresses its own inputs
// and decodes and inspects its own archives, every result equal to the one
// made alone beforehand. Built into a binary of its own so that CI can run it
// under ThreadSanitizer (the `tsan` preset), which then also proves that no
// two contexts share anything they write.
#include "archive_view.h"
#include "test_support.h"

#include <random>
#include <thread>
#include <vector>

namespace {

struct Job {
    std::vector<Bytes> sections;
    Bytes archive;  // made alone, before the threads start
};

// Sections of text-like, repetitive and noisy bytes, different for every seed.
std::vector<Bytes> sections_for(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Bytes> out(1 + rng() % 3);
    for (Bytes& section : out) {
        section.resize(500 + rng() % 3000);
        for (size_t i = 0; i < section.size(); ++i) {
            switch ((i / 256 + seed) % 3) {
            case 0: section[i] = static_cast<uint8_t>(" etaoinshrdlu"[rng() % 13]); break;
            case 1: section[i] = i >= 40 && rng() % 8 ? section[i - 40] : static_cast<uint8_t>(rng()); break;
            default: section[i] = static_cast<uint8_t>(rng() % 256); break;
            }
        }
    }
    return out;
}

// Everything a thread checks about one job; true when all matched.
bool run_job(CompressContext& compressor, DecodeContext& decoder, const Job& job, int32_t& progress_calls)
{
    bool same = compress(compressor, job.sections) == job.archive;
    ArchiveLayout layout;
    same &= engine_read_layout(job.archive.data(), job.archive.size(), layout) ==
            static_cast<int32_t>(job.sections.size());
    for (size_t i = 0; i < job.sections.size(); ++i) {
        Bytes out;
        same &= engine_decompress_checked(decoder, job.archive.data(), job.archive.size(), static_cast<int32_t>(i),
                                          out) >= 0 && out == job.sections[i];
        std::vector<Token> tokens;
        same &= engine_inspect_section(job.archive.data(), job.archive.size(), static_cast<int32_t>(i), out,
                                       tokens) >= 0 && out == job.sections[i] && !tokens.empty();
    }
    same &= progress_calls > 0;
    return same;
}

TEST(Concurrency, ContextsOnSeveralThreadsGiveTheSequentialResults)
{
    constexpr int32_t threads = 4, jobs_per_thread = 3;
    std::vector<Job> jobs(threads * jobs_per_thread);
    for (size_t j = 0; j < jobs.size(); ++j) {
        jobs[j].sections = sections_for(static_cast<uint32_t>(j));
        CompressContext alone;
        jobs[j].archive = compress(alone, jobs[j].sections);
        ASSERT_FALSE(jobs[j].archive.empty()) << "job " << j;
    }

    std::vector<int32_t> matched(jobs.size(), 0);  // one slot per job, each written by one thread
    std::vector<std::thread> pool;
    for (int32_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // One pair of contexts per thread, reused job after job.
            CompressContext compressor;
            DecodeContext decoder;
            int32_t progress_calls = 0;
            compressor.settings.progress = [&](int32_t, int32_t) { ++progress_calls; };
            for (int32_t k = 0; k < jobs_per_thread; ++k) {
                size_t j = static_cast<size_t>(k * threads + t);
                progress_calls = 0;
                matched[j] = run_job(compressor, decoder, jobs[j], progress_calls) ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : pool) thread.join();
    for (size_t j = 0; j < jobs.size(); ++j) EXPECT_EQ(matched[j], 1) << "job " << j;
}

}  // namespace
