#!/usr/bin/env python3
"""Holds 16-bit binaries to the instruction set of the 8086 and 8088.

NASM's `cpu 8086` already refuses most later instructions, but not bytes
written by hand, a `cpu` line that a later edit moved, or a converted source
assembled by another assembler. This disassembles the binaries themselves
(ndisasm -b16) and fails on every instruction that the 8086 does not have or
runs differently: operand- and address-size prefixes (66, 67), the FS and GS
prefixes (64, 65), 0F-prefixed opcodes, pusha/popa, bound, arpl, push
immediate, imul with an immediate, ins/outs, shifts and rotates by an
immediate count (C0, C1), enter/leave, the 8087's escape opcodes, and bytes
that decode to no instruction at all.

Data inside code (tables) is not disassembled: NASM's listing of the same
build (X.bin.lst beside X.bin) marks which bytes `db`, `dw`, `dd`, `times`,
`incbin` and `align` put there. A binary without a listing is code from its
first byte to its last. A FASM build (X-fasm.bin) uses the listing of the
NASM build X.bin, which another test holds byte-identical to it.

usage:
  strict8086.py check NDISASM DIR_OR_FILE...      every *16*.bin in each DIR, and each FILE
  strict8086.py example NASM NDISASM X86_16_DIR   assembles the example program and checks it
  strict8086.py selftest NASM NDISASM             the checker must catch planted faults
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

# First opcode bytes that the 8086 lacks or decodes differently (60..6F
# are aliases of the conditional jumps there, C0/C1/C8/C9 of ret/retf).
LATER_OPCODES = {
    0x0F: "0F-prefixed opcode",
    0x60: "pusha", 0x61: "popa", 0x62: "bound", 0x63: "arpl",
    0x64: "FS prefix", 0x65: "GS prefix", 0x66: "operand-size prefix", 0x67: "address-size prefix",
    0x68: "push immediate", 0x69: "imul with an immediate", 0x6A: "push immediate",
    0x6B: "imul with an immediate", 0x6C: "insb", 0x6D: "insw", 0x6E: "outsb", 0x6F: "outsw",
    0xC0: "shift or rotate by an immediate count", 0xC1: "shift or rotate by an immediate count",
    0xC8: "enter", 0xC9: "leave", 0xD6: "salc (undocumented)", 0xF1: "icebp (undocumented)",
}
for escape in range(0xD8, 0xE0):
    LATER_OPCODES[escape] = "8087 instruction"
PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
DATA_DIRECTIVES = {"db", "dw", "dd", "dq", "dt", "incbin", "align", "resb", "resw"}
LISTING_LINE = re.compile(r"^\s*\d+ ([0-9A-F]{8}) ([0-9A-F]*)(?:<(rep|bin) ([0-9A-F]+)h>)?(-?)\s*(?:<\d+>)?(.*)$")


def is_data(source):
    """Whether a listing line's source puts data (not instructions) there."""
    words = source.split(";", 1)[0].replace(",", " ").split()
    if words and words[0].endswith(":"):
        words = words[1:]
    if len(words) > 1 and words[1].lower() in DATA_DIRECTIVES | {"times"}:
        words = words[1:]                           # a label without a colon
    if words and words[0].lower() == "times":
        return len(words) > 2 and words[2].lower() in DATA_DIRECTIVES
    return bool(words) and words[0].lower() in DATA_DIRECTIVES


def data_ranges(listing_path):
    """(start, length) of every stretch of data bytes in a NASM listing."""
    ranges, continued = [], None
    for line in open(listing_path, encoding="latin-1"):
        m = LISTING_LINE.match(line.rstrip("\n"))
        if not m:
            continued = None
            continue
        offset, hexbytes, kind, count, more, source = m.groups()
        if kind == "bin":
            length = int(count, 16)                 # incbin: no bytes shown
        else:
            length = len(hexbytes) // 2 * (int(count, 16) if kind else 1)
        if length == 0:
            continue
        data = continued if continued is not None else is_data(source)
        if data:
            start = int(offset, 16)
            if ranges and ranges[-1][0] + ranges[-1][1] == start:
                ranges[-1] = (ranges[-1][0], ranges[-1][1] + length)
            else:
                ranges.append((start, length))
        continued = data if more else None
    return ranges


def listing_for(binary):
    own = binary + ".lst"
    if os.path.exists(own):
        return own
    nasm_twin = re.sub(r"-fasm\.bin$", ".bin", binary) + ".lst"
    return nasm_twin if os.path.exists(nasm_twin) else None


def faults(ndisasm, binary, listing):
    """Every instruction of the binary's code that the 8086 lacks, as text."""
    skips = []
    for start, length in data_ranges(listing) if listing else []:
        skips += ["-k", "%d,%d" % (start, length)]
    text = subprocess.run([ndisasm, "-b16"] + skips + [binary], check=True, capture_output=True,
                          text=True).stdout
    found = []
    for line in text.splitlines():
        fields = line.split(None, 2)
        if len(fields) < 3 or fields[1] == "skipping" or line.startswith(" "):
            continue
        offset, hexbytes, mnemonic = fields
        code = bytes.fromhex(hexbytes)
        i = 0
        while i < len(code) - 1 and code[i] in PREFIXES:
            i += 1
        why = LATER_OPCODES.get(code[i])
        if why is None and mnemonic.startswith("db "):
            why = "no 8086 instruction"
        if why is not None:
            found.append("%s: %s at %s: %s (%s)" % (os.path.basename(binary), why, offset, mnemonic, hexbytes))
    return found


