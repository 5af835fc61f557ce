; INPLACE -- real-mode test client for unpacking in place: loads the archive
; file ARCNAME (one section) into memory so that it ends GAP bytes past the end
; of a LEN-byte output buffer, unpacks section 0 over it with vx_unpack16 and
; writes the output to OUTNAME. Assembled with the tool's include file and
; vtx's margins file pre-included (-P), and -DLEN=..., -DGAP=...,
; -DARCNAME='"..."', -DOUTNAME='"..."'. Exit code 0; 1 when a DOS call fails,
; 2 when the unpacker refuses (then nothing is written).
        cpu     8086
        org     100h

LEN_GAP equ     LEN + GAP               ; the archive ends this far past the output's start

start:  mov     ax, cs                  ; output at CS + 128 KiB, paragraph-aligned: an
        add     ax, 2000h               ; archive longer than LEN + GAP starts below it
        mov     [outseg], ax

        mov     ax, 3D00h
        mov     dx, arcname
        int     21h
        jc      fail
        mov     [handle], ax
        mov     bx, ax
        mov     ax, 4202h               ; the archive's length: seek to its end
        xor     cx, cx
        xor     dx, dx
        int     21h
        jc      fail
        mov     [arclen], ax
        mov     [arclen+2], dx

        ; load address = output * 16 + LEN + GAP - length, as a far pointer
        mov     cx, ax
        mov     bx, dx
        mov     ax, [outseg]
        xor     dx, dx
        mov     si, 4
.lin:   shl     ax, 1
        rcl     dx, 1
        dec     si
        jnz     .lin
        add     ax, LEN_GAP & 0FFFFh
        adc     dx, LEN_GAP >> 16
        sub     ax, cx
        sbb     dx, bx
        mov     [loadoff], ax
        and     word [loadoff], 15
        mov     si, 4
.seg:   shr     dx, 1
        rcr     ax, 1
        dec     si
        jnz     .seg
        mov     [loadseg], ax

        mov     bx, [handle]
        mov     ax, 4200h
        xor     cx, cx
        xor     dx, dx
        int     21h
        jc      fail
        mov     bp, [loadseg]
        mov     dx, [loadoff]
        call    read_file
        jc      fail

        mov     es, [outseg]
        xor     di, di
        mov     bx, work
        xor     ax, ax
        push    ds
        lds     si, [loadptr]
        call    vx_unpack16
        pop     ds
        jc      refused
        mov     cx, ax
        mov     dx, outname
        call    write_out
        jc      fail
        mov     ax, 4C00h
        int     21h
refused:
        mov     ax, 4C02h
        int     21h
fail:   mov     ax, 4C01h
        int     21h

%include "unpack16.asm"
%include "dosio.inc"

arcname db      ARCNAME, 0
outname db      OUTNAME, 0

        section .bss
handle  resw    1
arclen  resw    2
outseg  resw    1
loadptr:
loadoff resw    1
loadseg resw    1
work    resb    VX_UNPACK16_WORK
