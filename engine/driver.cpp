// Pass driver: the engine's entry for compression.
//
// The analysis runs once; then every pass parses all sections under the
// previous pass's code lengths, builds a new code and lays out a complete
// image. The shortest image wins, and of equally short ones the first: later
// passes only replace it when strictly shorter. Nothing is reset between
// passes except what the stages reset themselves -- the cost table carries
// each pass's code lengths forward, and the records carry each pass's chosen
// lengths, which is why a later pass can come out longer than an earlier one.
#include "engine_state.h"

#include <cstdio>
#include <limits>

int32_t engine_pass_count = 16;
void (*engine_progress)(int32_t permille) = print_progress;
EngineError engine_error = ERR_NONE;

static std::vector<uint8_t> working_image;  // each pass lays out its image here
static std::vector<uint8_t> best_image;
static int32_t section_count = 0;  // for the progress line, which outlives the sections

void print_progress(int32_t permille)
{
    std::printf("\rCompressing file%s... ", section_count > 1 ? "s" : "");
    if (permille >= 1000) {
        std::printf("done\n");
    } else {
        std::printf("%02i%%", permille / 10);
    }
    std::fflush(stdout);
}

static void reset_cost_table()
{
    for (int32_t symbol = 0; symbol < SYMBOL_COUNT; ++symbol) cost_table[symbol] = symbol < 256 ? 7 : 10;
}

static void release_everything()
{
    sections.clear();
    sections.shrink_to_fit();
    release(working_image);
}

// Runs the analysis and the passes; a stage that runs out of memory ends the
// loop like any other failure, and the progress line is still finished.
static void run_passes()
{
    try {
        analyse_sections();
    } catch (const std::bad_alloc&) {
        engine_error = ERR_MEMORY;
    }
    int32_t best_length = std::numeric_limits<int32_t>::max();
    for (int32_t pass = 0; pass < engine_pass_count && engine_error == ERR_NONE; ++pass) {
        try {
            parse_sections();
        } catch (const std::bad_alloc&) {
            engine_error = ERR_MEMORY;
            break;
        }
        int32_t length = lay_out_archive(working_image);
        if (pass_observer != nullptr) pass_observer(length);
        if (length >= 0 && length < best_length) {
            allocate(best_image, length);  // a failure here ends the run without a progress call
            std::copy(working_image.begin(), working_image.begin() + length, best_image.begin());
            best_length = length;
        }
    }
}

static int32_t compress(const uint8_t* const* data, const int32_t* sizes, int32_t count)
{
    reset_cost_table();
    section_count = count;
    sections.assign(count, SectionState{});
    total_input_bytes = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (sizes[i] < 0 || sizes[i] > LARGEST_ANALYSED_SECTION) {
            engine_error = ERR_SECTION_TOO_LONG;
            return -1;
        }
        sections[i] = {data[i], sizes[i], {}, {}};
        total_input_bytes += sizes[i];
    }
    allocate(working_image, static_cast<size_t>(total_input_bytes * 4 / 3 + 1536));
    run_passes();
    release_everything();
    if (engine_progress != nullptr) engine_progress(1000);
    return engine_error == ERR_NONE ? static_cast<int32_t>(best_image.size()) : -1;
}

int32_t engine_compress(const uint8_t* const* data, const int32_t* sizes, int32_t count,
                        std::vector<uint8_t>& out)
{
    engine_error = ERR_NONE;
    if (count > MAX_SECTIONS) {
        engine_error = ERR_TOO_MANY_SECTIONS;
        return -1;
    }
    int32_t length = -1;
    try {
        length = compress(data, sizes, count < 0 ? 0 : count);
    } catch (const std::bad_alloc&) {
        engine_error = ERR_MEMORY;
    }
    release_everything();
    out.swap(best_image);
    release(best_image);
    if (engine_error != ERR_NONE) {
        release(out);
        return -1;
    }
    return length;
}

int32_t engine_compress_one(const uint8_t* data, int32_t size, std::vector<uint8_t>& out)
{
    return engine_compress(&data, &size, 1, out);
}
