#!/usr/bin/python3
"""Cycles per output byte of the 16-bit unpackers on realistic DOS-like data,
by the shared 8088 cost model (cycles8088.py: Intel's 8086 execution-unit
figures plus the 8088's byte-wide bus).

Each file that bench/make_corpus.py writes is packed into an archive of its
own and unpacked by every routine named, under Unicorn with the model's Meter
attached: once through the first entry (frequency table, code tree, decoding
tables, directory, section) and once through the second entry on the same
work area (directory and section only). The difference is the build.

Prints, per kind of file and for all files together, for the second entry:
eu and est cycles, instructions and bus bytes (instruction bytes fetched plus
data bytes read and written) per output byte; for the first entry eu cycles
per output byte; and the build's eu cycles, least and most. With --tables,
the build is also measured on each archive given (for example the test
corpus's allsymbols.arc, which has every symbol).

usage: /usr/bin/python3 measure_cycles.py --tool VORTANIX --model DIR_OF_cycles8088
           --files DIR [--tables ARC]... ROUTINE.bin...
Needs nasm-built flat binaries, python3-unicorn and python3-capstone
(Debian's /usr/bin/python3).
"""
import argparse
import os
import subprocess
import sys
import tempfile

from unicorn import Uc, UC_ARCH_X86, UC_MODE_16
from unicorn.x86_const import (UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CS, UC_X86_REG_DI, UC_X86_REG_DS,
                               UC_X86_REG_EFLAGS, UC_X86_REG_ES, UC_X86_REG_IP, UC_X86_REG_SI,
                               UC_X86_REG_SP, UC_X86_REG_SS)

CODE_SEG, ARCHIVE_SEG, OUT_SEG, STACK_SEG = 0x1000, 0x2000, 0x4000, 0x9000
WORK_OFF, SP = 0x1000, 0xFFF0


def kind(name):
    for prefix, label in (("pic_", "pictures"), ("font_", "fonts"), ("code_", "code"), ("text_", "text"),
                          ("music", "music"), ("sample_", "samples")):
        if name.startswith(prefix):
            return "palettes" if name.endswith(".pal") else label
    return "other"


class Runner:
    """One emulator per routine; runs a call and returns its Meter."""

    def __init__(self, code, meter_class):
        self.code = code
        self.mu = Uc(UC_ARCH_X86, UC_MODE_16)
        self.mu.mem_map(0, 0x110000)
        self.base = CODE_SEG * 16 + 0x100
        self.mu.mem_write(self.base, code)
        self.mu.mem_write(CODE_SEG * 16, b"\xF4")
        self.meter = meter_class(self.mu, self.base, code)

    def call(self, archive, index, again):
        mu = self.mu
        mu.mem_write(ARCHIVE_SEG * 16, archive)
        mu.mem_write(STACK_SEG * 16 + SP, b"\x00\x00")  # near return to CODE_SEG:0000
        for reg, value in ((UC_X86_REG_CS, CODE_SEG), (UC_X86_REG_SS, STACK_SEG), (UC_X86_REG_SP, SP),
                           (UC_X86_REG_DS, ARCHIVE_SEG), (UC_X86_REG_SI, 0), (UC_X86_REG_ES, OUT_SEG),
                           (UC_X86_REG_DI, 0), (UC_X86_REG_AX, index), (UC_X86_REG_BX, WORK_OFF),
                           (UC_X86_REG_EFLAGS, 2)):
            mu.reg_write(reg, value)
        self.meter.reset()
        mu.emu_start(self.base + (4 if again else 0), CODE_SEG * 16, count=200_000_000)
        self.meter.end(CODE_SEG * 16)
        if mu.reg_read(UC_X86_REG_IP) != 0 or mu.reg_read(UC_X86_REG_EFLAGS) & 1:
            raise RuntimeError("the routine failed or did not return")
        length = mu.reg_read(UC_X86_REG_AX)
        return self.meter, bytes(mu.mem_read(OUT_SEG * 16, length))


def pack(tool, path, folder):
    archive = os.path.join(folder, os.path.basename(path) + ".arc")
    subprocess.run([tool, "-o" + archive, path], check=True, stdout=subprocess.DEVNULL)
    return open(archive, "rb").read()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--model", required=True, help="folder of cycles8088.py")
    parser.add_argument("--files", required=True, help="folder written by bench/make_corpus.py")
    parser.add_argument("--tables", action="append", default=[], help="an archive whose build to measure (repeatable)")
    parser.add_argument("routines", nargs="+")
    args = parser.parse_args()
    sys.path.insert(0, args.model)
    import cycles8088
    from cycles8088 import Meter
    # Capstone names the 16-bit cbw (98h) `cwde`; the 8086 takes 2 cycles.
    cycles8088.SIMPLE.setdefault("cwde", cycles8088.SIMPLE["cbw"])

    names = sorted(os.listdir(args.files))
    with tempfile.TemporaryDirectory() as folder:
        archives = {name: pack(args.tool, os.path.join(args.files, name), folder) for name in names}
    originals = {name: open(os.path.join(args.files, name), "rb").read() for name in names}

    for routine in args.routines:
        code = open(routine, "rb").read()
        runner = Runner(code, Meter)
        print("\n%s (%d bytes of code), second entry per output byte; first call; build" %
              (os.path.basename(routine), len(code)))
        print("%-10s %8s %7s %7s %6s %6s %8s %10s %10s" %
              ("kind", "bytes", "eu", "est", "instr", "bus", "eu first", "build min", "build max"))
        rows = {}
        for name in names:
            first, out = runner.call(archives[name], 0, False)
            if out != originals[name]:
                raise RuntimeError("%s: output differs" % name)
            first_eu = first.eu
            again, out = runner.call(archives[name], 0, True)
            if out != originals[name]:
                raise RuntimeError("%s: output differs through the second entry" % name)
            figures = (len(out), again.eu, again.est, again.ni, again.fetch + again.data, first_eu,
                       first_eu - again.eu)
            for group in (kind(name), "all"):
                rows.setdefault(group, []).append(figures)
        for group in sorted(rows, key=lambda g: (g == "all", g)):
            r = rows[group]
            size = sum(f[0] for f in r)
            print("%-10s %8d %7.1f %7.1f %6.1f %6.1f %8.1f %10d %10d" %
                  (group, size, sum(f[1] for f in r) / size, sum(f[2] for f in r) / size,
                   sum(f[3] for f in r) / size, sum(f[4] for f in r) / size, sum(f[5] for f in r) / size,
                   min(f[6] for f in r), max(f[6] for f in r)))
        for path in args.tables:
            archive = open(path, "rb").read()
            first, _ = runner.call(archive, 0, False)
            first_eu, first_est = first.eu, first.est
            again, _ = runner.call(archive, 0, True)
            print("build on %s: %d eu cycles (%d est)" % (os.path.basename(path), first_eu - again.eu,
                                                          first_est - again.est))


if __name__ == "__main__":
    main()
