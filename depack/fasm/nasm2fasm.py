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
- `%ifdef NAME` / `%ifndef NAME` ... `%else` ... `%endif` (a build option) is
  decided likewise: NAME is defined when given as `--define NAME`, as NASM's
  `-DNAME` defines it.
- `byte` before an immediate goes (FASM picks the short form by itself, and
  takes the size from the memory operand); `incbin` becomes `file`; the
  operators `<<`, `>>`, `|`, `^`, `&` and `~` become FASM's `shl`, `shr`,
  `or`, `xor`, `and` and `not`, in an operand parsed with NASM's precedence
  and written with every operation in parentheses (FASM ranks them
  differently).
- for `cpu 8086` (or 186, 286) sources, one macro per conditional jump used
  does what NASM does with a jump out of short reach.
- Labels, local `.labels`, instructions, memory operands with segment
  overrides, `short`, `word`/`dword` on memory operands, `db`/`dw`/`dd`,
  `times`, `align`, `org` and comments pass through unchanged: the two
  syntaxes agree on them.

Not converted (an error): macros, `%define`, `%assign`, `%rep`, other `%if`
forms, `%include`, `section`, `global`/`extern` outside an output-format
block, and `resb`/`resw`/`resd` (FASM would leave trailing reserved space out
of a flat binary).

