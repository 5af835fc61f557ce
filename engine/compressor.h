// The compression context: everything one compression works on, owned by one
// object that the caller passes in, so that compressions on different
// contexts can run at once. The stages meet here: the driver fills in the
// section list, the analysis writes the records, the parse writes token
// words, the code model and the layout turn them into an image.
//
// The stages stay reachable one by one (analyse_sections, parse_sections,
// count_symbols, the code model, write_archive) so that a search can run them
// as often as it likes on one context.
#pragma once

#include "bits.h"
#include "code_model.h"
#include "format.h"
#include "tuning.h"
#include "vortanix.h"

#include <cstdint>
#include <new>
#include <vector>

constexpr uint8_t CHOICE_RUN = 0;
constexpr uint8_t CHOICE_COPY = 1;
constexpr uint8_t CHOICE_LITERAL = 2;

// What the analysis found and the parse chose at every position of a section,
// kept column by column: the parse's inner loops read long stretches of
// cost_to_end, and narrow columns keep all passes' records in about nine bytes
// per input byte. A length of 0 stands for "no candidate". The byte at a
// position is read from the caller's buffer and the source width is a
// function of the position, so neither is stored.
struct PositionRecords {
    std::vector<int32_t> cost_to_end;   // n + 1 entries, the last one 0
    std::vector<uint8_t> run_length;    // 0 or 2..33
    std::vector<uint8_t> copy_length;   // 0 or 3..66
    std::vector<uint16_t> copy_source;  // absolute position of the copy's start
    std::vector<uint8_t> choice;        // CHOICE_*
};

// The candidates the analysis finds in one section's bytes before any pass
// narrows them. They hang on those bytes alone, so a caller that packs the
// same bytes again, as a section of another archive, may keep them from the
// first compression and spare the second the search.
struct SectionCandidates {
    std::vector<uint8_t> run_length;
    std::vector<uint8_t> copy_length;
    std::vector<uint16_t> copy_source;
};

// One section of the compression in progress.
struct SectionState {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    PositionRecords records;
    // A literal is one word (the byte), a run two (256, length - 2), a copy
    // three (length + 254, source width, source position).
    std::vector<uint16_t> words;
};

// Words a token of `symbol` takes in SectionState::words.
constexpr size_t words_of(int32_t symbol)
{
    return symbol < SYM_RUN ? 1 : symbol == SYM_RUN ? 2 : 3;
}

struct CompressContext {
    CompressSettings settings;
    EngineError error = ERR_NONE;

    // The driver's
    std::vector<SectionState> sections;
    int64_t total_input_bytes = 0;
    std::vector<uint8_t> working_image;  // each pass lays out its image here
    std::vector<uint8_t> best_image;

    // The analysis's
    int64_t analysed_count = 0;  // positions analysed so far, over all sections
    // Set by the caller, and kept from one compression to the next: the
    // candidates of each section found before (null, or a size that is not
    // the section's, for none), and where to leave every section's
    // candidates when they are wanted again.
    std::vector<const SectionCandidates*> known_candidates;
    std::vector<SectionCandidates>* found_candidates = nullptr;

    // The parse's prices, in bits: per symbol (from the last pass's code) and
    // of a run apart from what follows it
    int32_t prices[SYMBOL_COUNT] = {};
    int32_t run_price = 0;

    // The code model's and the layout's
    Weights weights = {};
    CodeTree tree;
    CodeBook codes = {};
    BitWriter writer;
};

// Every buffer the compression takes goes through here, so that a test can
// make the n-th allocation fail and watch the engine report ERR_MEMORY cleanly.
template <class T>
void allocate(CompressContext& context, std::vector<T>& buffer, size_t count)
{
    int32_t& until = context.settings.allocations_until_failure;
    if (until >= 0 && until-- == 0) throw std::bad_alloc();
    buffer.assign(count, T{});
}

template <class T>
void release(std::vector<T>& buffer)
{
    std::vector<T>().swap(buffer);
}

// ---- stages (one file each) ----
void reset_prices(CompressContext& context);                                 // driver.cpp
void analyse_sections(CompressContext& context);                             // analysis.cpp
void parse_sections(CompressContext& context);                               // parse.cpp
void count_symbols(const CompressContext& context, int32_t* counts);         // code_model.cpp
// layout.cpp: an image from the sections' words under context.weights, or -1
// with context.error set; lay_out_archive first sets the weights from the
// words. Both release the words as they go.
int32_t write_archive(CompressContext& context, std::vector<uint8_t>& image);
int32_t lay_out_archive(CompressContext& context, std::vector<uint8_t>& image);
void put_weight_table(BitWriter& writer, const Weights& weights);
