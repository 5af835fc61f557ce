// Emulator harness for the assembler unpackers (see x86_emu.h).
#include "x86_emu.h"
#include "pack.h"

#include <unicorn/x86.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

// Used as the work area size whenever the C frame is chosen, in place of the assembler routine's
// promised size.
constexpr uint32_t WORK_C = 3744;       // sizeof(vx_work) where long has 32 bits
constexpr uint32_t STACK_C = 256;       // what a compiled C function may take
// Passed to uc_emu_start as the instruction count; reaching it stops emulation without an error,
// so the run is caught by the check that IP or EIP is at the return address.
constexpr uint64_t STEP_LIMIT = 400000000;
// Direction flag (EFLAGS bit 10) and carry flag (bit 0).
constexpr uint32_t DF = 0x400, CF = 0x1;

// Every harness call to Unicorn goes through this, so a broken harness throws instead of showing
// up as a routine's failure.
void check(uc_err err, const char* what)
{
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// Installed only when counting; it runs before each instruction and bumps the Emu passed as user
// data.
void count_instruction(uc_engine*, uint64_t, uint32_t, void* user)
{
    ++static_cast<Emu*>(user)->instructions;
}

// A write passes only if it lies wholly inside one allowed range; a write inside the stack range
// lowers the deepest mark; anything else is a stray. A write that straddles a range's end is a
// stray too: with a section of size n, a 2-byte write at out + n - 1 ends at out + n + 1.
void watch_write(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user)
{
    Emu& emu = *static_cast<Emu*>(user);
    uint64_t end = address + static_cast<uint64_t>(size);
    for (const Emu::Range& r : emu.allowed)
        if (address >= r.begin && end <= r.end) return;
    if (address >= emu.stack.begin && end <= emu.stack.end) {
        if (address < emu.stack_low) emu.stack_low = address;
        return;
    }
    // At most eight strays are described, so a runaway loop cannot grow the list without bound;
    // fault reports only the first.
    if (emu.strays.size() < 8) {
        char text[64];
        std::snprintf(text, sizeof text, "%d byte(s) at 0x%llx", size, static_cast<unsigned long long>(address));
        emu.strays.push_back(text);
    }
}

// For example round_up(0x1001, 0x1000) is 0x2000, and round_up(0x1000, 0x1000) stays 0x1000.
uint64_t round_up(uint64_t n, uint64_t to)
{
    return (n + to - 1) / to * to;
}

}  // namespace

// The write hook is always installed; the code hook only when counting. Both cover every address
// (begin 1 after end 0) and stay until uc_close, so the handle is not kept.
Emu::Emu(uc_mode mode, bool counting)
{
    check(uc_open(UC_ARCH_X86, mode, &uc), "uc_open");
    uc_hook hook;
    if (counting)
        check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(count_instruction), this, 1, 0),
              "code hook");
    check(uc_hook_add(uc, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(watch_write), this, 1, 0),
          "write hook");
}

Emu::~Emu()
{
    uc_close(uc);
}

// Zeroes the ranges the previous run marked. The work area joins them unless keep_work, which lets
// a second-entry run find the work area as the last run left it. Callers must call this before
// setting the new run's ranges, since it clears dirty.
void Emu::reset(bool keep_work)
{
    if (!keep_work) dirty.push_back(work);
    for (const Range& r : dirty) {
        Bytes zeros(r.end - r.begin);
        check(uc_mem_write(uc, r.begin, zeros.data(), zeros.size()), "clear");
    }
    dirty.clear();
    instructions = 0;
    stack_low = ~uint64_t{0};
    strays.clear();
}

// Each emulator runs one routine; it is written once.
void Emu::load_code(uint64_t address, const Bytes& code)
{
    // Compares the content, not the address, so a repeated call with the same routine skips the
    // write.
    if (code == loaded) return;
    check(uc_mem_write(uc, address, code.data(), code.size()), "write");
    loaded = code;
}

// Starts at zero so the bits a narrower register does not fill read back as zero.
uint32_t Emu::reg(int id)
{
    uint32_t value = 0;
    check(uc_reg_read(uc, id, &value), "uc_reg_read");
    return value;
}

void Emu::set_reg(int id, uint32_t value)
{
    check(uc_reg_write(uc, id, &value), "uc_reg_write");
}