usage: nasm2fasm.py SOURCE.asm OUTPUT.asm [--format bin] [--define NAME]...
"""
import re
import sys


class ConvertError(Exception):
    pass


FORMAT_TEST = re.compile(r"^\s*%ifidn\s+__OUTPUT_FORMAT__\s*,\s*(\w+)\s*(;.*)?$", re.I)
OPTION_TEST = re.compile(r"^\s*%if(n?)def\s+(\w+)\s*(;.*)?$", re.I)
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
        return "%s%s%s=  %s%s" % (indent, name, gap1, gap2, convert_operand(value, number))
    if head in ("resb", "resw", "resd") or (len(words) > 1 and words[1].lower() in ("resb", "resw", "resd")):
        raise ConvertError("line %d: cannot convert `%s` (FASM leaves reserved space out of a flat binary)"
                           % (number, stripped))
    if BYTE_IMMEDIATE.search(code):
        code = BYTE_IMMEDIATE.sub(r",\1", code)
        # `mov [bx], byte 5`: the size moves to the memory operand.
        code = re.sub(r"^(\s*(?:[\w.]+:\s*)?[a-z]+\s+)\[", r"\1byte [", code, flags=re.I)
    code = convert_operators(code, number)
    return re.sub(r"\bincbin\s+\"([^\"]*)\"", r"file '\1'", code, flags=re.I)


# NASM's bit and shift operators. FASM spells them as words and ranks them
# differently (its `shl` binds tighter than `+`, its `not` looser), so an
# operand that uses one is parsed with NASM's precedence and written out
# with every operation in parentheses.
BINARY = [{"|": "or"}, {"^": "xor"}, {"&": "and"}, {"<<": "shl", ">>": "shr"}, {"+": "+", "-": "-"},
          {"*": "*", "/": "/", "%": "mod"}]
TOKEN = re.compile(r"\s*(<<|>>|[-+*/%|^&~()]|[\w.$?@]+)")


class Expression:
    """A NASM expression read by precedence climbing, written for FASM."""

    def __init__(self, text, number):
        self.tokens, self.number, at = [], number, 0
        text = text.rstrip()
        while at < len(text):
            m = TOKEN.match(text, at)
            if not m:
                raise ConvertError("line %d: cannot read the expression `%s`" % (number, text))
            self.tokens.append(m.group(1))
            at = m.end()
        self.at = 0

    def fasm(self):
        out = self.binary(0)
        if self.at != len(self.tokens):
            raise ConvertError("line %d: cannot read the expression" % self.number)
        return out

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else None

    def binary(self, level):
        if level == len(BINARY):
            return self.unary()
        left = self.binary(level + 1)
        while self.peek() in BINARY[level]:
            op = BINARY[level][self.tokens[self.at]]
            self.at += 1
            left = "(%s %s %s)" % (left, op, self.binary(level + 1))
        return left

    def unary(self):
        token = self.peek()
        if token is None:
            raise ConvertError("line %d: an expression ends too early" % self.number)
        self.at += 1
        if token == "~":
            return "(not %s)" % self.unary()
        if token in "-+":
            return "(%s%s)" % (token, self.unary())
        if token == "(":
            inner = self.binary(0)
            if self.peek() != ")":
                raise ConvertError("line %d: unbalanced parentheses" % self.number)
            self.at += 1
            return inner
        return token


def split_operands(text):
    """Top-level comma-separated pieces, outside brackets, parentheses and strings."""
    pieces, depth, quote, start = [], 0, None, 0
    for i, c in enumerate(text):
        if quote:
            quote = None if c == quote else quote
        elif c in "'\"`":
            quote = c
        elif c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif c == "," and depth == 0:
            pieces.append(text[start:i])
            start = i + 1
    return pieces + [text[start:]]


def has_operator(text):
    """Whether a NASM bit or shift operator stands outside the strings."""
    return re.search(r"<<|>>|[|^&~]", re.sub(r"'[^']*'|\"[^\"]*\"|`[^`]*`", "", text)) is not None


def convert_operand(operand, number):
    """One operand (or an equ's value), its bit and shift operators for FASM."""
    if not has_operator(operand):
        return operand
    if re.search(r"['\"`]", operand):
        raise ConvertError("line %d: cannot convert an operator beside a string" % number)
    m = re.match(r"^(\s*(?:(?:byte|word|dword|short|near)\s+)?)(\[(?:\s*[cdefgs]s\s*:)?)?(.*?)(\])?(\s*)$",
                 operand, re.I)
    before, bracket, body, close, after = m.groups()
    return "%s%s%s%s%s" % (before, bracket or "", Expression(body, number).fasm(), close or "", after)


def convert_operators(code, number):
    """Operands that use NASM's bit or shift operators, rewritten for FASM."""
    if not has_operator(code):
        return code
    label = re.match(r"^\s*(?:[\w.]+:)?\s*", code).group(0)
    m = re.match(r"^((?:[\w.]+\s+(?=d[bwd]\b))?([\w.]+)\s+)(.*)$", code[len(label):], re.I)
    if not m or m.group(2).lower() == "times":
        raise ConvertError("line %d: cannot convert `%s`" % (number, code.strip()))
    head, _, operands = m.groups()
    return label + head + ",".join(convert_operand(o, number) for o in split_operands(operands))


# Conditional jumps and their opposites. Before the 386 they reach only
# -128..127 bytes; NASM, told `cpu 8086`, turns one that must reach further
# into the opposite jump over a near `jmp`. FASM knows no CPU level and would
# use the 386's near form, so the FASM source gets a macro per conditional
# jump that does what NASM does. SHORT_OPCODE gives each name the opcode of
# its short form; the opposite condition's opcode differs in bit 0.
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


def convert(lines, output_format="bin", defined=()):
    """The FASM source for NASM source lines, with the names in `defined`
    defined for %ifdef."""
    out = []
    short_jumps = any(SHORT_JUMPS_ONLY.match(line) for line in lines)
    used = set()
    keeping = []                        # one entry per open %ifidn or %ifdef: is its current branch kept?
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\n")
        m = FORMAT_TEST.match(line)
        if m:
            keeping.append(m.group(1).lower() == output_format)
            continue
        m = OPTION_TEST.match(line)
        if m:
            keeping.append((m.group(2) in defined) != (m.group(1).lower() == "n"))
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
        if re.match(r"^\s*cpu\s", code, re.I):
            out.append(code.replace(code.strip(), "; " + code.strip() + ": FASM has no CPU level") + comment)
            continue
        out.append((convert_code(code, number) + comment).rstrip())
        words = re.sub(r"^\s*[\w.]+:", "", code).split()
        if words and words[0].lower() in SHORT_OPCODE:
            used.add(words[0].lower())
    if keeping:
        raise ConvertError("an %ifidn or %ifdef without %endif")
    if short_jumps and used:
        out = jump_macros(used) + out
    return "\n".join(out) + "\n"


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    output_format = "bin"
    defined = set()
    for option, value in zip(argv, argv[1:]):
        if option in ("--format", "--define"):
            args.remove(value)
            if option == "--format":
                output_format = value
            else:
                defined.add(value)
    if len(args) != 2:
        print(__doc__)
        return 2
    source, target = args
    header = ("; FASM version of %s, made by nasm2fasm.py from the NASM source.\n"
              "; Assemble it with `fasm %s`; the binary is the NASM build's, byte for byte.\n"
              % (source.replace("\\", "/").split("/")[-1], target.replace("\\", "/").split("/")[-1]))
    try:
        with open(source, encoding="latin-1") as f:
            text = convert(f.readlines(), output_format, defined)
    except ConvertError as e:
        print("%s: %s" % (source, e), file=sys.stderr)
        return 1
    with open(target, "w", encoding="latin-1") as f:
        f.write(header + text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
