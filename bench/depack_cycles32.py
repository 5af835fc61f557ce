#!/usr/bin/env python3
"""80386 cost of the 32-bit unpackers on realistic data, by the 386 cost
model beside this script (cycles386.py: clock counts from Intel's 80386
tables, no cache).

Each file is packed alone with the tool and unpacked by each routine in
Unicorn, in 32-bit flat mode, called as C calls it (cdecl): first through its
first entry on a fresh work area, then through its second entry (offset 4)
on the work area the first call left. What the first call spends before its
first output byte -- table, tree, decoding tables and directory -- is its
fixed cost. Per file and per kind of file it prints clocks per output byte
through the second entry and for the whole first call, instructions per
output byte both ways, and the fixed cost in clocks.

usage: /usr/bin/python3 depack_cycles32.py TOOL ROUTINE.bin[,...] FILE... [--archive X.arc]...
(`--archive` adds a corpus archive whose section 0 is unpacked as it is.)
"""
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cycles386  # noqa: E402
from depack_cycles16 import pack, section_size, tally_by_kind  # noqa: E402

CODE, ARCHIVE, OUT, WORK, STACK, RETURN = 0x100000, 0x200000, 0x400000, 0x600000, 0x800000, 0x900000


def call(mu, meter, archive_len, size, again):
    """One cdecl call of section 0 -> (fixed clocks, clocks, instructions)."""
    from unicorn import UC_HOOK_MEM_WRITE
    from unicorn.x86_const import UC_X86_REG_EAX, UC_X86_REG_EIP, UC_X86_REG_ESP
    meter.cycles = meter.ni = 0
    first = []

    def on_write(uc, access, address, length, value, user):
        if not first and OUT <= address < OUT + 0x10000:
            first.append(meter.cycles)
    hook = mu.hook_add(UC_HOOK_MEM_WRITE, on_write)
    sp = STACK - 0x100
    mu.mem_write(sp, struct.pack('<5I', RETURN, ARCHIVE, 0, OUT, WORK))
    mu.reg_write(UC_X86_REG_ESP, sp)
    mu.emu_start(CODE + (4 if again else 0), RETURN)
    meter.end(RETURN)
    mu.hook_del(hook)
    if mu.reg_read(UC_X86_REG_EIP) != RETURN or mu.reg_read(UC_X86_REG_EAX) != size:
        raise SystemExit("the routine did not return the section's length")
    return (first[0] if first else meter.cycles), meter.cycles, meter.ni


def measure(routine, archive, expected):
    """(fixed, clocks, instructions of the first call; clocks, instructions of the second; size)"""
    from unicorn import Uc, UC_ARCH_X86, UC_MODE_32
    size = section_size(archive)
    mu = Uc(UC_ARCH_X86, UC_MODE_32)
    for base, length in ((CODE, 0x10000), (ARCHIVE, 0x20000), (OUT, 0x20000), (WORK, 0x10000),
                         (STACK - 0x10000, 0x10000), (RETURN, 0x1000)):
        mu.mem_map(base, length)
    mu.mem_write(CODE, routine)
    mu.mem_write(ARCHIVE, archive)
    mu.mem_write(RETURN, b"\xF4")
    meter = cycles386.Meter(mu, CODE, routine)
    fixed, clocks, ni = call(mu, meter, len(archive), size, False)
    if expected is not None and bytes(mu.mem_read(OUT, size)) != expected:
        raise SystemExit("the routine's output differs from the file")
    mu.mem_write(OUT, bytes(size))
    _, again_clocks, again_ni = call(mu, meter, len(archive), size, True)
    if expected is not None and bytes(mu.mem_read(OUT, size)) != expected:
        raise SystemExit("the second entry's output differs from the file")
    return fixed, clocks, ni, again_clocks, again_ni, size


def row(label, fixed, clocks, ni, again_clocks, again_ni, size, fixed_shown):
    return "%-20s %6d %9.1f %9.1f %8.2f %8.2f %10d" % (
        label, size, again_clocks / size, clocks / size, again_ni / size, ni / size, fixed_shown)


def main(argv):
    archives = []
    while "--archive" in argv:
        i = argv.index("--archive")
        archives.append(argv[i + 1])
        del argv[i:i + 2]
    if len(argv) < 2:
        print(__doc__)
        return 2
    tool, routines, files = argv[0], argv[1].split(","), argv[2:]
    with tempfile.TemporaryDirectory() as folder:
        inputs = [(os.path.basename(f), pack(tool, f, folder), open(f, "rb").read()) for f in files]
    inputs += [(os.path.basename(a), open(a, "rb").read(), None) for a in archives]
    for path in routines:
        routine = open(path, "rb").read()
        print("\n%s (%d bytes): 386 clocks and instructions per output byte, second entry / first call"
              % (os.path.basename(path), len(routine)))
        print("%-20s %6s %9s %9s %8s %8s %10s" % ("file", "bytes", "clk again", "clk call", "ins agn",
                                                  "ins call", "fixed clk"))
        kinds = {}
        for name, archive, expected in inputs:
            figures = measure(routine, archive, expected)
            if expected is not None:
                tally_by_kind(kinds, name, figures)
            if figures[5]:
                print(row(name, *figures, figures[0]))
            else:
                print("%-20s %6d %51d" % (name, 0, figures[0]))
        print("by kind (the last column: the largest fixed cost)")
        for label in sorted(kinds, key=lambda k: k == "all files"):
            print(row(label, *kinds[label]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