UnpackRun run_unpack16(const Bytes& routine, const Bytes& archive, uint16_t index, const Layout16& layout,
                       uint32_t section_size, bool counting, bool again, uint32_t work_size, uint32_t stack_size)
{
    // Real-mode linear address: lin(0x1100, 0xFFF3) is 0x11000 + 0xFFF3 = 0x20FF3. The
    // 0x110000-byte mapping covers every far pointer up to FFFF:FFFF.
    auto lin = [](uint32_t seg, uint32_t off) { return (seg << 4) + off; };
    // The return address sits at SS:FFEE, so a correct return leaves SP at FFF0; BP holds a marker
    // value checked afterwards.
    const uint16_t code_seg = 0x1000, stack_seg = 0x9000, sp = 0xFFEE, bp = 0x5A5A;
    // One emulator per routine for all its runs: opening one costs more than
    // most runs, and rewriting code in place could leave an emulator running
    // its translation of the old code.
    auto open = [](bool count) {
        auto e = std::make_unique<Emu>(UC_MODE_16, count);
        check(uc_mem_map(e->uc, 0, 0x110000, UC_PROT_ALL), "map");
        return e;
    };
    // Keyed by the routine buffer's address and the counting flag, and kept for the process's
    // lifetime.
    static std::map<std::pair<const uint8_t*, bool>, std::unique_ptr<Emu>> emulators;
    std::unique_ptr<Emu>& slot = emulators[{routine.data(), counting}];
    if (!slot) slot = open(counting);
    Emu& emu = *slot;
    emu.reset(again);
    // HLT at CS:0000 is where the routine's near return lands; emulation is told to stop on
    // reaching that address.
    const uint8_t hlt = 0xF4;
    check(uc_mem_write(emu.uc, lin(code_seg, 0), &hlt, 1), "write");
    emu.load_code(lin(code_seg, 0x100), routine);
    check(uc_mem_write(emu.uc, lin(layout.archive_seg, layout.archive_off), archive.data(), archive.size()),
          "write");
    const uint8_t return_ip[2] = {0, 0};  // near return to code_seg:0000
    check(uc_mem_write(emu.uc, lin(stack_seg, sp), return_ip, 2), "write");

    uint64_t out = lin(layout.out_seg, layout.out_off);
    // Cleared before the next run: whatever this one may leave behind.
    emu.work = {lin(stack_seg, layout.work_off), lin(stack_seg, layout.work_off) + work_size};
    // The archive, a full 64 KiB from the output pointer and the 256 bytes below the return
    // address are zeroed before the next run.
    emu.dirty = {{lin(layout.archive_seg, layout.archive_off), lin(layout.archive_seg, layout.archive_off) + archive.size()},
                 {out, out + 0x10000},
                 {lin(stack_seg, sp + 2 - 0x100), lin(stack_seg, sp + 2)}};
    // Only section_size bytes of output count as allowed, so a write even one byte past the
    // section is a stray.
    emu.allowed = {{out, out + section_size}, emu.work};
    // STACK16 counts the return address, so its range ends at SP + 2.
    emu.stack = {lin(stack_seg, sp + 2 - stack_size), lin(stack_seg, sp + 2)};

    emu.set_reg(UC_X86_REG_CS, code_seg);
    emu.set_reg(UC_X86_REG_SS, stack_seg);
    emu.set_reg(UC_X86_REG_SP, sp);
    emu.set_reg(UC_X86_REG_DS, layout.archive_seg);
    emu.set_reg(UC_X86_REG_SI, layout.archive_off);
    emu.set_reg(UC_X86_REG_ES, layout.out_seg);
    emu.set_reg(UC_X86_REG_DI, layout.out_off);
    emu.set_reg(UC_X86_REG_AX, index);
    emu.set_reg(UC_X86_REG_BX, layout.work_off);
    emu.set_reg(UC_X86_REG_BP, bp);
    // DF is set on entry deliberately: a routine that assumes a cleared DF moves strings the wrong
    // way and fails; bit 1 of EFLAGS always reads as 1.
    emu.set_reg(UC_X86_REG_EFLAGS, 0x2 | DF);  // the routine must not rely on DF

    UnpackRun run;
    // The second entry is at offset 4 of the routine. The timeout argument is in microseconds, so
    // a run stops after 20 seconds at most.
    uc_err err = uc_emu_start(emu.uc, lin(code_seg, 0x100 + (again ? 4 : 0)), lin(code_seg, 0), 20000000, STEP_LIMIT);
    run.instructions = emu.instructions;
    if (err != UC_ERR_OK) {
        run.failure = std::string("emulation stopped: ") + uc_strerror(err);
    } else if (emu.reg(UC_X86_REG_CS) != code_seg || emu.reg(UC_X86_REG_IP) != 0) {
        run.failure = "did not return to its caller (stopped at step limit or timeout)";
    } else {
        std::string lost;
        // The routine must return with SP, SS, DS, ES and BP as given and DF cleared; each one
        // missed is named.
        if (emu.reg(UC_X86_REG_SP) != sp + 2) lost += " SP";
        if (emu.reg(UC_X86_REG_SS) != stack_seg) lost += " SS";
        if (emu.reg(UC_X86_REG_DS) != layout.archive_seg) lost += " DS";
        if (emu.reg(UC_X86_REG_ES) != layout.out_seg) lost += " ES";
        if (emu.reg(UC_X86_REG_BP) != bp) lost += " BP";
        if (emu.reg(UC_X86_REG_EFLAGS) & DF) lost += " DF=1";
        if (!lost.empty()) run.failure = "did not keep its contract:" + lost;
    }
    // Carry, AX and the output are read even after a failure, so a caller can still inspect them.
    run.carry = (emu.reg(UC_X86_REG_EFLAGS) & CF) != 0;
    run.result = emu.reg(UC_X86_REG_AX);
    run.output.resize(section_size);
    check(uc_mem_read(emu.uc, out, run.output.data(), section_size), "read");
    // With no write below the return address, the depth is the 2-byte return address alone.
    run.stack_bytes = emu.stack_low == ~uint64_t{0} ? 2 : static_cast<uint32_t>(emu.stack.end - emu.stack_low);
    run.stray_writes = emu.strays;
    return run;
}

