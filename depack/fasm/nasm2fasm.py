#!/usr/bin/env python3
"""Turns an unpacker's NASM source into FASM source.

The build runs it on every routine so that the FASM version follows each
change of the NASM one; a test holds the two assemblers' binaries byte for
byte equal. It understands the plain subset of NASM that the unpackers keep
to, and refuses anything else with the line that it cannot convert, rather
than guessing:

- `bits 16` / `bits 32` become `use16` / `use32`; `cpu` lines become comments
  (FASM has no CPU level: the strict 8086 test checks the 16-bit binaries).
- `NAME equ EXPR` becomes `NAME = EXPR` (FASM's `equ` substitutes text).
- `%ifidn __OUTPUT_FORMAT__, FORMAT` ... `%else` ... `%endif` is decided for
  the format asked for (`bin` unless told), and only the kept lines remain.
- `byte` before an immediate goes (FASM picks the short form by itself, and
  takes the size from the memory operand); `incbin` becomes `file`.
- Labels, local `.labels`, instructions, memory operands with segment
  overrides, `short`, `word`/`dword` on memory operands, `db`/`dw`/`dd`,
  `times`, `align`, `org` and comments pass through unchanged: the two
  syntaxes agree on them.

Not converted (an error): macros, `%define`, `%assign`, `%rep`, other `%if`
forms, `%include`, `section`, `global`/`extern` outside an output-format
block, and `resb`/`resw`/`resd` (FASM would leave trailing reserved space out
of a flat binary).

usage: nasm2fasm.py SOURCE.asm OUTPUT.asm [--format bin]
"""
import re
import sys


class ConvertError(Exception):
    pass


FORMAT_TEST = re.compile(r"^\s*%ifidn\s+__OUTPUT_FORMAT__\s*,\s*(\w+)\s*(;.*)?$", re.I)
DIRECTIVE = re.compile(r"^(\s*)(\S+)(.*)$")
EQU = re.compile(r"^(\s*)([A-Za-z_.][\w.]*)(\s+)equ(\s+)(.*)$", re.I)
BYTE_IMMEDIATE = re.compile(r",(\s*)byte\s+(?=[-+~(0-9A-Za-z_])(?![a-z]+\s*\[)", re.I)


def split_comment(line):
    """(code, comment) with the comment's ';' kept, outside quoted strings."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"`":
            quote = c
        elif c == ";":
            return line[:i], line[i:]
    return line, ""


def convert_code(code, number):
    """One line's code part, NASM -> FASM."""
    stripped = code.strip()
    if not stripped:
        return code
    words = stripped.split()
    head = words[0].lower()
    if head.startswith("%") or head in ("section", "segment", "global", "extern", "common", "[section", "[bits"):
        raise ConvertError("line %d: cannot convert `%s`" % (number, stripped))
    if head == "bits" and len(words) == 2 and words[1] in ("16", "32"):
        return code.replace(stripped, "use" + words[1])
    m = EQU.match(code)
    if m:
        indent, name, gap1, gap2, value = m.groups()
        return "%s%s%s=  %s%s" % (indent, name, gap1, gap2, value)
    if head in ("resb", "resw", "resd") or (len(words) > 1 and words[1].lower() in ("resb", "resw", "resd")):
        raise ConvertError("line %d: cannot convert `%s` (FASM leaves reserved space out of a flat binary)"
                           % (number, stripped))
    if BYTE_IMMEDIATE.search(code):
        code = BYTE_IMMEDIATE.sub(r",\1", code)
        # `mov [bx], byte 5`: the size moves to the memory operand.
        code = re.sub(r"^(\s*(?:[\w.]+:\s*)?[a-z]+\s+)\[", r"\1byte [", code, flags=re.I)
    return re.sub(r"\bincbin\s+\"([^\"]*)\"", r"file '\1'", code, flags=re.I)


# Conditional jumps and their opposites. Before the 386 they reach only
# -128..127 bytes; NASM, told `cpu 8086`, turns one that must reach further
# into the opposite jump over a near `jmp`. FASM knows no CPU level and would
# use the 386's near form, so the FASM source gets a macro per conditional
# jump that does what NASM does.
# Each name with the opcode of its short form; the opposite condition's
# opcode differs in bit 0.
SHORT_OPCODE = {}
for code, names in enumerate((("jo",), ("jno",), ("jb", "jc", "jnae"), ("jnb", "jnc", "jae"), ("jz", "je"),
                              ("jnz", "jne"), ("jbe", "jna"), ("jnbe", "ja"), ("js",), ("jns",), ("jp", "jpe"),
                              ("jnp", "jpo"), ("jl", "jnge"), ("jnl", "jge"), ("jle", "jng"), ("jnle", "jg"))):
    for name in names:
        SHORT_OPCODE[name] = 0x70 + code
SHORT_JUMPS_ONLY = re.compile(r"^\s*cpu\s+(8086|186|286)\b", re.I)


def jump_macros(mnemonics):
    out = ["; Conditional jumps as the 8086 has them (NASM's `cpu 8086` does the same):",
           "; a target out of reach takes the opposite jump over a near jmp."]
    for name in sorted(mnemonics):
        out += ["macro %s target {" % name,
                "  if target - ($ + 2) >= -128 & target - ($ + 2) <= 127",
                "        %s      target" % name.ljust(3),
                "  else",
                "        db       %03Xh, 3        ; the opposite jump over the next 3 bytes" % (SHORT_OPCODE[name] ^ 1),
                "        jmp      near target",
                "  end if",
                "}"]
    return out + [""]


def convert(lines, output_format="bin"):
    """The FASM source for NASM source lines."""
    out = []
    short_jumps = any(SHORT_JUMPS_ONLY.match(line) for line in lines)
    used = set()
    keeping = []                        # one entry per open %ifidn: is its current branch kept?
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\n")
        m = FORMAT_TEST.match(line)
        if m:
            keeping.append(m.group(1).lower() == output_format)
            continue
        code, comment = split_comment(line)
        word = code.strip().lower()
        if word == "%else" and keeping:
            keeping[-1] = not keeping[-1]
            continue
        if word == "%endif" and keeping:
            keeping.pop()
            continue
        if not all(keeping):
            continue
        if code.strip().lower().startswith("cpu"):
            out.append(code.replace(code.strip(), "; " + code.strip() + ": FASM has no CPU level") + comment)
            continue
        out.append((convert_code(code, number) + comment).rstrip())
        words = re.sub(r"^\s*[\w.]+:", "", code).split()
        if words and words[0].lower() in SHORT_OPCODE:
            used.add(words[0].lower())
    if keeping:
        raise ConvertError("an %ifidn without %endif")
    if short_jumps and used:
        out = jump_macros(used) + out
    return "\n".join(out) + "\n"


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    output_format = "bin"
    if "--format" in argv:
        output_format = argv[argv.index("--format") + 1]
        args.remove(output_format)
    if len(args) != 2:
        print(__doc__)
        return 2
    source, target = args
    header = ("; FASM version of %s, made by nasm2fasm.py from the NASM source.\n"
              "; Assemble it with `fasm %s`; the binary is the NASM build's, byte for byte.\n"
              % (source.replace("\\", "/").split("/")[-1], target.replace("\\", "/").split("/")[-1]))
    try:
        with open(source, encoding="latin-1") as f:
            text = convert(f.readlines(), output_format)
    except ConvertError as e:
        print("%s: %s" % (source, e), file=sys.stderr)
        return 1
    with open(target, "w", encoding="latin-1") as f:
        f.write(header + text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
