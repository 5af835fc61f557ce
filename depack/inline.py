#!/usr/bin/env python3
"""Makes the one-file unpackers of a folder from their shared sources.

The routines of a folder share code: unpack16.asm and unpack16f.asm in x86_16
build their code tree with the same code, and share their entry's first steps
and the directory look-up too; unpack32.asm and unpack32f.asm in x86_32 share
their work area's first fields and the tree build. Those parts live once, in
the .inc files of the folder's src/, with their work-area names written
%[VXP]NAME; each routine's source in src/ defines VXP as its own prefix and
%includes them. Users copy one file, though, and the FASM conversion takes
plain NASM: so this script writes each routine of src/ as one file into the
folder, the includes inlined and the prefix written out.

A line starting with ';;' is a note for the shared sources alone and is left
out. Every other line is kept as it is, %ifdef blocks included, with its
comment where it was, or at column 40 if it followed the longer name by one
space.

usage: inline.py FOLDER                 write the one-file sources of
                                        FOLDER (x86_16 or x86_32) from
                                        FOLDER/src
       inline.py FOLDER --check [NASM]  exit 1, naming them, if they differ
                                        from what would be written; with
                                        NASM, also if a routine assembled from
                                        src/ and from its one file differ (a
                                        test runs this)
"""
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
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
            lines += inlined(path.parent / include.group(1), prefix)[0]
        elif not line.startswith(";;"):
            if MACRO in line:
                if prefix is None:
                    raise SystemExit(f"{path.name}: {MACRO} before %define VXP")
                line = with_prefix(line, prefix)
            lines.append(line)
    return lines, prefix


def one_file(source):
    lines, _ = inlined(source)
    note = [f"; Made by depack/inline.py from src/{source.name} and the parts that it",
            "; includes: change those and run the script again."]
    return "\n".join(note + lines) + "\n"


def assembled(nasm, source, include_dir):
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "out.bin"
        subprocess.run([nasm, "-f", "bin", f"-I{include_dir}/", "-o", str(out), str(source)], check=True)
        return out.read_bytes()


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    folder = HERE / argv[1]
    check = argv[2:3] == ["--check"]
    nasm = argv[3] if check and len(argv) == 4 else None
    if len(argv) > (4 if check else 2):
        raise SystemExit(__doc__)
    src = folder / "src"
    routines = sorted(src.glob("*.asm"))
    if not routines:
        raise SystemExit(f"{src}: no routine sources")
    stale = []
    for source in routines:
        target = folder / source.name
        text = one_file(source)
        if not check:
            target.write_text(text)
        elif not target.exists() or target.read_text() != text:
            stale.append(source.name)
        elif nasm and assembled(nasm, source, src) != assembled(nasm, target, folder):
            stale.append(source.name + " (its binaries differ)")
    if stale:
        print(f"out of date with {argv[1]}/src/ (run depack/inline.py {argv[1]}):", ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