UnpackRun run_unpack32(const Bytes& routine, const Bytes& archive, uint32_t index, uint32_t section_size,
                       uint32_t readable_past, bool counting, bool again, uint32_t work_size, uint32_t stack_size)
{
    // The assembler frame: archive, index, output and work pointers.
    return run_cdecl32(routine, archive, index, section_size, readable_past, counting, false, again, work_size,
                       stack_size);
}

UnpackRun run_c_unpack32(const Bytes& routine, const Bytes& archive, uint32_t index, uint32_t section_size,
                         bool counting)
{
    // The C frame uses WORK_C and STACK_C, so the default work and stack sizes are not consulted
    // here.
    return run_cdecl32(routine, archive, index, section_size, 0, counting, true, false);
}

// Calls the routine at offset 0 of `routine` with the assembler routine's
// frame (archive, index, out, work) or the C unpacker's (archive, length,
// index, out, capacity, work).
UnpackRun run_cdecl32(const Bytes& routine, const Bytes& archive, uint32_t index, uint32_t section_size,
                      uint32_t readable_past, bool counting, bool c_frame, bool again, uint32_t asm_work, uint32_t asm_stack)
{
    const uint64_t page = 0x1000;
    const uint64_t code = 0x1000000, archive_base = 0x2000000, out_base = 0x4000000;
    const uint64_t work_base = 0x5000000, stack_base = 0x6000000, ret = 0x7000000;
    // Code, return page, stack and work are mapped once per emulator; archive and output change
    // size with each run, so they are mapped here and unmapped at the end.
    auto open = [&](bool count) {
        auto e = std::make_unique<Emu>(UC_MODE_32, count);
        check(uc_mem_map(e->uc, code, 0x10000, UC_PROT_READ | UC_PROT_EXEC), "map");
        const uint8_t hlt = 0xF4;
        check(uc_mem_map(e->uc, ret, page, UC_PROT_READ | UC_PROT_EXEC), "map");
        check(uc_mem_write(e->uc, ret, &hlt, 1), "write");
        check(uc_mem_map(e->uc, stack_base, 0x10000, UC_PROT_READ | UC_PROT_WRITE), "map");
        // The work area is placed at the end of this two-page mapping: for WORK32 = 3948 it starts
        // at 0x5000000 + 0x2000 - 0xF6C = 0x5001094.
        check(uc_mem_map(e->uc, work_base, 2 * page, UC_PROT_READ | UC_PROT_WRITE), "map");
        return e;
    };
    // One emulator per routine: rewriting code in place could leave the
    // emulator running its translation of the old code.
    static std::map<std::pair<const uint8_t*, bool>, std::unique_ptr<Emu>> emulators;
    std::unique_ptr<Emu>& slot = emulators[{routine.data(), counting}];
    if (!slot) slot = open(counting);
    Emu& emu = *slot;
    emu.reset(again);
    emu.load_code(code, routine);

    // The archive, read-only, ends `readable_past` bytes before the end of
    // its mapping, so any read further faults. Output and work area end at a
    // page end with nothing mapped after them.
    uint64_t archive_map = round_up(archive.size() + readable_past + 1, page);
    // For a 100-byte archive and readable_past 4, the mapping is round_up(105, 0x1000) = 0x1000
    // and the archive starts at 0x2000000 + 0x1000 - 104.
    uint64_t archive_at = archive_base + archive_map - readable_past - archive.size();
    check(uc_mem_map(emu.uc, archive_base, archive_map, UC_PROT_READ), "map");
    check(uc_mem_write(emu.uc, archive_at, archive.data(), archive.size()), "write");
    // The +1 makes a zero-size section still map one page; the output ends exactly at the
    // mapping's end, so a write past it also faults.
    uint64_t out_map = round_up(section_size + 1, page);
    uint64_t out = out_base + out_map - section_size;
    check(uc_mem_map(emu.uc, out_base, out_map, UC_PROT_READ | UC_PROT_WRITE), "map");
    const uint64_t work_size = c_frame ? WORK_C : asm_work;
    uint64_t work = work_base + 2 * page - work_size;
    emu.work = {work, work + work_size};

    // ESP points at the return address, with the arguments above it as a cdecl caller pushes them.
    const uint32_t esp = static_cast<uint32_t>(stack_base + 0x8000);
    const uint32_t asm_frame[5] = {static_cast<uint32_t>(ret), static_cast<uint32_t>(archive_at), index,
                                   static_cast<uint32_t>(out), static_cast<uint32_t>(work)};
    const uint32_t c_frame_words[7] = {static_cast<uint32_t>(ret), static_cast<uint32_t>(archive_at),
                                       static_cast<uint32_t>(archive.size()), index, static_cast<uint32_t>(out),
                                       section_size, static_cast<uint32_t>(work)};
    if (c_frame)
        check(uc_mem_write(emu.uc, esp, c_frame_words, sizeof c_frame_words), "write");
    else
        check(uc_mem_write(emu.uc, esp, asm_frame, sizeof asm_frame), "write");
    emu.allowed = {{out, out + section_size}, emu.work};
    // Compiled C may reuse its argument slots, which cdecl lets a callee do.
    emu.stack = c_frame ? Emu::Range{esp + 4 - STACK_C, esp + sizeof c_frame_words} : Emu::Range{esp + 4 - asm_stack, esp + 4};

    // Each cdecl callee-saved register gets its own pattern; after the run each must hold it
    // again.
    const uint32_t kept[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    const int kept_regs[4] = {UC_X86_REG_EBX, UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP};
    for (int i = 0; i < 4; ++i) emu.set_reg(kept_regs[i], kept[i]);
    emu.set_reg(UC_X86_REG_ESP, esp);
    emu.set_reg(UC_X86_REG_EFLAGS, 0x2 | (c_frame ? 0 : DF));  // compiled C may rely on DF = 0

    UnpackRun run;
    uc_err err = uc_emu_start(emu.uc, code + (again ? 4 : 0), ret, 20000000, STEP_LIMIT);
    run.instructions = emu.instructions;
    if (err != UC_ERR_OK) {
        run.failure = std::string("emulation stopped: ") + uc_strerror(err);
    } else if (emu.reg(UC_X86_REG_EIP) != ret) {
        run.failure = "did not return to its caller (stopped at step limit or timeout)";
    } else {
        std::string lost;
        // ret pops only the return address; under cdecl the caller removes the arguments, so ESP
        // must be esp + 4.
        if (emu.reg(UC_X86_REG_ESP) != esp + 4) lost += " ESP";
        static const char* const names[4] = {" EBX", " ESI", " EDI", " EBP"};
        for (int i = 0; i < 4; ++i)
            if (emu.reg(kept_regs[i]) != kept[i]) lost += names[i];
        if (!c_frame && (emu.reg(UC_X86_REG_EFLAGS) & DF)) lost += " DF=1";
        if (!lost.empty()) run.failure = "did not keep its contract:" + lost;
    }
    run.result = emu.reg(UC_X86_REG_EAX);
    // The C unpacker reports an error by a negative return value, the assembler routines by CF.
    run.carry = c_frame ? static_cast<int32_t>(run.result) < 0 : (emu.reg(UC_X86_REG_EFLAGS) & CF) != 0;
    run.output.resize(section_size);
    check(uc_mem_read(emu.uc, out, run.output.data(), section_size), "read");
    // With no write below the return address, the depth is the 4-byte return address alone.
    run.stack_bytes = emu.stack_low == ~uint64_t{0} ? 4 : static_cast<uint32_t>(emu.stack.end - emu.stack_low);
    run.stray_writes = emu.strays;
    // Unmapped so the next run can map regions of other sizes at the same bases.
    check(uc_mem_unmap(emu.uc, archive_base, archive_map), "unmap");
    check(uc_mem_unmap(emu.uc, out_base, out_map), "unmap");
    return run;
}

// Walks the weight table as the unpackers read it: a byte of 0xE0 or more repeats the following
// byte (b & 31) + 1 times. Bytes past the archive read as 0, and a run that overshoots 321 symbols
// means the table is damaged.
uint32_t directory_size(const Bytes& archive, uint32_t index)
{
    auto at = [&archive](size_t i) -> uint32_t { return i < archive.size() ? archive[i] : 0; };
    size_t pos = 0;
    for (uint32_t symbol = 0; symbol < 321;) {
        uint32_t b = at(pos++);
        uint32_t count = b >= 0xE0 ? (b & 31) + 1 : 1;
        if (b >= 0xE0) ++pos;
        symbol += count;
        if (symbol > 321) return 0;
    }
    // The table's end is rounded up to even and the following word skipped: pos 5 and pos 6 both
    // give 8.
    size_t directory = (pos + 3) & ~size_t{1};
    // The big-endian word here, divided by 4, bounds the index; an index at or past it gets 0.
    if (index >= (at(directory) << 8 | at(directory + 1)) / 4) return 0;
    size_t entry = directory + 4 * size_t{index};
    return at(entry + 2) << 8 | at(entry + 3);
}

// Checks run in a fixed order and the first one failed is reported, so a crash hides any later
// output mismatch.
std::string fault(const UnpackRun& run, const Bytes& expected, uint32_t stack_allowance)
{
    if (!run.failure.empty()) return run.failure;
    if (!run.stray_writes.empty()) return "wrote outside its buffers: " + run.stray_writes[0];
    if (run.carry) return "reported an error";
    if (run.result != expected.size()) return "returned " + std::to_string(run.result);
    if (run.output != expected) return "output differs";
    if (run.stack_bytes > stack_allowance) return "used " + std::to_string(run.stack_bytes) + " stack bytes";
    return "";
}

std::string refusal_fault(const UnpackRun& run, uint32_t error_value)
{
    if (!run.failure.empty()) return run.failure;
    if (!run.stray_writes.empty()) return "wrote outside its buffers: " + run.stray_writes[0];
    // A refusal needs carry set and exactly error_value in AX or EAX.
    if (!run.carry || run.result != error_value) return "did not refuse";
    return "";
}

// Tries each layout on every section of each named archive and stops at the first fault, prefixing
// the archive, section and far pointers.
std::string far_pointer_fault(const Unpack16Call& unpack, uint32_t stack_allowance)
{
    // Fields in order: archive segment and offset, output segment and offset, work offset in SS;
    // the last layout's work offset E001 is odd.
    const Layout16 layouts[] = {
        {0x2000, 0x0000, 0x5000, 0x0000, 0x0000},  // all normalised, work area at SS:0000
        {0x1000, 0xFFFF, 0x5000, 0x0009, 0x1234},  // archive offset FFFF, output mid-paragraph
        {0x2FFF, 0x000F, 0x4001, 0xFFF7, 0xE001},  // output offset near the segment's end
    };
    for (const Layout16& layout : layouts) {
        for (const char* name : {"abc4", "ab-ba", "aaaa", "a20", "text600", "multi", "big"}) {
            const CorpusArchive& entry = corpus_entry(name);
            for (size_t i = 0; i < entry.sections.size(); ++i) {
                UnpackRun run = unpack(entry.archive, static_cast<uint16_t>(i), layout,
                                       static_cast<uint32_t>(entry.sections[i].size()));
                std::string wrong = fault(run, entry.sections[i], stack_allowance);
                if (wrong.empty()) continue;
                char where[96];
                std::snprintf(where, sizeof where, "%s section %zu, archive %04X:%04X, output %04X:%04X: ", name, i,
                              layout.archive_seg, layout.archive_off, layout.out_seg, layout.out_off);
                return where + wrong;
            }
        }
    }
    return "";
}

CorpusArchive every_symbol_archive()
{
    Bytes all(321 * 70);
    // 321 * 70 bytes of a fixed pattern, then copies of its first 3 to 66 bytes, a zero and forty
    // ones; section 1 is the first byte alone.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + i / 256);
    for (int length = 3; length <= 66; ++length) all.insert(all.end(), all.begin(), all.begin() + length);
    all.push_back(0);
    for (int i = 0; i < 40; ++i) all.push_back(1);
    std::vector<Bytes> sections = {all, {all[0]}};
    return {"every symbol", compress(sections), sections};
}
