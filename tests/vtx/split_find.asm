; FIND -- a DOS program that finds one file of a split set through the set's
; include file: it builds the archive's name SET<n>.VTX from the file's
; archive number, loads that archive whole, unpacks the file's section with
; vx_unpack16 and writes the file's bytes (its offset and length in the
; section, from the include file) to OUTNAME.
; Assembled with the set's include file pre-included (-P) and -DARC=, -DSEC=,
; -DOFS=, -DLEN= naming the file's equates, -DOUTNAME='"..."'.
; Exit code 0; 1 when a DOS call fails, 2 when the unpacker refuses.
        cpu     8086
        org     100h

start:  mov     ax, cs                  ; the archive 64 KiB past the program,
        add     ax, 1000h               ; the output 128 KiB past the archive
        mov     [arcseg], ax
        add     ax, 2000h
        mov     [outseg], ax

        mov     ax, ARC                 ; "SET" + the archive's number + ".VTX"
        mov     di, number
        call    put_decimal
        mov     si, extension
.copy:  lodsb
        stosb
        or      al, al
        jnz     .copy

        mov     ax, 3D00h
        mov     dx, arcname
        int     21h
        jc      fail
        mov     bx, ax
        mov     bp, [arcseg]
        xor     dx, dx
        call    read_file
        jc      fail

        mov     es, [outseg]
        xor     di, di
        mov     bx, work
        mov     ax, SEC
        push    ds
        mov     ds, [arcseg]
        xor     si, si
        call    vx_unpack16
        pop     ds
        jc      refused

        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, outname
        int     21h
        jc      fail
        mov     bx, ax
        push    ds
        mov     ds, [outseg]
        mov     dx, OFS
        mov     cx, LEN
        mov     ah, 40h
        int     21h
        pop     ds
        jc      fail
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
refused:
        mov     ax, 4C02h
        int     21h
fail:   mov     ax, 4C01h
        int     21h

; Writes AX in decimal at DI, advancing DI.
put_decimal:
        mov     bx, 10
        xor     cx, cx
.div:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .div
.put:   pop     ax
        add     al, '0'
        stosb
        loop    .put
        ret

%include "unpack16.asm"
%include "dosio.inc"

arcname db      "SET"
number  db      "00000.VTX", 0
extension db    ".VTX", 0
outname db      OUTNAME, 0

        section .bss
arcseg  resw    1
outseg  resw    1
work    resb    VX_UNPACK16_WORK
