// Throughput of the match finder against the plain full search, and of the
// whole engine, on the synthetic inputs (a) one byte value, (b) four random
// letters, (c) runs of 65 equal bytes, (e) 256 compressible sections.
// bench/run.sh runs this beside the whole-tool and peak-memory measurements.
#include "inputs.h"
#include "match_finder.h"
#include "plain_search.h"
#include "vortanix.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Finder = void (*)(const uint8_t*, int32_t, uint8_t*, int32_t*);

// Builds the input once, outside the timed loop, with one length and one source entry per input
// position; both arrays are reused by every iteration, so only the finder call is timed.
void run_finder(benchmark::State& state, Finder finder, bench::Bytes (*make)())
{
    const bench::Bytes data = make();
    const auto n = static_cast<int32_t>(data.size());
    std::vector<uint8_t> length(data.size());
    std::vector<int32_t> source(data.size());
    for (auto _ : state) {
        finder(data.data(), n, length.data(), source.data());
        // DoNotOptimize and ClobberMemory make the finder's writes count as used, so the optimizer
        // cannot drop or hoist the call.
        benchmark::DoNotOptimize(length.data());
        benchmark::ClobberMemory();
    }
    // Bytes processed is iterations times the input length, so the report shows input bytes per
    // second, comparable across the three finders.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// Gathers a pointer and a size per section once; the pointers point into inputs, which stays alive
// for the whole run because it is held by reference.
void run_engine(benchmark::State& state, const std::vector<bench::Bytes>& inputs)
{
    std::vector<const uint8_t*> sections;
    std::vector<int32_t> sizes;
    int64_t total = 0;
    for (const auto& s : inputs) {
        sections.push_back(s.data());
        sizes.push_back(static_cast<int32_t>(s.size()));
        total += static_cast<int64_t>(s.size());
    }
    engine_progress = nullptr;
    std::vector<uint8_t> archive;
    int32_t result = 0;
    // The archive vector is reused by every call, and result keeps only the last call's return
    // value.
    for (auto _ : state) {
        result = engine_compress(sections.data(), sizes.data(), static_cast<int32_t>(sections.size()), archive);
        benchmark::DoNotOptimize(archive.data());
    }
    // The throughput counts all sections' bytes together, e.g. 256 * 65535 bytes per iteration for
    // the sections input.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total);
    // The archive length, or minus the engine's error code when it refused.
    state.counters["archive"] = result >= 0 ? result : -static_cast<double>(engine_error);
}

void finder(benchmark::State& state, bench::Bytes (*make)()) { run_finder(state, find_longest_matches, make); }
void plain(benchmark::State& state, bench::Bytes (*make)()) { run_finder(state, plain_search, make); }
void plain_arrays(benchmark::State& state, bench::Bytes (*make)()) { run_finder(state, plain_search_arrays, make); }
// A single input becomes a one-section archive; braces build a one-element vector from make().
void engine(benchmark::State& state, bench::Bytes (*make)()) { run_engine(state, {make()}); }
// This case uses the 256 generated sections as one archive and needs no maker argument.
void engine_sections(benchmark::State& state) { run_engine(state, bench::compressible_sections()); }

} // namespace

// The fast finder runs as many iterations as the library chooses, unlike the single-call plain
// searches below.
BENCHMARK_CAPTURE(finder, a_one_byte_value, bench::one_byte_value)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(finder, b_four_letters, bench::four_letters)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(finder, c_runs_of_65, bench::runs_of_65)->Unit(benchmark::kMillisecond);
// The plain search takes seconds to minutes per call: one call each.
BENCHMARK_CAPTURE(plain, a_one_byte_value, bench::one_byte_value)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(plain, b_four_letters, bench::four_letters)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(plain, c_runs_of_65, bench::runs_of_65)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(plain_arrays, a_one_byte_value, bench::one_byte_value)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(plain_arrays, b_four_letters, bench::four_letters)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(plain_arrays, c_runs_of_65, bench::runs_of_65)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(engine, a_one_byte_value, bench::one_byte_value)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engine, b_four_letters, bench::four_letters)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engine, c_runs_of_65, bench::runs_of_65)->Unit(benchmark::kMillisecond);
// Named by hand so that it is listed under engine/ beside the captured cases.
BENCHMARK(engine_sections)->Name("engine/e_256_sections")->Unit(benchmark::kMillisecond)->Iterations(1);

// Supplies main, which reads the library's command-line flags and runs every registered case.
BENCHMARK_MAIN();
