// The compression engine's public face: turn a list of byte buffers into one
// archive image of independently decodable sections, and decode one section
// back. The engine does no file I/O and knows nothing of the command line; the
// one exception is print_progress, the default progress line on stdout.
//
// Every entry returns -1 on failure and leaves the reason in an EngineError;
// no exception ever leaves these functions.
//
// Threads. All working state lives in a context: a CompressContext for a
// compression, a DecodeContext for a decoding (compressor.h and decoder.h
// define them). Calls on different contexts may run at the same time on
// different threads; one context serves one call at a time. The engine keeps
// no other mutable state, except the three settings below, which only the
// thin entries (the ones without a context) read and write -- so the thin
// entries run one at a time, on one thread, and not alongside a change of the
// settings. The context entries never touch the three settings.
#pragma once

#include "format.h"
#include "tuning.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum EngineError : int32_t {
    ERR_NONE = 0,
    ERR_MEMORY = 1,             // an allocation failed
    ERR_TOO_MANY_SECTIONS = 2,  // more than MAX_SECTIONS sections were passed
    ERR_SECTION_TOO_LONG = 3,   // a section is longer than MAX_SECTION_SIZE
    ERR_OFFSET_OVERFLOW = 4,    // a section would start past 65535 bytes after the directory
    ERR_BAD_SECTION = 5,        // a section does not decode to exactly its stored size
};

// ---- the thin entries, for the tool ----

// Settings and the last error of the thin entries. The tool leaves the
// settings at their defaults.
extern int32_t engine_pass_count;                                        // default 16
extern void (*engine_progress)(int32_t permille, int32_t section_count); // default print_progress; null: silent
extern EngineError engine_error;

// Prints "\rCompressing file(s)... NN%" while analysing and "done" at 1000;
// "files" when more than one section is being compressed.
void print_progress(int32_t permille, int32_t section_count);

// Compresses count sections into one archive image. On success returns the
// archive's length and out holds exactly that many bytes.
int32_t engine_compress(const uint8_t* const* sections, const int32_t* sizes, int32_t count,
                        std::vector<uint8_t>& out);
int32_t engine_compress_one(const uint8_t* data, int32_t size, std::vector<uint8_t>& out);

// Decodes section `index` of an archive image into out and returns its size.
// engine_decompress_checked is told the image's length and refuses anything
// malformed -- truncated, damaged or hostile -- with ERR_BAD_SECTION, never
// reading outside the image. On ERR_BAD_SECTION out still receives the buffer
// of the stored size, holding what was decoded.
// engine_decompress trusts its input: it is for images this engine made and
// still holds in memory, whose length it is not told, so it reads the image as
// if it had no end. The format's own checks still apply, but a damaged image
// can make it read past the end of the buffer.
int32_t engine_decompress(const uint8_t* archive, int32_t index, std::vector<uint8_t>& out);
int32_t engine_decompress_checked(const uint8_t* archive, size_t length, int32_t index,
                                  std::vector<uint8_t>& out);

// ---- the context entries ----

// What a compression is asked to do, and the hooks the tests use. Part of the
// CompressContext; the thin entries fill it from the three settings.
struct CompressSettings {
    int32_t pass_count = DEFAULT_PASS_COUNT;
    // Called every 128 analysed positions with 0..999 and once with 1000 at
    // the end, also after most failures; empty: silent.
    std::function<void(int32_t permille, int32_t section_count)> progress;

    // Test hooks. The n-th allocation of the compression fails when this is
    // n >= 0 (counted down by every allocation; -1: never fail).
    int32_t allocations_until_failure = -1;
    // Told the image length of every pass (-1 for a pass that failed).
    std::function<void(int32_t image_length)> pass_observer;
};

struct CompressContext;
struct DecodeContext;

// As the thin entries, with all state in the context and the error left in
// its `error` field. A context may be reused: each call starts afresh, and
// gives the same output for the same input and settings.
int32_t engine_compress(CompressContext& context, const uint8_t* const* sections, const int32_t* sizes,
                        int32_t count, std::vector<uint8_t>& out);
int32_t engine_decompress_checked(DecodeContext& context, const uint8_t* archive, size_t length, int32_t index,
                                  std::vector<uint8_t>& out);
