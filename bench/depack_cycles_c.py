#!/usr/bin/env python3
"""Speed of the portable C unpacker (depack/c/vx_unpack.c): this tree's
version against another one (by default git main's), both built twice.

- As 8086 code by bcc (`bcc -ansi -0`, as tests/depack/CMakeLists.txt builds
  it) and run in Unicorn under the shared 8088 cost model (cycles8088.py:
  execution-unit cycles from Intel's 8086 tables plus the 8088's byte-wide
  bus; `est` is the bus-bound estimate), called as a 16-bit C program calls
  it: near cdecl, one 64 KiB segment for code, work area, stack, archive and
  output. A file too long to fit that segment beside its archive is measured
  over its first bytes only: the run stops when the output reaches as many
  bytes as fit (the column `made`). Per output byte, for the decode alone (a
  vx_unpack_again call on the tree that a vx_unpack call left), eu and est
  cycles and instructions; and the build (frequency table, code tree and
  whatever tables a version fills): what a first call spends before its
  first output byte less what a second call spends, least and most over the
  files of a kind.
- As 386 code by gcc (`gcc -m32 -march=i386 -O2`), linked into a small
  driver and counted by valgrind's callgrind: instructions executed inside
  vx_unpack_again (the decode) and vx_unpack (the whole first call) per
  output byte, over the whole files.

Each file is packed alone with the tool, as bench/depack_cycles16.py does.

usage: /usr/bin/python3 depack_cycles_c.py CYCLES8088_DIR TOOL FILE... [--baseline REF] [--limit BYTES]
           [--tables X.arc]...
(run from the repository; `--limit` measures the 8086 decode over at most
that many bytes of each file, to save time; `--tables` adds archives whose
build is measured, for example the test corpus's allsymbols.arc, which has
every symbol.)
Needs bcc, as86, ld86 (Debian: bcc, bin86, elks-libc), gcc-multilib,
valgrind, python3-unicorn and python3-capstone (Debian's /usr/bin/python3).
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from depack_cycles16 import section_size  # noqa: E402

SEG = 0x2000                    # the one segment: CS = DS = ES = SS
CODE, WORK, OUT = 0x100, 0x2000, 0x3400
WORK_ROOM, SP = 0x1000, 0x3400  # the work area; the stack below the output
BCC_LIBC = "/usr/lib/bcc/libc.a"

DRIVER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "vx_unpack.h"
static unsigned char *load(const char *path, long *n)
{
    FILE *f = fopen(path, "rb");
    unsigned char *b;
    if (!f) exit(2);
    fseek(f, 0, SEEK_END);
    *n = ftell(f);
    fseek(f, 0, SEEK_SET);
    b = malloc((size_t)*n + 1);
    if (fread(b, 1, (size_t)*n, f) != (size_t)*n) exit(2);
    fclose(f);
    return b;
}
int main(int argc, char **argv)
{
    static vx_work work;
    long archive_len, expected_len, got;
    unsigned char *archive = load(argv[1], &archive_len), *expected = load(argv[2], &expected_len);
    unsigned char *out = malloc((size_t)expected_len + 1);
    got = vx_unpack(archive, (unsigned long)archive_len, 0, out, (unsigned long)expected_len, &work);
    if (got != expected_len || memcmp(out, expected, (size_t)got) != 0) return 1;
    memset(out, 0, (size_t)expected_len);
    got = vx_unpack_again(archive, (unsigned long)archive_len, 0, out, (unsigned long)expected_len, &work);
    return got != expected_len || memcmp(out, expected, (size_t)got) != 0;
}
"""


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options)


def build(source_dir, folder, stub):
    """The 8086 binary and the 386 driver of the unpacker in source_dir."""
    c16 = os.path.join(folder, "unpack_c16.bin")
    run("bcc", "-ansi", "-0", "-Dconst=", "-I" + source_dir, "-c", os.path.join(source_dir, "vx_unpack.c"),
        "-o", c16 + ".o")
    run("as86", "-0", "-u", "-o", c16 + "_stub.o", stub, cwd=folder)
    run("ld86", "-0", "-d", "-T", "0x100", "-o", c16, c16 + "_stub.o", c16 + ".o", BCC_LIBC)
    driver = os.path.join(folder, "driver")
    with open(driver + ".c", "w") as f:
        f.write(DRIVER)
    run("gcc", "-m32", "-march=i386", "-O2", "-I" + source_dir, "-o", driver,
        driver + ".c", os.path.join(source_dir, "vx_unpack.c"))
    return open(c16, "rb").read(), driver


