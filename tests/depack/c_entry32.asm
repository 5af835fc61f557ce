; Puts the C unpacker's entry at offset 0 of its flat 32-bit build, so that
; the emulator calls it exactly as it calls the assembler routine.
        bits    32
        section .text
        extern  vx_unpack
        global  _start
_start: jmp     vx_unpack
        section .note.GNU-stack noalloc noexec nowrite progbits
