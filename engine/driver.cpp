// Pass driver: the engine's entry for compression.
//
// The analysis runs once; then every pass parses all sections under the
// previous pass's code lengths, builds a new code and lays out a complete
// image. The shortest image wins, and of equally short ones the first: later
// passes only replace it when strictly shorter. Nothing is reset between
// passes except what the stages reset themselves -- the prices carry each
// pass's code lengths forward, and the records carry each pass's chosen
// lengths, which is why a later pass can come out longer than an earlier one.
#include "compressor.h"

#include <cstdio>
#include <memory>
#include <limits>

// The three settings of the thin entries: the engine's only module-level
// state (see vortanix.h).
int32_t engine_pass_count = DEFAULT_PASS_COUNT;
void (*engine_progress)(int32_t permille, int32_t section_count) = print_progress;
EngineError engine_error = ERR_NONE;

// Bytes the working image starts with: room for most archives, so that it
// rarely grows; it grows as needed. Does not change output bytes.
static size_t first_image_size(int64_t total_input_bytes)
{
    return static_cast<size_t>(total_input_bytes * 4 / 3 + 1536);
}

void print_progress(int32_t permille, int32_t section_count)
{
    std::printf("\rCompressing file%s... ", section_count > 1 ? "s" : "");
    if (permille >= 1000) {
        std::printf("done\n");
    } else {
        std::printf("%02i%%", permille / 10);
    }
    std::fflush(stdout);
}

void reset_prices(CompressContext& context)
{
    for (int32_t symbol = 0; symbol < SYMBOL_COUNT; ++symbol)
        context.prices[symbol] = symbol < LITERAL_COUNT ? FIRST_PASS_LITERAL_PRICE : FIRST_PASS_OTHER_PRICE;
}

namespace {

void release_sections(CompressContext& context)
{
    context.sections.clear();
    context.sections.shrink_to_fit();
    release(context.working_image);
}

// The next pass's prices from the code the pass just used.
void carry_prices(CompressContext& context)
{
    prices_from_codes(context.weights, context.codes, context.prices);
}

// Runs the analysis and the passes; a stage that runs out of memory ends the
// loop like any other failure, and the progress line is still finished.
void run_passes(CompressContext& context)
{
    try {
        analyse_sections(context);
    } catch (const std::bad_alloc&) {
        context.error = ERR_MEMORY;
    }
    int32_t best_length = std::numeric_limits<int32_t>::max();
    for (int32_t pass = 0; pass < context.settings.pass_count && context.error == ERR_NONE; ++pass) {
        try {
            parse_sections(context);
        } catch (const std::bad_alloc&) {
            context.error = ERR_MEMORY;
            break;
        }
        int32_t length = lay_out_archive(context, context.working_image);
        carry_prices(context);
        if (context.settings.pass_observer) context.settings.pass_observer(length);
        if (length >= 0 && length < best_length) {
            allocate(context, context.best_image, length);  // a failure here ends the run without a progress call
            std::copy(context.working_image.begin(), context.working_image.begin() + length,
                      context.best_image.begin());
            best_length = length;
        }
    }
}

int32_t compress(CompressContext& context, const uint8_t* const* data, const int32_t* sizes, int32_t count)
{
    reset_prices(context);
    context.sections.assign(count, SectionState{});
    context.total_input_bytes = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (sizes[i] < 0 || sizes[i] > LARGEST_ANALYSED_SECTION) {
            context.error = ERR_SECTION_TOO_LONG;
            return -1;
        }
        context.sections[i] = {data[i], sizes[i], {}, {}};
        context.total_input_bytes += sizes[i];
    }
    allocate(context, context.working_image, first_image_size(context.total_input_bytes));
    run_passes(context);
    const int32_t section_count = static_cast<int32_t>(context.sections.size());
    release_sections(context);
    if (context.settings.progress) context.settings.progress(1000, section_count);
    return context.error == ERR_NONE ? static_cast<int32_t>(context.best_image.size()) : -1;
}

}  // namespace

int32_t engine_compress(CompressContext& context, const uint8_t* const* data, const int32_t* sizes, int32_t count,
                        std::vector<uint8_t>& out)
{
    context.error = ERR_NONE;
    release(context.best_image);
    if (count > MAX_SECTIONS) {
        context.error = ERR_TOO_MANY_SECTIONS;
        return -1;
    }
    int32_t length = -1;
    try {
        length = compress(context, data, sizes, count < 0 ? 0 : count);
    } catch (const std::bad_alloc&) {
        context.error = ERR_MEMORY;
    }
    release_sections(context);
    out.swap(context.best_image);
    release(context.best_image);
    if (context.error != ERR_NONE) {
        release(out);
        return -1;
    }
    return length;
}

// The thin entries: a context of their own per call, set from the settings.
int32_t engine_compress(const uint8_t* const* data, const int32_t* sizes, int32_t count, std::vector<uint8_t>& out)
{
    int32_t length = -1;
    try {
        auto context = std::make_unique<CompressContext>();
        context->settings.pass_count = engine_pass_count;
        if (engine_progress != nullptr) context->settings.progress = engine_progress;
        length = engine_compress(*context, data, sizes, count, out);
        engine_error = context->error;
    } catch (const std::bad_alloc&) {
        engine_error = ERR_MEMORY;
        length = -1;
    }
    return length;
}

int32_t engine_compress_one(const uint8_t* data, int32_t size, std::vector<uint8_t>& out)
{
    return engine_compress(&data, &size, 1, out);
}