def pack(tool, path, folder):
    archive = os.path.join(folder, os.path.basename(path) + ".vtx")
    run(tool, "-o" + archive, path)
    return archive


class Machine:
    """The 8086 build in Unicorn with the cost model attached."""

    def __init__(self, code, Meter):
        from unicorn import Uc, UC_ARCH_X86, UC_MODE_16
        if CODE + len(code) + 0x40 > WORK:
            raise SystemExit("the 8086 build is too long for the benchmark's layout")
        self.mu = Uc(UC_ARCH_X86, UC_MODE_16)
        self.mu.mem_map(0, 0x110000)
        self.base = SEG * 16
        self.mu.mem_write(self.base, b"\xF4")  # the return address: hlt
        self.mu.mem_write(self.base + CODE, code)
        self.meter = Meter(self.mu, self.base + CODE, code)
        self.stop_at = None

    def call(self, archive, size, made, again):
        """Runs vx_unpack (or vx_unpack_again) on section 0 until `made`
        output bytes exist; returns the meter and those bytes."""
        from unicorn import UC_HOOK_MEM_WRITE
        from unicorn import x86_const as r
        mu = self.mu
        at = OUT + made  # the archive follows the bytes that are made
        archive = archive[:0x10000 - at]
        mu.mem_write(self.base + at, archive)
        frame = [0, at, len(archive) & 0xFFFF, len(archive) >> 16, 0, OUT, size, 0, WORK]
        sp = SP - 2 * len(frame)
        mu.mem_write(self.base + sp, b"".join(w.to_bytes(2, "little") for w in frame))
        for reg, value in ((r.UC_X86_REG_CS, SEG), (r.UC_X86_REG_DS, SEG), (r.UC_X86_REG_ES, SEG),
                           (r.UC_X86_REG_SS, SEG), (r.UC_X86_REG_SP, sp), (r.UC_X86_REG_EFLAGS, 2)):
            mu.reg_write(reg, value)
        stopped = []
        hook = None
        if made < size:
            def stop(uc, access, address, length, value, user):
                stopped.append(address)
                uc.emu_stop()
            hook = mu.hook_add(UC_HOOK_MEM_WRITE, stop, begin=self.base + OUT + made, end=self.base + OUT + made)
        self.meter.reset()
        mu.emu_start(self.base + CODE + (3 if again else 0), self.base, count=400_000_000)
        end = self.base + mu.reg_read(r.UC_X86_REG_IP)
        self.meter.end(end)
        if hook is not None:
            mu.hook_del(hook)
        result = mu.reg_read(r.UC_X86_REG_DX) << 16 | mu.reg_read(r.UC_X86_REG_AX)
        if not stopped and (mu.reg_read(r.UC_X86_REG_IP) != 0 or result != size):
            return None, b""
        return self.meter, bytes(mu.mem_read(self.base + OUT, made))


def measure16(machine, archive, original, limit):
    """(made, decode eu, est, instructions, build eu) of one file: the build
    is what a first call spends before its first output byte, less what a
    second call spends; the decode is a second call's cost per byte."""
    size = len(original)
    first, _ = machine.call(archive, size, 0, False)
    first_eu = first.eu
    again, _ = machine.call(archive, size, 0, True)
    build = first_eu - again.eu
    room = 0x10000 - OUT
    made = size if size + len(archive) <= room else int(room * size / (size + len(archive)) * 0.98)
    made = min(made, limit)
    while True:
        again, out = machine.call(archive, size, made, True)
        if again is not None:
            if out != original[:made]:
                raise SystemExit("the 8086 build's output differs from the file")
            return made, again.eu, again.est, again.ni, build
        if made == size:
            raise SystemExit("the 8086 build refused a file")
        made = made * 9 // 10  # the stream for `made` bytes did not fit beside them


def callgrind(driver, archive, original, function, folder):
    out = os.path.join(folder, "callgrind.out")
    run("valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--toggle-collect=" + function,
        driver, archive, original)
    for line in open(out):
        if line.startswith("totals:") or line.startswith("summary:"):
            return int(line.split()[1])
    raise SystemExit("no totals from callgrind")


def kind(name):
    """The kind of data a realistic file holds, by its name."""
    for test, label in ((lambda n: n.endswith(".pal"), "palettes"), (lambda n: n.endswith(".fnt"), "fonts"),
                        (lambda n: n.startswith("pic"), "pictures"), (lambda n: n.startswith("code"), "code"),
                        (lambda n: n.startswith("text"), "text"), (lambda n: n.startswith("music"), "music"),
                        (lambda n: n.startswith("sample"), "samples")):
        if test(name):
            return label
    return "other"


