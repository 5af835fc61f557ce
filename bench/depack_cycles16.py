#!/usr/bin/env python3
"""8088 cost of the 16-bit unpackers on realistic data, by the shared cost
model (cycles8088.py: execution-unit cycles from Intel's 8086 tables plus
the 8088's byte-wide bus; `est` is the bus-bound estimate).

Each file is packed alone with the tool and unpacked by each routine in
Unicorn. The fixed cost of a call -- table, tree and directory -- is what the
routine spends before its first output byte; the rest is the decode. Per file
and for all files together it prints execution-unit and bus-bound cycles per
output byte for the decode alone (as a second call on a built tree would
spend) and for the whole first call, instructions and bus bytes (fetched and
moved) per output byte, and the fixed cost in cycles.

usage: /usr/bin/python3 depack_cycles16.py CYCLES8088_DIR TOOL ROUTINE.bin[,...] FILE... [--archive X.arc]...
(`--archive` adds a corpus archive whose section 0 is unpacked as it is.)
"""
import os
import subprocess
import sys
import tempfile

CODE_SEG, ARCHIVE_SEG, OUT_SEG, STACK_SEG = 0x1000, 0x2000, 0x6000, 0x9000
SP, WORK = 0xFFEE, 0x1234


def pack(tool, path, folder):
    archive = os.path.join(folder, os.path.basename(path) + ".vtx")
    subprocess.run([tool, "-o" + archive, "-i" + archive + ".inc", path], check=True, capture_output=True)
    return open(archive, "rb").read()


def section_size(archive, index=0):
    pos, symbol = 0, 0
    while symbol < 321:
        b = archive[pos]
        pos += 2 if b >= 0xE0 else 1
        symbol += (b & 31) + 1 if b >= 0xE0 else 1
    entry = ((pos + 3) & ~1) + 4 * index
    return archive[entry + 2] << 8 | archive[entry + 3]


def measure(Uc, regs, Meter, routine, archive, expected=None):
    """(fixed eu, fixed est, total eu, total est, instructions, bus bytes, size)"""
    from unicorn import UC_ARCH_X86, UC_MODE_16, UC_HOOK_MEM_WRITE
    lin = lambda seg, off: (seg << 4) + off
    size = section_size(archive)
    mu = Uc(UC_ARCH_X86, UC_MODE_16)
    mu.mem_map(0, 0x110000)
    mu.mem_write(lin(CODE_SEG, 0), b"\xF4")
    mu.mem_write(lin(CODE_SEG, 0x100), routine)
    mu.mem_write(lin(ARCHIVE_SEG, 0), archive)
    mu.mem_write(lin(STACK_SEG, SP), b"\0\0")
    for reg, value in (("CS", CODE_SEG), ("SS", STACK_SEG), ("SP", SP), ("DS", ARCHIVE_SEG), ("SI", 0),
                       ("ES", OUT_SEG), ("DI", 0), ("AX", 0), ("BX", WORK)):
        mu.reg_write(getattr(regs, "UC_X86_REG_" + reg), value)
    meter = Meter(mu, lin(CODE_SEG, 0x100), routine)
    first = []
    out = lin(OUT_SEG, 0)

    def on_write(uc, access, address, length, value, user):
        if not first and out <= address < out + 0x10000:
            first.append((meter.eu, meter.est))
    mu.hook_add(UC_HOOK_MEM_WRITE, on_write)
    mu.emu_start(lin(CODE_SEG, 0x100), lin(CODE_SEG, 0))
    meter.end(lin(CODE_SEG, 0))
    if mu.reg_read(regs.UC_X86_REG_IP) != 0 or mu.reg_read(regs.UC_X86_REG_AX) != size:
        raise SystemExit("the routine did not return the section's length")
    if expected is not None and bytes(mu.mem_read(out, size)) != expected:
        raise SystemExit("the routine's output differs from the file")
    fixed = first[0] if first else (meter.eu, meter.est)
    return fixed + (meter.eu, meter.est, meter.ni, meter.fetch + meter.data, size)


def kind(name):
    """The kind of data a realistic file holds, by its name."""
    for test, label in ((lambda n: n.endswith(".pal"), "palettes"), (lambda n: n.endswith(".fnt"), "fonts"),
                        (lambda n: n.startswith("pic"), "pictures"), (lambda n: n.startswith("code"), "code"),
                        (lambda n: n.startswith("text"), "text"),
                        (lambda n: n.startswith(("sample", "music")), "samples and music")):
        if test(name):
            return label
    return "other"


def tally_by_kind(kinds, name, figures):
    """Adds a file's figures to the totals of its kind and of all files; one
    more slot at the end keeps the largest fixed cost (figures[0])."""
    for label in (kind(name), "all files"):
        total = kinds.setdefault(label, [0] * (len(figures) + 1))
        for i, v in enumerate(figures):
            total[i] += v
        total[-1] = max(total[-1], figures[0])


def row(label, fixed_eu, fixed_est, eu, est, ni, bus, size, fixed_shown):
    return "%-20s %6d %9.1f %9.1f %9.1f %9.1f %7.1f %7.1f %10d" % (
        label, size, (eu - fixed_eu) / size, (est - fixed_est) / size, eu / size, est / size, ni / size,
        bus / size, fixed_shown)


def main(argv):
    archives = []
    while "--archive" in argv:
        i = argv.index("--archive")
        archives.append(argv[i + 1])
        del argv[i:i + 2]
    if len(argv) < 3:
        print(__doc__)
        return 2
    sys.path.insert(0, argv[0])
    import cycles8088
    from cycles8088 import Meter
    # Capstone names the 16-bit cbw (98h) `cwde`; the 8086 takes 2 cycles.
    cycles8088.SIMPLE.setdefault("cwde", cycles8088.SIMPLE["cbw"])
    from unicorn import Uc
    from unicorn import x86_const as regs
    tool, routines, files = argv[1], argv[2].split(","), argv[3:]
    with tempfile.TemporaryDirectory() as folder:
        inputs = [(os.path.basename(f), pack(tool, f, folder), open(f, "rb").read()) for f in files]
    inputs += [(os.path.basename(a), open(a, "rb").read(), None) for a in archives]
    for path in routines:
        routine = open(path, "rb").read()
        print("\n%s (%d bytes): cycles per output byte, decode only / whole first call" % (
            os.path.basename(path), len(routine)))
        print("%-20s %6s %9s %9s %9s %9s %7s %7s %10s" % ("file", "bytes", "eu", "est", "eu call", "est call",
                                                          "instr", "bus B", "fixed eu"))
        kinds = {}
        for name, archive, expected in inputs:
            figures = measure(Uc, regs, Meter, routine, archive, expected)
            if expected is not None:
                tally_by_kind(kinds, name, figures)
            if figures[6]:
                print(row(name, *figures, figures[0]))
            else:
                print("%-20s %6d %58d" % (name, 0, figures[0]))
        print("by kind (the last column: the largest fixed cost)")
        for label in sorted(kinds, key=lambda k: k == "all files"):
            print(row(label, *kinds[label]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
