#!/usr/bin/env python3
"""Makes the one-file 16-bit unpackers from their shared sources.

unpack16.asm and unpack16f.asm build their code tree with the same code, and
share their entry's first steps and the directory look-up too. Those parts
live once, in the .inc files beside this script, with their work-area names
written %[VXP]NAME; each routine's source in this folder defines VXP as its
own prefix and %includes them. Users copy one file, though, and the FASM
conversion takes plain NASM: so this script writes each routine as one file
into the folder above, the includes inlined and the prefix written out.

A line starting with ';;' is a note for the shared sources alone and is left
out. Every other line is kept as it is, %ifdef blocks included, with its
comment where it was, or at column 40 if it followed the longer name by one
space.

usage: inline.py                    write the one-file sources
       inline.py --check [NASM]     exit 1, naming them, if they differ from
                                    what would be written; with NASM, also
                                    if a routine assembled from here and from
                                    its one file differ (a test runs this)
"""
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROUTINES = ("unpack16.asm", "unpack16f.asm")
PREFIX_DEFINE = re.compile(r"^%define\s+VXP\s+(\w+)\s*(;.*)?$")
INCLUDE = re.compile(r'^%include\s+"([\w.]+\.inc)"\s*$')
MACRO = "%[VXP]"
COMMENT_COLUMN = 40


def with_prefix(line, prefix):
    """The line with MACRO spelled as prefix, its comment kept in its column."""
    comment = line.find(";")
    if comment < 0 or line.find(MACRO) > comment or not line[:comment].strip():
        return line.replace(MACRO, prefix)
    code = line[:comment].rstrip()
    gap = comment - len(code)
    code = code.replace(MACRO, prefix)
    column = comment if gap > 1 else COMMENT_COLUMN
    gap = max(1, column - len(code))
    return code + " " * gap + line[comment:]


def inlined(path, prefix=None):
    """(lines, prefix): the source at path with its shared parts inlined."""
    lines = []
    for line in path.read_text().splitlines():
        define = PREFIX_DEFINE.match(line)
        include = INCLUDE.match(line)
        if define:
            prefix = define.group(1)
        elif include:
            lines += inlined(HERE / include.group(1), prefix)[0]
        elif not line.startswith(";;"):
            if MACRO in line:
                if prefix is None:
                    raise SystemExit(f"{path.name}: {MACRO} before %define VXP")
                line = with_prefix(line, prefix)
            lines.append(line)
    return lines, prefix


def one_file(name):
    lines, _ = inlined(HERE / name)
    note = [f"; Made by src/inline.py from src/{name} and the parts that it",
            "; includes: change those and run the script again."]
    return "\n".join(note + lines) + "\n"


def assembled(nasm, source, include_dir):
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "out.bin"
        subprocess.run([nasm, "-f", "bin", f"-I{include_dir}/", "-o", str(out), str(source)], check=True)
        return out.read_bytes()


def main(argv):
    check = argv[1:2] == ["--check"]
    nasm = argv[2] if check and len(argv) == 3 else None
    if len(argv) > (3 if check else 1):
        raise SystemExit(__doc__)
    stale = []
    for name in ROUTINES:
        target = HERE.parent / name
        text = one_file(name)
        if not check:
            target.write_text(text)
        elif not target.exists() or target.read_text() != text:
            stale.append(name)
        elif nasm and assembled(nasm, HERE / name, HERE) != assembled(nasm, target, HERE.parent):
            stale.append(name + " (its binaries differ)")
    if stale:
        print("out of date with src/ (run depack/x86_16/src/inline.py):", ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
