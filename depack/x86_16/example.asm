; Licence: zlib (see LICENSE); use it in any program, no credit required.
; A complete minimal program that uses the 16-bit unpacker: a .COM file that
; carries an archive made with
;     vortanix -oDATA.ARC -iDATA.INC title.bin font.dat
; unpacks the file TITLE.BIN from it and writes it to standard output.
; Build: nasm -f bin -o EXAMPLE.COM example.asm
; (with DATA.INC, DATA.ARC and unpack16.asm in the current folder, or -I).

        cpu     8086
        org     100h

%include "DATA.INC"             ; TITLE.BIN EQU 0, TITLE.BIN_LEN EQU 1147, ...

start:  mov     si, archive     ; DS:SI -> archive (in a .COM, CS = DS = ES = SS)
        mov     di, title       ; ES:DI -> room for the file
        mov     ax, TITLE.BIN   ; which section: from the include file
        mov     bx, work        ; SS:BX -> work area
        call    vx_unpack16
        jc      damaged
        mov     cx, ax          ; the length, TITLE.BIN_LEN
        mov     dx, title
        mov     bx, 1           ; standard output
        mov     ah, 40h
        int     21h
        mov     ax, 4C00h
        int     21h
damaged:
        mov     dx, message
        mov     ah, 9
        int     21h
        mov     ax, 4C01h
        int     21h

%include "unpack16.asm"

message db      "The archive is damaged.$"
archive incbin  "DATA.ARC"

        section .bss
work    resb    VX_UNPACK16_WORK
title   resb    TITLE.BIN_LEN
