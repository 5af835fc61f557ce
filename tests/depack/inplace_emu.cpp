// Emulator runs of every unpacker as its callers call it (see inplace_emu.h).
#include "inplace_emu.h"

#include "x86_emu.h"

#include <unicorn/x86.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace {

// Used as the instruction count for uc_emu_start; the separate 20000000 passed with it is
// unicorn's timeout in microseconds, so a run stops after 400 million instructions or 20 seconds,
// whichever comes first.
constexpr uint64_t STEP_LIMIT = 400000000;
// EFLAGS bits: DF is the direction flag, checked clear on return; CF is the carry flag, which the
// assembler routines set to report a refusal.
constexpr uint32_t DF = 0x400, CF = 0x1;
constexpr uint32_t WORK_C16 = 3744;  // sizeof(vx_work) with bcc: 16-bit int, 32-bit long
constexpr uint32_t WORK_C32 = 3744;

// Every unicorn call goes through this, so a failed map, write or hook throws with unicorn's own
// message instead of letting the run go on in a half-built machine.
void check(uc_err err, const char* what)
{
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// Only Asm32 and C32 run in 32-bit protected mode; Asm16, both cdecl entries and C16 all share the
// 16-bit real-mode setup.
bool is16(Caller caller)
{
    return caller != Caller::Asm32 && caller != Caller::C32;
}

// Which stream bytes the routine has fetched, and the first it wrote over
// before fetching it.
struct StreamWatch {
    // [begin, end) is the stream's linear range; fetched holds one flag per byte; overwritten is
    // the offset from begin of the first byte written before it was read, or -1 while there is
    // none.
    uint64_t begin = 0, end = 0;
    std::vector<bool> fetched;
    int64_t overwritten = -1;
};

// The hook is registered on the stream's range, but an access of several bytes may straddle its
// ends, so each byte is clipped to [begin, end) on its own.
void watch_read(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user)
{
    auto& w = *static_cast<StreamWatch*>(user);
    for (uint64_t a = address; a < address + static_cast<uint64_t>(size); ++a)
        if (a >= w.begin && a < w.end) w.fetched[a - w.begin] = true;
}

// Only the first such byte is kept. A byte read and then written is fine in place; one written
// first means the output caught up with stream data it still needed. For example, a write to
// begin+5 before any read of it gives overwritten = 5.
void watch_write(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user)
{
    auto& w = *static_cast<StreamWatch*>(user);
    for (uint64_t a = address; a < address + static_cast<uint64_t>(size); ++a)
        if (a >= w.begin && a < w.end && !w.fetched[a - w.begin] && w.overwritten < 0)
            w.overwritten = static_cast<int64_t>(a - w.begin);
}

struct Machine {
    std::unique_ptr<Emu> emu;
    StreamWatch watch;
    std::vector<uc_hook> hooks;  // on the stream's bytes only, set for each run in place
};

// The previous run's hooks are deleted first, so none still fires for an old range. When begin
// equals end (a run apart), no hook is added and overwritten stays -1. The end-1 below is there
// because unicorn takes a hook's range as inclusive.
void watch_stream(Machine& m, uint64_t begin, uint64_t end)
{
    for (uc_hook hook : m.hooks) check(uc_hook_del(m.emu->uc, hook), "unhook");
    m.hooks.clear();
    m.watch.begin = begin;
    m.watch.end = end;
    m.watch.fetched.assign(end - begin, false);
    m.watch.overwritten = -1;
    if (begin == end) return;
    uc_hook read_hook, write_hook;
    // &m.watch is the hook's user data; it stays valid because each Machine lives behind a
    // unique_ptr, whose object does not move when the map grows.
    check(uc_hook_add(m.emu->uc, &read_hook, UC_HOOK_MEM_READ, reinterpret_cast<void*>(watch_read), &m.watch, begin,
                      end - 1),
          "hook");
    check(uc_hook_add(m.emu->uc, &write_hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(watch_write), &m.watch,
                      begin, end - 1),
          "hook");
    m.hooks = {read_hook, write_hook};
}

// One emulator per routine, its code written once: rewriting code could
// leave the emulator running its translation of the old code.
Machine& machine(Caller caller, const Bytes& routine, bool counting)
{
    // Keyed by the routine's data address, so bytes obtained from binary(), whose cache keeps each
    // file for the life of the program, always find the same emulator. A counting and a
    // non-counting run get separate machines.
    static std::map<std::tuple<const uint8_t*, int, bool>, std::unique_ptr<Machine>> machines;
    auto& slot = machines[{routine.data(), static_cast<int>(caller), counting}];
    if (slot) return *slot;
    slot = std::make_unique<Machine>();
    Machine& m = *slot;
    m.emu = std::make_unique<Emu>(is16(caller) ? UC_MODE_16 : UC_MODE_32, counting);
    uc_engine* uc = m.emu->uc;
    const uint8_t hlt = 0xF4;
    if (is16(caller)) {
        // Real mode reaches up to FFFF:FFFF, linear 0x10FFEF, so 0x110000 bytes cover every
        // segment:offset a 16-bit routine can form.
        check(uc_mem_map(uc, 0, 0x110000, UC_PROT_ALL), "map");
    } else {
        // Separate maps for the 32-bit case: stray accesses between them hit unmapped memory, and
        // only the code and return pages are executable.
        check(uc_mem_map(uc, 0x1000000, 0x10000, UC_PROT_ALL), "map");    // code
        check(uc_mem_map(uc, 0x2000000, 0x80000, UC_PROT_READ | UC_PROT_WRITE), "map");  // buffers
        check(uc_mem_map(uc, 0x5000000, 0x2000, UC_PROT_READ | UC_PROT_WRITE), "map");   // work area
        check(uc_mem_map(uc, 0x6000000, 0x10000, UC_PROT_READ | UC_PROT_WRITE), "map");  // stack
        // The routine's final ret jumps to RET32, which holds a single HLT.
        check(uc_mem_map(uc, 0x7000000, 0x1000, UC_PROT_ALL), "map");      // return address
        check(uc_mem_write(uc, 0x7000000, &hlt, 1), "write");
    }
    return m;
}

// Where the archive and the output go: linear addresses, and the stream
// bytes to watch (none when apart).
struct Placement {
    // Linear addresses of the archive and the output; the stream range is empty for a run apart.
    // foreign_work makes the 16-bit cdecl entries reach the work area through a different segment.
    uint64_t archive = 0, out = 0;
    uint64_t stream_begin = 0, stream_end = 0;
    bool foreign_work = false;
    uint32_t work_size = 0, stack_size = 0;  // 0: the caller's own
    bool counting = false;
};

constexpr uint64_t OUT16 = 0x40000;       // paragraph-aligned, so any section fits its segment
// The archive's region for runs apart. SEG16 puts the code at 0x10100; STACK16_SEG puts the stack
// at 0x90000, with the work area at 0x91235 and SP starting at 0x9FFE0.
constexpr uint64_t APART16 = 0x20000;
constexpr uint16_t SEG16 = 0x1000, STACK16_SEG = 0x9000, WORK16_OFF = 0x1235, SP16 = 0xFFE0;
// In the one segment: the code from 0x100 with its scratch words, the work
// area, the buffers, the stack.
constexpr uint16_t SEG_C16 = 0x2000, WORK_C16_OFF = 0x2000, SP_C16 = 0xFFF0;
// C16 buffers must fit offsets 0x3000 to 0xF000 of SEG_C16, linear 0x23000 to 0x2F000: 48 KB for
// the archive and the output together. Runs that do not fit come back with placed = false.
constexpr uint32_t ZONE_C16 = 0x3000, ZONE_C16_END = 0xF000;
// BUF32 and OUT32, 128 KB apart, both lie in the 512 KB buffer map. ESP32 sits 32 KB into the
// stack map, leaving room below it for the routine's stack.
constexpr uint64_t BUF32 = 0x2000000, OUT32 = 0x2020000, WORK32_AT = 0x5000000, ESP32 = 0x6008000,
                   RET32 = 0x7000000;

// A far pointer as it lies on the stack: offset, then segment.
void push16(std::vector<uint16_t>& frame, uint64_t linear)
{
    frame.push_back(static_cast<uint16_t>(linear & 15));
    frame.push_back(static_cast<uint16_t>(linear >> 4));
}

CallRun run(Caller caller, const Bytes& routine, const Bytes& archive, uint32_t index, uint32_t size,
            const Placement& at, bool again)
{
    Machine& m = machine(caller, routine, at.counting);
    Emu& emu = *m.emu;
    uc_engine* uc = emu.uc;
    emu.reset(again);
    emu.allowed.clear();
    CallRun result;

    const bool c16 = caller == Caller::C16;
    // Code always starts at offset 0x100 of its segment: linear 0x20100 for C16, 0x10100 for the
    // other 16-bit callers, 0x1000000 in 32-bit mode.
    uint64_t code = is16(caller) ? (c16 ? SEG_C16 : SEG16) * 16 + 0x100 : 0x1000000;
    // C16 keeps its code, 0x40 bytes of compiler scratch, and its work area at offset 0x2000 in
    // one segment, so the code must end below that offset.
    if (c16 && 0x100 + routine.size() + 0x40 > WORK_C16_OFF) throw std::runtime_error("the C16 build runs into its work area");
    emu.load_code(code, routine);
    check(uc_mem_write(uc, at.archive, archive.data(), archive.size()), "write");
    // Cleared before the next run: the whole buffer zone and the stack.
    uint64_t low = std::min(at.archive, at.out), high = std::max(at.archive + archive.size(), at.out + size);
    watch_stream(m, at.stream_begin, at.stream_end);

    // Each binary's entry offsets: the first entry, and the second (again) entry where there is
    // one. C32 has only offset 0, so again does not change its entry.
    uint32_t entry = 0;
    switch (caller) {
    case Caller::Asm16:
    case Caller::Cdecl16Far:
    case Caller::Asm32:
        entry = again ? 4 : 0;
        break;
    case Caller::Cdecl16Near:
        entry = again ? 12 : 8;
        break;
    case Caller::C16:
        entry = again ? 3 : 0;
        break;
    case Caller::C32:
        entry = 0;
        break;
    }

    uint64_t stop = 0;
    uc_err err;
    if (is16(caller)) {
        // C16 is built tiny-model, with code, stack and data all in SEG_C16; the other 16-bit
        // callers use a stack segment of their own at 0x9000.
        const uint16_t cs = c16 ? SEG_C16 : SEG16, ss = c16 ? SEG_C16 : STACK16_SEG;
        uint16_t sp = c16 ? SP_C16 : SP16;
        const uint64_t stack_linear = uint64_t{ss} * 16;
        const uint64_t work = stack_linear + (c16 ? WORK_C16_OFF : WORK16_OFF);
        emu.work = {work, work + (at.work_size ? at.work_size : c16 ? WORK_C16 : WORK16)};
        std::vector<uint16_t> frame;  // from the lowest address: return address, arguments
        if (caller == Caller::Cdecl16Far || caller == Caller::Cdecl16Near) {
            // The far return 0800:0000 is linear 0x8000, the stop address set below. A near return
            // to IP 0 lands at CS*16, the start of the code segment.
            frame = {0x0000, 0x0800};  // far return to 0800:0000, or near to its first word
            if (caller == Caller::Cdecl16Near) frame = {0x0000};
            push16(frame, at.archive);
            frame.push_back(static_cast<uint16_t>(index));
            push16(frame, at.out);
            // With foreign_work the segment is one paragraph higher and the offset 16 lower: for
            // Cdecl16Far, 0x9000:0x1235 becomes 0x9001:0x1225, the same linear bytes through
            // another pointer.
            const uint16_t work_seg = static_cast<uint16_t>(ss + (at.foreign_work ? 1 : 0));
            frame.push_back(static_cast<uint16_t>(work - uint64_t{work_seg} * 16));
            frame.push_back(work_seg);
        } else if (c16) {
            const uint32_t len = static_cast<uint32_t>(archive.size());
            // C16 is called with near pointers, which are offsets from the shared segment. Each
            // 32-bit length is pushed as two words, low word first.
            frame = {0x0000,
                     static_cast<uint16_t>(at.archive - stack_linear),
                     static_cast<uint16_t>(len),
                     static_cast<uint16_t>(len >> 16),
                     static_cast<uint16_t>(index),
                     static_cast<uint16_t>(at.out - stack_linear),
                     static_cast<uint16_t>(size),
                     static_cast<uint16_t>(size >> 16),
                     static_cast<uint16_t>(work - stack_linear)};
            uint64_t bss = code + routine.size();
            emu.allowed.push_back({bss, bss + 0x40});  // the compiler's scratch word, __opreg
        } else {
            frame = {0x0000};
        }
        // The frame is placed just below the starting SP. Cdecl16Far's nine words (return 2,
        // archive 2, index 1, output 2, work 2) take SP from 0xFFE0 to 0xFFCE.
        sp = static_cast<uint16_t>(sp - 2 * frame.size());
        check(uc_mem_write(uc, stack_linear + sp, frame.data(), 2 * frame.size()), "write");
        const bool far_return = caller == Caller::Cdecl16Far;
        stop = far_return ? 0x8000 : uint64_t{cs} * 16;
        const uint8_t hlt = 0xF4;
        check(uc_mem_write(uc, stop, &hlt, 1), "write");
        const uint32_t ret_size = far_return ? 4 : 2;
        // The dirty ranges are wiped before the next run: the buffer zone, and the stack from
        // 0x200 below SP up to the end of the frame.
        emu.dirty = {{low, high}, {stack_linear + sp - 0x200, stack_linear + sp + 2 * frame.size()}};
        emu.allowed.insert(emu.allowed.begin(), {{at.out, at.out + size}, emu.work});
        const uint32_t allowance = at.stack_size ? at.stack_size : stack_allowance(caller);
        // The stack window runs from the SP the caller will have after the return, down by the
        // allowance. For Cdecl16Far that is 34 bytes below SP+4.
        emu.stack = {stack_linear + sp + ret_size - allowance, stack_linear + sp + ret_size};

        // Sentinel values: the callee must return each of these registers unchanged.
        const uint16_t kept_si = 0x1111, kept_di = 0x2222, kept_bp = 0x5A5A;
        uint16_t ds = 0x3333, es = 0x4444;
        emu.set_reg(UC_X86_REG_CS, cs);
        emu.set_reg(UC_X86_REG_SS, ss);
        emu.set_reg(UC_X86_REG_SP, sp);
        emu.set_reg(UC_X86_REG_BP, kept_bp);
        emu.set_reg(UC_X86_REG_EFLAGS, 0x2 | (c16 ? 0 : DF));  // compiled C may rely on DF = 0
        // Asm16's register interface: DS:SI is the archive and ES:DI the output, both normalized,
        // AX is the section index, and SS:BX is the work area.
        if (caller == Caller::Asm16) {
            ds = static_cast<uint16_t>(at.archive >> 4);
            es = static_cast<uint16_t>(at.out >> 4);
            emu.set_reg(UC_X86_REG_SI, static_cast<uint32_t>(at.archive & 15));
            emu.set_reg(UC_X86_REG_DI, static_cast<uint32_t>(at.out & 15));
            emu.set_reg(UC_X86_REG_AX, index);
            emu.set_reg(UC_X86_REG_BX, WORK16_OFF);
        } else {
            if (c16) ds = es = SEG_C16;
            emu.set_reg(UC_X86_REG_SI, kept_si);
            emu.set_reg(UC_X86_REG_DI, kept_di);
            emu.set_reg(UC_X86_REG_AX, 0xDEAD);
            emu.set_reg(UC_X86_REG_BX, 0xBEEF);
        }
        emu.set_reg(UC_X86_REG_DS, ds);
        emu.set_reg(UC_X86_REG_ES, es);
        err = uc_emu_start(uc, code + entry, stop, 20000000, STEP_LIMIT);

        // Only a stop exactly at the return address counts as a return. Asm16 may change SI and
        // DI, and C16 may change ES, so those are left unchecked for them.
        if (err == UC_ERR_OK && (uint64_t{emu.reg(UC_X86_REG_CS)} * 16 + emu.reg(UC_X86_REG_IP)) == stop) {
            std::string lost;
            if (emu.reg(UC_X86_REG_SP) != static_cast<uint16_t>(sp + ret_size)) lost += " SP";
            if (emu.reg(UC_X86_REG_SS) != ss) lost += " SS";
            if (emu.reg(UC_X86_REG_DS) != ds) lost += " DS";
            if (emu.reg(UC_X86_REG_BP) != kept_bp) lost += " BP";
            if (caller != Caller::Asm16) {
                if (emu.reg(UC_X86_REG_SI) != kept_si) lost += " SI";
                if (emu.reg(UC_X86_REG_DI) != kept_di) lost += " DI";
            }
            if (!c16 && emu.reg(UC_X86_REG_ES) != es) lost += " ES";
            if (emu.reg(UC_X86_REG_EFLAGS) & DF) lost += " DF=1";
            if (!lost.empty()) result.failure = "did not keep its contract:" + lost;
        } else if (err == UC_ERR_OK) {
            result.failure = "did not return to its caller (stopped at step limit or timeout)";
        }
        if (caller == Caller::Asm16) {
            result.result = emu.reg(UC_X86_REG_AX);
            result.refused = (emu.reg(UC_X86_REG_EFLAGS) & CF) != 0;
        } else {
            // DX:AX is read as one long, and a negative value is a refusal: DX=0xFFFF with
            // AX=0xFFFE gives -2.
            result.result = (emu.reg(UC_X86_REG_DX) & 0xFFFF) << 16 | (emu.reg(UC_X86_REG_AX) & 0xFFFF);
            result.refused = static_cast<int32_t>(result.result) < 0;
        }
    } else {
        const bool c32 = caller == Caller::C32;
        const uint32_t work_size = at.work_size ? at.work_size : c32 ? WORK_C32 : WORK32;
        // The work area ends exactly at the top of its 8 KB map, so any access past its end
        // faults.
        const uint64_t work = WORK32_AT + 0x2000 - work_size;
        emu.work = {work, work + work_size};
        // cdecl arguments above the return address: archive, its length (C32 only), index, output,
        // output size (C32 only), work area.
        std::vector<uint32_t> frame = {static_cast<uint32_t>(RET32), static_cast<uint32_t>(at.archive)};
        if (c32) frame.push_back(static_cast<uint32_t>(archive.size()));
        frame.push_back(index);
        frame.push_back(static_cast<uint32_t>(at.out));
        if (c32) frame.push_back(size);
        frame.push_back(static_cast<uint32_t>(work));
        check(uc_mem_write(uc, ESP32, frame.data(), 4 * frame.size()), "write");
        emu.dirty = {{low, high}, {ESP32 - 0x400, ESP32 + 4 * frame.size()}};
        emu.allowed = {{at.out, at.out + size}, emu.work};
        // Compiled C may reuse its argument slots, which cdecl lets a callee do.
        const uint32_t allowance = at.stack_size ? at.stack_size : stack_allowance(caller);
        // C32's window reaches up through its argument slots; Asm32's stops at the return address.
        emu.stack = {ESP32 + 4 - allowance, c32 ? ESP32 + 4 * frame.size() : ESP32 + 4};
        const uint32_t kept[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
        const int kept_regs[4] = {UC_X86_REG_EBX, UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP};
        for (int i = 0; i < 4; ++i) emu.set_reg(kept_regs[i], kept[i]);
        emu.set_reg(UC_X86_REG_ESP, static_cast<uint32_t>(ESP32));
        emu.set_reg(UC_X86_REG_EFLAGS, 0x2 | (c32 ? 0 : DF));
        stop = RET32;
        err = uc_emu_start(uc, code + entry, stop, 20000000, STEP_LIMIT);
        if (err == UC_ERR_OK && emu.reg(UC_X86_REG_EIP) == stop) {
            std::string lost;
            // After ret, ESP must be exactly one slot up: cdecl leaves popping the arguments to
            // the caller.
            if (emu.reg(UC_X86_REG_ESP) != ESP32 + 4) lost += " ESP";
            static const char* const names[4] = {" EBX", " ESI", " EDI", " EBP"};
            for (int i = 0; i < 4; ++i)
                if (emu.reg(kept_regs[i]) != kept[i]) lost += names[i];
            if (emu.reg(UC_X86_REG_EFLAGS) & DF) lost += " DF=1";
            if (!lost.empty()) result.failure = "did not keep its contract:" + lost;
        } else if (err == UC_ERR_OK) {
            result.failure = "did not return to its caller (stopped at step limit or timeout)";
        }
        result.result = emu.reg(UC_X86_REG_EAX);
        result.refused = c32 ? static_cast<int32_t>(result.result) < 0 : (emu.reg(UC_X86_REG_EFLAGS) & CF) != 0;
    }
    // An emulation error replaces any earlier failure text. The output is still read back, so a
    // failing run can be inspected.
    if (err != UC_ERR_OK) result.failure = std::string("emulation stopped: ") + uc_strerror(err);
    result.output.resize(size);
    check(uc_mem_read(uc, at.out, result.output.data(), size), "read");
    // stack_low stays at all ones when no stack access was recorded; otherwise the depth is
    // measured from the window's top.
    result.stack_bytes = emu.stack_low == ~uint64_t{0} ? 0 : static_cast<uint32_t>(emu.stack.end - emu.stack_low);
    result.stray_writes = emu.strays;
    result.overwritten_unread = m.watch.overwritten;
    result.instructions = emu.instructions;
    return result;
}

}  // namespace

// Each file is read once. std::map does not move its nodes, so the returned reference, and its
// data address used as machine()'s key, stay the same for the life of the program.
const Bytes& binary(const std::string& path)
{
    static std::map<std::string, Bytes> loaded;
    auto it = loaded.find(path);
    if (it == loaded.end()) it = loaded.emplace(path, read_file(path)).first;
    return it->second;
}

const char* caller_name(Caller caller)
{
    switch (caller) {
    case Caller::Asm16: return "unpack16";
    case Caller::Cdecl16Far: return "vx_unpack16_far";
    case Caller::Cdecl16Near: return "vx_unpack16_near";
    case Caller::C16: return "C (bcc, 8086)";
    case Caller::Asm32: return "unpack32";
    case Caller::C32: return "C (gcc, 386)";
    }
    return "?";
}

// Stack budgets in bytes, used whenever a placement or call_fault is given a stack_size of 0.
uint32_t stack_allowance(Caller caller)
{
    switch (caller) {
    case Caller::Asm16: return STACK16;
    case Caller::Cdecl16Far: return 34;
    case Caller::Cdecl16Near: return 32;
    case Caller::C16: return 256;
    case Caller::Asm32: return STACK32;
    case Caller::C32: return 256;
    }
    return 0;
}

CallRun call_apart(Caller caller, const Bytes& routine, const Bytes& archive, uint32_t index, uint32_t size,
                   bool again, bool foreign_work, bool counting)
{
    Placement at;
    at.foreign_work = foreign_work;
    at.counting = counting;
    if (caller == Caller::C16) {
        at.archive = uint64_t{SEG_C16} * 16 + ZONE_C16;
        at.out = at.archive + archive.size();
        // Archive and output sit back to back from ZONE_C16, so the run needs archive size plus
        // section size to be at most 0xC000.
        if (at.out + size > uint64_t{SEG_C16} * 16 + ZONE_C16_END) {
            CallRun skipped;
            skipped.placed = false;
            return skipped;
        }
    } else if (is16(caller)) {
        at.archive = APART16 + 3;  // not paragraph-aligned: the pointer has an offset
        at.out = OUT16;
    } else {
        at.archive = BUF32;
        at.out = OUT32;
    }
    return run(caller, routine, archive, index, size, at, again);
}

CallRun call_in_place(Caller caller, const Bytes& routine, const Bytes& archive, uint32_t index,
                      const VxMargin& margin, uint32_t gap, uint32_t work_size, uint32_t stack_size)
{
    const uint64_t stream_end = margin.stream_start + margin.stream_length;
    // The archive starts this far after the output's start (negative: before).
    const int64_t shift = int64_t{margin.size} + gap - static_cast<int64_t>(stream_end);
    Placement at;
    at.work_size = work_size;
    at.stack_size = stack_size;
    if (caller == Caller::C16) {
        const uint64_t zone = uint64_t{SEG_C16} * 16 + ZONE_C16;
        // With a negative shift the output moves up by -shift, so that the archive, which now
        // comes first, starts at the zone's start.
        at.out = zone + static_cast<uint64_t>(std::max<int64_t>(0, -shift));
        at.archive = static_cast<uint64_t>(static_cast<int64_t>(at.out) + shift);
        if (std::max(at.out + margin.size, at.archive + archive.size()) > uint64_t{SEG_C16} * 16 + ZONE_C16_END) {
            CallRun skipped;
            skipped.placed = false;
            return skipped;
        }
    } else {
        at.out = is16(caller) ? OUT16 : OUT32;
        at.archive = static_cast<uint64_t>(static_cast<int64_t>(at.out) + shift);
    }
    at.stream_begin = at.archive + margin.stream_start;
    at.stream_end = at.archive + stream_end;
    return run(caller, routine, archive, index, margin.size, at, false);
}

// Checks go in a fixed order and the first fault found is returned: failure, stray writes,
// refusal, result size, bytes, stack depth, and an overwrite of the stream before it was read.
std::string call_fault(Caller caller, const CallRun& run, const Bytes& expected, uint32_t stack_size)
{
    if (!run.failure.empty()) return run.failure;
    if (!run.stray_writes.empty()) return "wrote outside its buffers: " + run.stray_writes[0];
    if (run.refused) return "reported an error";
    if (run.result != expected.size()) return "returned " + std::to_string(run.result);
    if (run.output != expected) return "output differs";
    if (run.stack_bytes > (stack_size ? stack_size : stack_allowance(caller))) return "used " + std::to_string(run.stack_bytes) + " stack bytes";
    if (run.overwritten_unread >= 0)
        return "wrote over stream byte " + std::to_string(run.overwritten_unread) + " before reading it";
    return "";
}