def check(ndisasm, paths):
    binaries = []
    for path in paths:
        binaries += sorted(glob.glob(os.path.join(path, "*16*.bin"))) if os.path.isdir(path) else [path]
    if not binaries:
        print("no 16-bit binaries found in " + " ".join(paths))
        return 1
    bad = 0
    for binary in binaries:
        listing = listing_for(binary)
        found = faults(ndisasm, binary, listing)
        print("%-24s %5d bytes, %s: %s" % (os.path.basename(binary), os.path.getsize(binary),
                                            "data from " + os.path.basename(listing) if listing else "all code",
                                            "%d later instruction(s)" % len(found) if found else "8086 only"))
        for fault in found:
            print("  " + fault)
        bad += bool(found)
    return 1 if bad else 0


def assemble(nasm, source, folder, name, cpu="8086", includes=()):
    path = os.path.join(folder, name)
    with open(path + ".asm", "w") as out:
        out.write("bits 16\ncpu %s\n%s\n" % (cpu, source))
    subprocess.run([nasm, "-f", "bin", "-o", path + ".bin", "-l", path + ".bin.lst"] +
                   ["-I" + folder + "/"] + ["-I" + i for i in includes] + [path + ".asm"], check=True)
    return path + ".bin"


def example(nasm, ndisasm, x86_16):
    """The README's example program, with a stand-in archive and include file."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "DATA.INC"), "w") as inc:
            inc.write("TITLE.BIN EQU 0\nTITLE.BIN_LEN EQU 100\n")
        with open(os.path.join(folder, "DATA.ARC"), "wb") as arc:
            arc.write(bytes(range(0x60, 0x70)) * 4)      # 66h, 67h, 6Ah... as data
        binary = os.path.join(folder, "example16.bin")
        subprocess.run([nasm, "-f", "bin", "-I" + folder + "/", "-I" + x86_16.rstrip("/") + "/", "-o", binary,
                        "-l", binary + ".lst", os.path.join(x86_16, "example.asm")], check=True)
        return check(ndisasm, [binary])


# Planted faults: each line must be caught. Assembled for the CPU that has it.
PLANTED = [
    ("shl ax, 4", "186"), ("rol byte [bx], 3", "186"), ("push 1234h", "186"), ("push byte 12h", "186"),
    ("pusha", "186"), ("popa", "186"), ("enter 4, 0", "186"), ("leave", "186"), ("bound ax, [bx]", "186"),
    ("imul ax, bx, 10", "186"), ("outsb", "186"), ("rep insw", "186"), ("movzx ax, bl", "386"),
    ("mov eax, 1", "386"), ("mov ax, [ebx]", "386"), ("mov ax, [fs:bx]", "386"), ("gs lodsb", "386"),
    ("setc al", "386"), ("jc near $+1000h", "386"), ("fld st1", "8086"), ("db 0Fh, 0FFh", "8086"),
]


def selftest(nasm, ndisasm):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for n, (line, cpu) in enumerate(PLANTED):
            binary = assemble(nasm, "mov ax, 1\n%s\nret" % line, folder, "fault%d" % n, cpu)
            # Bytes planted with db are data to the listing: read them as code.
            listing = None if line.startswith("db ") else listing_for(binary)
            if len(faults(ndisasm, binary, listing)) != 1:
                failures.append("missed `%s`" % line)
        # Clean 8086 code, with a table of bytes that look like later
        # instructions: passes through the listing, fails without it.
        clean = ("start: mov cl, 4\nshr ax, cl\nshl ax, 1\npush ax\nrep movsb\nes lodsb\nmov [ss:bx+2], ax\n"
                 "jmp short skip\n"
                 "table: db 0C1h, 0E0h, 4, 66h, 0Fh, 0B6h\n"
                 "       dw 6A60h, 0C8C9h\n"
                 "       times 3 db 62h\n"
                 "       align 4\n"
                 "skip:  call start\nint 21h\nret")
        binary = assemble(nasm, clean, folder, "clean")
        if faults(ndisasm, binary, listing_for(binary)):
            failures.append("flagged clean 8086 code with a table: %s" % faults(ndisasm, binary, listing_for(binary)))
        if not faults(ndisasm, binary, None):
            failures.append("the table's bytes, read as code, were not flagged")
        # A FASM build named X-fasm.bin borrows X.bin's listing.
        twin = binary.replace(".bin", "-fasm.bin")
        with open(binary, "rb") as src, open(twin, "wb") as dst:
            dst.write(src.read())
        if listing_for(twin) != binary + ".lst" or faults(ndisasm, twin, listing_for(twin)):
            failures.append("the FASM twin did not use its NASM build's listing")
        if check(ndisasm, [folder]) != 1:
            failures.append("check over a folder with planted faults passed")
    for failure in failures:
        print("FAIL " + failure)
    print("%d planted faults, %d failures" % (len(PLANTED), len(failures)))
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 3 and argv[0] == "check":
        return check(argv[1], argv[2:])
    if len(argv) == 4 and argv[0] == "example":
        return example(*argv[1:])
    if len(argv) == 3 and argv[0] == "selftest":
        return selftest(argv[1], argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