def report(label, rows):
    print("\n%s\n%-9s %7s %7s | 8086 (bcc): %6s %6s %6s %9s %9s | 386 (gcc): %6s %6s" %
          (label, "kind", "bytes", "made", "eu", "est", "instr", "build min", "build max", "decode", "first"))
    groups = {}
    for name, row in rows:
        for group in (kind(name), "all"):
            groups.setdefault(group, []).append(row)
    for group in sorted(groups, key=lambda g: (g == "all", g)):
        r = groups[group]
        size = sum(x["size"] for x in r)
        made = sum(x["made"] for x in r)
        print("%-9s %7d %7d | %18.1f %6.1f %6.1f %9d %9d | %17.1f %6.1f" %
              (group, size, made, sum(x["eu"] for x in r) / made, sum(x["est"] for x in r) / made,
               sum(x["ni"] for x in r) / made, min(x["build"] for x in r), max(x["build"] for x in r),
               sum(x["ir_again"] for x in r) / size, sum(x["ir_first"] for x in r) / size))
    return groups


def main():
    args = sys.argv[1:]
    baseline, tables, limit = "main", [], 0x10000
    while "--limit" in args:
        i = args.index("--limit")
        limit = int(args[i + 1])
        del args[i:i + 2]
    while "--baseline" in args:
        i = args.index("--baseline")
        baseline = args[i + 1]
        del args[i:i + 2]
    while "--tables" in args:
        i = args.index("--tables")
        tables.append(args[i + 1])
        del args[i:i + 2]
    if len(args) < 3:
        raise SystemExit(__doc__)
    model, tool, files = args[0], args[1], args[2:]
    sys.path.insert(0, model)
    from cycles8088 import Meter

    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    stub = os.path.join(here, "tests", "depack", "c16_stub.s")
    with tempfile.TemporaryDirectory() as folder:
        versions = []
        old = os.path.join(folder, "baseline")
        os.makedirs(old)
        for name in ("vx_unpack.c", "vx_unpack.h"):
            text = run("git", "-C", here, "show", "%s:depack/c/%s" % (baseline, name)).stdout
            with open(os.path.join(old, name), "wb") as f:
                f.write(text)
        versions.append(("%s's vx_unpack.c" % baseline, old))
        versions.append(("this tree's vx_unpack.c", os.path.join(here, "depack", "c")))
        archives = {path: pack(tool, path, folder) for path in files}
        results = []
        for label, source in versions:
            work = os.path.join(folder, "build-" + str(len(results)))
            os.makedirs(work)
            code, driver = build(source, work, stub)
            machine = Machine(code, Meter)
            rows = []
            for path in files:
                original = open(path, "rb").read()
                archive = open(archives[path], "rb").read()
                made, eu, est, ni, build_eu = measure16(machine, archive, original, limit)
                rows.append((os.path.basename(path), {
                    "size": len(original), "made": made, "eu": eu, "est": est, "ni": ni, "build": build_eu,
                    "ir_first": callgrind(driver, archives[path], path, "vx_unpack", work),
                    "ir_again": callgrind(driver, archives[path], path, "vx_unpack_again", work)}))
            groups = report("%s (%d bytes of 8086 code)" % (label, len(code)), rows)
            for path in tables:
                archive = open(path, "rb").read()
                first, _ = machine.call(archive, section_size(archive), 0, False)
                first_eu = first.eu
                again, _ = machine.call(archive, section_size(archive), 0, True)
                print("build on %s: %d eu cycles (8086)" % (os.path.basename(path), first_eu - again.eu))
            results.append(groups)
        print("\nspeed-up per output byte, %s -> this tree (decode; 8086 eu, 386 instructions)" % baseline)
        for group in results[0]:
            old_rows, new_rows = results[0][group], results[1][group]
            made_old = sum(x["made"] for x in old_rows)
            made_new = sum(x["made"] for x in new_rows)
            print("%-9s 8086 %5.2f   386 %5.2f (first call %5.2f)" % (
                group, (sum(x["eu"] for x in old_rows) / made_old) / (sum(x["eu"] for x in new_rows) / made_new),
                sum(x["ir_again"] for x in old_rows) / sum(x["ir_again"] for x in new_rows),
                sum(x["ir_first"] for x in old_rows) / sum(x["ir_first"] for x in new_rows)))


if __name__ == "__main__":
    main()
