; UNPALL16F NAME.ARC -- real-mode test client for the fast unpacker: loads
; the archive file (it may be longer than 64 KiB) above the program, unpacks
; every section with the fast 16-bit unpacker (section 0 through
; vx_unpack16f, the others through vx_unpack16f_again) into a segment of its
; own and writes section i to the file Xiii.F16, X being the archive name's
; first letter. Stops at the first section the unpacker refuses, which after
; the last section is the next index. Exit code 0, or 1 when a DOS call fails.
        cpu     8086
        org     100h

start:  mov     si, 81h                 ; command tail: the archive's name
        mov     di, arcname
.blank: lodsb
        cmp     al, ' '
        je      .blank
.copy:  cmp     al, 13
        je      .named
        cmp     al, ' '
        je      .named
        stosb
        lodsb
        jmp     .copy
.named: mov     byte [di], 0
        mov     al, [arcname]
        mov     [outname], al

        mov     ax, cs                  ; archive at CS + 64 KiB, output 128 KiB above it
        add     ax, 1000h
        mov     [arcseg], ax
        add     ax, 2000h
        mov     [outseg], ax

        mov     ax, 3D00h
        mov     dx, arcname
        int     21h
        jc      fail
        mov     bx, ax
        mov     bp, [arcseg]
.read:  push    ds
        mov     ds, bp
        xor     dx, dx
        mov     cx, 8000h
        mov     ah, 3Fh
        int     21h
        pop     ds
        jc      fail
        add     bp, 800h
        cmp     ax, 8000h
        je      .read
        mov     ah, 3Eh
        int     21h

.section:
        mov     es, [outseg]
        xor     di, di
        mov     bx, work
        mov     ax, [index]
        push    ds
        mov     ds, [arcseg]
        xor     si, si
        test    ax, ax
        jnz     .again
        call    vx_unpack16f
        jmp     short .called
.again: call    vx_unpack16f_again
.called:
        pop     ds
        jc      done
        mov     [length], ax
        mov     ax, [index]             ; name: X + three digits
        mov     cl, 100
        div     cl
        add     al, '0'
        mov     [outname+1], al
        mov     al, ah
        aam
        add     ax, '00'
        mov     [outname+2], ah
        mov     [outname+3], al
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, outname
        int     21h
        jc      fail
        mov     bx, ax
        mov     cx, [length]
        push    ds
        mov     ds, [outseg]
        xor     dx, dx
        mov     ah, 40h
        int     21h
        pop     ds
        jc      fail
        mov     ah, 3Eh
        int     21h
        inc     word [index]
        jmp     .section
done:   mov     ax, 4C00h
        int     21h
fail:   mov     ax, 4C01h
        int     21h

%include "unpack16f.asm"

outname db      "X000.F16", 0
index   dw      0

        section .bss
arcname resb    128
arcseg  resw    1
outseg  resw    1
length  resw    1
work    resb    VX_UNPACK16F_WORK
