#!/usr/bin/env python3
"""Holds depack/fasm/nasm2fasm.py to NASM: each fixture below, assembled by
NASM and, converted, by FASM, must give the same bytes, and what the
converter cannot convert it must refuse. The fixtures cover what the
unpackers use and what a new variant is likely to: conditional jumps at the
edge of their reach under `cpu 8086` (and near ones under `cpu 386`), local
labels, `equ` inside expressions, output-format and build-option blocks
(%ifdef, with and without the name defined), sign-extended byte
immediates, segment overrides, tables and expression operators.

usage: nasm2fasm_test.py NASM FASM CONVERTER
"""
import os
import subprocess
import sys
import tempfile

SAME_BYTES = {
    "jumps at the edge of reach (8086)": """
        cpu 8086
        bits 16
start:  jz .f127
        times 127 nop
.f127:  jz .f128
        times 128 nop
.f128:  jc near_end
.b126:  times 126 nop
        jnc .b126
.b127:  times 127 nop
        jnc .b127
        jmp .b127
        jmp short near_end
        jae start
        jl start
        jg start
        jne start
near_end:
        ret
""",
    "near conditional jumps (386)": """
        cpu 386
        bits 32
start:  jz .far
        times 300 nop
.far:   jnz start
        ret
""",
    "local labels under two globals": """
        cpu 8086
        bits 16
first:  jmp .x
.x:     jb second.y
        ret
second: nop
.y:     times 200 db 90h
        jnz first.x
""",
    "equ inside expressions": """
        cpu 8086
        bits 16
A       equ 2 + 3
B       equ A * 2 + 1           ; 11 with a value, 9 with substituted text
        mov ax, A * 2
        mov bx, B
        mov cx, [bx+A]
        mov word [ss:bx+B], -1
""",
    "output-format blocks": """
%ifidn __OUTPUT_FORMAT__, elf32
        section .text
        global f
%endif
%ifidn __OUTPUT_FORMAT__, bin
        db 1
%else
        db 2
%endif
        bits 32
f:      ret
""",
    "build options, not defined": """
        bits 16
%ifdef OPTION
        db 1
%else
        db 2
%ifndef OTHER
        db 3
%endif
%endif
""",
    "build options, defined": ("""
        bits 16
%ifdef OPTION
        db 1
%ifndef OTHER
        db 2
%else
        db 3
%endif
%else
        db 4
%endif
%ifndef OPTION
        db 5
%endif
""", ["OPTION"]),
    "byte immediates and sizes": """
        cpu 8086
        bits 16
        and si, byte -2
        add ax, byte 5
        sub word [bx], byte 3
        mov [bx], byte 5
        cmp byte [si], 0E0h
        push word [di]
        pop word [si-4]
        mov al, [es:di-1]
        xchg cl, ch
        xchg ax, dx
        shr ax, cl
        rcr dl, 1
        lea ax, [bp+di+6]
        rep movsb
        rep stosw
        lodsb
""",
    "tables": """
        cpu 8086
        bits 16
        mov bx, table
        xlatb
        ret
        align 4
table:  db 0, 1, 2, 'ab', "cd", 0FFh
        dw table, 1234h, -1
        dd 12345678h
        times 5 db 7
        times 3 dw 0ABCDh
msg     db "done$"
""",
    "expression operators": """
        cpu 8086
        bits 16
BITS9   equ 9
        and ax, (1 << BITS9) - 1
        mov bx, 1 << 4 + 1
        mov cx, 0F000h >> 4 & 0FFh
        mov dx, ~5 + 1
        mov si, ~(3 + 4) * 2
        mov di, 6 & 3 ^ 1
        or ax, 0F0h | 3
        mov ax, 1 | 2 ^ 3
        mov al, '|'
flags:  dw 1 << 3, ~1 & 0FFh
mask    db 0F0h >> 4
""",
    "32-bit operands": """
        cpu 386
        bits 32
        movzx eax, word [esi+ecx*4+2]
        movzx ebp, word [ebp+ebx+4+2]
        lea ebp, [esi-4-28]
        and eax, -2
        push dword [edi]
        mov [esi-4], cx
        ret
""",
}

REFUSED = {
    "a macro": "%macro m 0\nnop\n%endmacro\n",
    "a define": "%define X 1\nmov ax, X\n",
    "a repeat block": "%rep 3\nnop\n%endrep\n",
    "an include": "%include \"x.asm\"\n",
    "a section": "section .text\nnop\n",
    "a global": "global f\nf: ret\n",
    "reserved space": "nop\nbuf resb 10\n",
    "an operator in a repeat count": "times 1 << 2 nop\n",
    "an operator beside a string": "db 'a' | 20h\n",
    "an unfinished format block": "%ifidn __OUTPUT_FORMAT__, bin\nnop\n",
    "an unfinished option block": "%ifdef OPTION\nnop\n",
}


def main(nasm, fasm, converter):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        def path(name):
            return os.path.join(folder, name)

        for n, (name, fixture) in enumerate(SAME_BYTES.items()):
            source, defined = fixture if isinstance(fixture, tuple) else (fixture, [])
            with open(path("n%d.asm" % n), "w") as f:
                f.write(source)
            subprocess.run([nasm, "-f", "bin"] + ["-D" + d for d in defined] +
                           ["-o", path("n%d.bin" % n), path("n%d.asm" % n)], check=True)
            subprocess.run([sys.executable, converter, path("n%d.asm" % n), path("f%d.asm" % n)] +
                           [a for d in defined for a in ("--define", d)], check=True)
            built = subprocess.run([fasm, path("f%d.asm" % n), path("f%d.bin" % n)], capture_output=True, text=True)
            if built.returncode != 0:
                failures.append("%s: fasm failed: %s" % (name, built.stdout + built.stderr))
                continue
            nasm_bytes = open(path("n%d.bin" % n), "rb").read()
            fasm_bytes = open(path("f%d.bin" % n), "rb").read()
            if nasm_bytes != fasm_bytes:
                at = next((i for i, (a, b) in enumerate(zip(nasm_bytes, fasm_bytes)) if a != b),
                          min(len(nasm_bytes), len(fasm_bytes)))
                failures.append("%s: bytes differ at offset %d (NASM %d bytes, FASM %d)"
                                % (name, at, len(nasm_bytes), len(fasm_bytes)))
        for n, (name, source) in enumerate(REFUSED.items()):
            with open(path("r%d.asm" % n), "w") as f:
                f.write(source)
            run = subprocess.run([sys.executable, converter, path("r%d.asm" % n), path("r%d.out" % n)],
                                 capture_output=True, text=True)
            if run.returncode == 0 or os.path.exists(path("r%d.out" % n)):
                failures.append("%s: converted instead of refused" % name)
            elif "line" not in run.stderr and "without" not in run.stderr:
                failures.append("%s: refused without saying where: %s" % (name, run.stderr))
    for failure in failures:
        print("FAIL " + failure)
    print("%d fixtures, %d refusals, %d failures" % (len(SAME_BYTES), len(REFUSED), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
