// The assembler unpackers' builds, one row each: routines_test.cpp runs every
// row through the same properties in the emulator, and inplace_test.cpp
// through the in-place proof. A new variant or build option is a new row.
#pragma once

#include "inplace_emu.h"
#include "x86_emu.h"

#include <ostream>
#include <string>
#include <vector>

struct AsmRoutine {
    const char* name;  // NAME.bin in the build's depack folder
    Caller caller;     // Asm16: registers and a near call; Asm32: cdecl
    const char* source;  // its source under depack/, whose header states its figures
    // The header states the code size, the work area and the stack depth as
    // the number after each phrase (comment marks and line breaks read as
    // single blanks), and its read-ahead as "read-ahead: N bytes".
    const char* size_phrase;
    const char* work_phrase;
    const char* stack_phrase;
    uint32_t work, stack;
    int read_ahead;
    int in_place_read_ahead;  // as vtx margins counts it (vx_margin.h)
    bool checked;             // refuses bad archives and has a second entry
};

// How GoogleTest names a row in its output.
inline void PrintTo(const AsmRoutine& routine, std::ostream* out)
{
    *out << routine.name;
}

inline std::string binary_path(const AsmRoutine& routine)
{
    return std::string(DEPACK_BIN_DIR "/") + routine.name + ".bin";
}

// unpack16f and unpack32f keep their bit window in the stream and read the
// byte holding their next bit again for every code (their headers' "2 bytes"
// and "4 bytes" count what they read beyond that byte): in place they need
// read-ahead -1.
inline const std::vector<AsmRoutine>& asm_routines()
{
    static const std::vector<AsmRoutine> rows = {
        {"unpack16", Caller::Asm16, "x86_16/unpack16.asm", "Size: ", "VX_UNPACK16_WORK (", "Stack: at most ", WORK16,
         STACK16, 0, 0, true},
        {"unpack16-compact", Caller::Asm16, "x86_16/unpack16.asm", "no data (", "bytes at SS:BX (", "Stack: at most ",
         WORK16C, STACK16, 0, 0, true},
        {"unpack16f", Caller::Asm16, "x86_16/unpack16f.asm", "Size: ", "VX_UNPACK16F_WORK (", "Stack: at most ",
         WORK16F, STACK16F, 2, -1, true},
        {"unpack16f-compact", Caller::Asm16, "x86_16/unpack16f.asm", "no data (", "bytes at SS:BX (",
         "Stack: at most ", WORK16FC, STACK16F, 2, -1, true},
        {"unpack16s", Caller::Asm16, "x86_16/unpack16s.asm", "Size: ", "VX_UNPACK16S_WORK (", "Stack: at most ",
         WORK16S, STACK16S, 0, 0, false},
        {"unpack32", Caller::Asm32, "x86_32/unpack32.asm", "Size: ", "VX_UNPACK32_WORK (", "Stack: at most ", WORK32,
         STACK32, 0, 0, true},
        {"unpack32f", Caller::Asm32, "x86_32/unpack32f.asm", "Size: ", "VX_UNPACK32F_WORK (", "Stack: at most ",
         WORK32F, STACK32F, 4, -1, true},
    };
    return rows;
}
