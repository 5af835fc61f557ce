// Runs the assembler unpackers in the Unicorn emulator, as a caller would
// call them, and reports what a caller can see: whether the routine came back,
// what it returned and preserved, the bytes it wrote, and every write it made
// outside the output, its work area and its stack allowance.
#pragma once

#include "corpus.h"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Work areas and stack depths that the routines' contracts promise.
constexpr uint32_t WORK16 = 4755;   // VX_UNPACK16_WORK
constexpr uint32_t STACK16 = 18;    // the return address included
constexpr uint32_t WORK32 = 3948;   // VX_UNPACK32_WORK
constexpr uint32_t STACK32 = 32;    // below the arguments, the return address included
constexpr uint32_t WORK16S = 1299;  // VX_UNPACK16S_WORK, the small 16-bit routine's
constexpr uint32_t STACK16S = 18;
constexpr uint32_t WORK16F = 5235;  // VX_UNPACK16F_WORK, the fast 16-bit routine's
constexpr uint32_t STACK16F = 18;   // the return address included
constexpr uint32_t WORK16C = 1307;  // unpack16's with VX16_COMPACT_TREE
constexpr uint32_t WORK16FC = 2611; // unpack16f's with VX16_COMPACT_TREE
constexpr uint32_t WORK32F = 5684;  // VX_UNPACK32F_WORK, the fast 32-bit routine's
constexpr uint32_t STACK32F = 32;   // below the arguments, the return address included

struct UnpackRun {
    std::string failure;  // empty when the routine returned normally to its caller
    bool carry = false;
    uint32_t result = 0;  // AX / EAX
    Bytes output;         // the output buffer after the run
    uint64_t instructions = 0;
    uint32_t stack_bytes = 0;  // deepest stack use, the return address included
    std::vector<std::string> stray_writes;
};

// Where the 16-bit caller puts the archive, the output and the work area.
struct Layout16 {
    uint16_t archive_seg, archive_off;
    uint16_t out_seg, out_off;
    uint16_t work_off;  // in the stack segment
};

class Emu {
public:
    Emu(uc_mode mode, bool counting);
    ~Emu();
    Emu(const Emu&) = delete;
    Emu& operator=(const Emu&) = delete;

    uc_engine* uc = nullptr;
    uint64_t instructions = 0;  // counted only by an emulator opened for counting
    uint64_t stack_low = ~uint64_t{0};
    struct Range {
        uint64_t begin, end;
    };
    std::vector<Range> allowed;  // output, work area
    Range stack{0, 0};
    std::vector<std::string> strays;
    std::vector<Range> dirty;  // cleared before the next run
    Range work{0, 0};          // cleared too, unless the next run reuses it

    void reset(bool keep_work);
    void load_code(uint64_t address, const Bytes& code);
    Bytes loaded;
    uint32_t reg(int id);
    void set_reg(int id, uint32_t value);
};

// What is wrong with a run that should have unpacked `expected` within
// `stack_allowance` bytes of stack, or "".
std::string fault(const UnpackRun& run, const Bytes& expected, uint32_t stack_allowance);
// What is wrong with a run that should have refused: come back with carry
// set and `error_value`, writing nothing outside its buffers; or "".
std::string refusal_fault(const UnpackRun& run, uint32_t error_value = 0);

// The section size that a routine reads from a (possibly damaged) archive
// followed by zero bytes, or 0 where it must refuse before writing: a caller
// that sizes its buffer from the directory gives it exactly this much room.
uint32_t directory_size(const Bytes& archive, uint32_t index);

// Far pointers of every shape a 16-bit routine must take (normalised, an
// archive at offset FFFF, an output near its segment's end, an odd work
// area) over a few corpus archives: the first run of `unpack` that goes
// wrong, or "".
using Unpack16Call = std::function<UnpackRun(const Bytes& archive, uint16_t index, const Layout16& layout,
                                             uint32_t size)>;
std::string far_pointer_fault(const Unpack16Call& unpack, uint32_t stack_allowance);

// An archive whose code has all 321 symbols: section 0 uses every one and
// section 1 is its first byte alone, so a call on section 1 costs what any
// call costs before its first byte (table, tree, directory).
CorpusArchive every_symbol_archive();

// `routine` is the flat binary; the output buffer is `section_size` bytes, so
// any write past it is reported as a stray. `counting` counts the
// instructions executed, which slows the emulator. `again` enters at the
// second entry (offset 4) and leaves the work area as the previous run of
// the same routine left it. `work_size` and `stack_size` are the routine's
// promised work area and stack depth; writes beyond them are strays.
UnpackRun run_unpack16(const Bytes& routine, const Bytes& archive, uint16_t index, const Layout16& layout,
                       uint32_t section_size, bool counting = false, bool again = false,
                       uint32_t work_size = WORK16, uint32_t stack_size = STACK16);
// `readable_past`: bytes after the archive that may be read (a read further
// faults); PAD_ANY for a damaged archive, which a routine may read far past.
constexpr uint32_t PAD_ANY = 0x20000;
UnpackRun run_unpack32(const Bytes& routine, const Bytes& archive, uint32_t index, uint32_t section_size,
                       uint32_t readable_past, bool counting = false, bool again = false, uint32_t work_size = WORK32,
                       uint32_t stack_size = STACK32);
// The C unpacker compiled for 32-bit flat code, entered at offset 0.
UnpackRun run_c_unpack32(const Bytes& routine, const Bytes& archive, uint32_t index, uint32_t section_size,
                         bool counting = false);
UnpackRun run_cdecl32(const Bytes& routine, const Bytes& archive, uint32_t index, uint32_t section_size,
                      uint32_t readable_past, bool counting, bool c_frame, bool again, uint32_t work_size = WORK32,
                      uint32_t stack_size = STACK32);
