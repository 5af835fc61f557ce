// Runs the unpackers in the Unicorn emulator the way C and assembler callers
// call them -- the 16-bit routine through its registers and through its cdecl
// near and far entries, the C unpacker compiled by bcc as 8086 code, the
// 32-bit routine and the C unpacker as flat 32-bit code -- with the archive
// either apart from the output or laid out in place, over it. In place, every
// read and write of the section's stream is watched, so a run reports the
// first stream byte that the routine wrote over before it had fetched it.
#pragma once

#include "corpus.h"
#include "vx_margin.h"

#include <cstdint>
#include <string>
#include <vector>

enum class Caller {
    Asm16,        // unpack16.asm: DS:SI, ES:DI, AX, SS:BX; near call
    Cdecl16Far,   // vx16c.asm: far pointers pushed right to left, far call
    Cdecl16Near,  // the same, near call
    C16,          // vx_unpack.c built by bcc: one 64 KiB segment, near pointers
    Asm32,        // unpack32.asm, cdecl
    C32,          // vx_unpack.c built by gcc -m32, cdecl
};

const char* caller_name(Caller caller);

// A routine's binary, read once: the emulators are kept per binary.
const Bytes& binary(const std::string& path);

struct CallRun {
    std::string failure;  // empty when it came back to its caller with its contract kept
    bool refused = false; // CF = 1 or a negative result
    uint32_t result = 0;
    Bytes output;
    std::vector<std::string> stray_writes;
    uint32_t stack_bytes = 0;          // below the arguments, the return address included
    int64_t overwritten_unread = -1;   // stream offset first written before it was fetched
    bool placed = true;                // false: the buffers did not fit the caller's memory (C16)
    uint64_t instructions = 0;         // counted only when asked for
};

// The stack each caller may take below its arguments, the return address included.
uint32_t stack_allowance(Caller caller);

// Section `index` with the archive apart from an output buffer of `size`
// bytes. `foreign_work` gives the cdecl entries the work area through a far
// pointer whose segment is SS + 1 (the same bytes). `counting` counts the
// instructions executed (slower).
CallRun call_apart(Caller caller, const Bytes& routine, const Bytes& archive, uint32_t index, uint32_t size,
                   bool again = false, bool foreign_work = false, bool counting = false);

// Section `index` in place: the archive is placed so that the section's
// stream ends `gap` bytes after the end of the output. A routine other than
// the caller's own may promise another work area and stack depth (0: the
// caller's).
CallRun call_in_place(Caller caller, const Bytes& routine, const Bytes& archive, uint32_t index,
                      const VxMargin& margin, uint32_t gap, uint32_t work_size = 0, uint32_t stack_size = 0);

// What is wrong with a run that should have unpacked `expected`, or "".
std::string call_fault(Caller caller, const CallRun& run, const Bytes& expected, uint32_t stack_size = 0);
