// The compression engine's public face: turn a list of byte buffers into one
// archive image of independently decodable sections, and decode one section
// back. The engine does no file I/O and knows nothing of the command line; the
// one exception is print_progress, the default progress line on stdout.
//
// Every entry returns -1 on failure and leaves the reason in engine_error; no
// exception ever leaves these functions. The engine keeps its working state in
// module-level variables, so one call runs at a time, on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum EngineError : int32_t {
    ERR_NONE = 0,
    ERR_MEMORY = 1,             // an allocation failed
    ERR_TOO_MANY_SECTIONS = 2,  // more than MAX_SECTIONS sections were passed
    ERR_SECTION_TOO_LONG = 3,   // a section is longer than MAX_SECTION_SIZE
    ERR_OFFSET_OVERFLOW = 4,    // a section would start past 65535 bytes after the directory
    ERR_BAD_SECTION = 5,        // a section does not decode to exactly its stored size
};

constexpr int32_t MAX_SECTIONS = 256;
constexpr int32_t MAX_SECTION_SIZE = 65535;

// Settings and the last error. The tool leaves the settings at their defaults.
extern int32_t engine_pass_count;                 // default 16
extern void (*engine_progress)(int32_t permille); // default print_progress; null: silent
extern EngineError engine_error;

// Prints "\rCompressing file(s)... NN%" while analysing and "done" at 1000.
void print_progress(int32_t permille);

// Compresses count sections into one archive image. On success returns the
// archive's length and out holds exactly that many bytes.
int32_t engine_compress(const uint8_t* const* sections, const int32_t* sizes, int32_t count,
                        std::vector<uint8_t>& out);
int32_t engine_compress_one(const uint8_t* data, int32_t size, std::vector<uint8_t>& out);

// Decodes section `index` of an archive image into out and returns its size.
// engine_decompress trusts the image to be one the engine made (its length is
// not known); engine_decompress_checked is told the image's length and refuses
// anything malformed -- truncated, damaged or hostile -- with ERR_BAD_SECTION,
// never reading outside the image. On ERR_BAD_SECTION out still receives the
// buffer of the stored size, holding what was decoded.
int32_t engine_decompress(const uint8_t* archive, int32_t index, std::vector<uint8_t>& out);
int32_t engine_decompress_checked(const uint8_t* archive, size_t length, int32_t index,
                                  std::vector<uint8_t>& out);
