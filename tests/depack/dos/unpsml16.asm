; UNPSML16 NAME.ARC COUNT -- real-mode test client of the small unpacker:
; loads the archive file (it may be longer than 64 KiB) above the program,
; unpacks sections 0 to COUNT - 1 with vx_unpack16s (which checks nothing, so
; it is told how many there are) into a segment of its own and writes
; section i to the file Xiii.S16, X being the archive name's first letter.
; Exit code 0, or 1 when a DOS call fails.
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
.count: cmp     al, ' '                 ; then the section count, in decimal
        jne     .digits
        lodsb
        jmp     .count
.digits:
        sub     al, '0'
        jb      .counted
        cmp     al, 9
        ja      .counted
        cbw
        xchg    ax, [count]
        mov     cx, 10
        mul     cx
        add     [count], ax
        lodsb
        jmp     .digits
.counted:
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
        mov     ax, [index]
        cmp     ax, [count]
        jae     done
        mov     es, [outseg]
        xor     di, di
        mov     bx, work
        push    ds
        mov     ds, [arcseg]
        xor     si, si
        call    vx_unpack16s
        pop     ds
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

%include "unpack16s.asm"

outname db      "X000.S16", 0
index   dw      0
count   dw      0

        section .bss
arcname resb    128
arcseg  resw    1
outseg  resw    1
length  resw    1
work    resb    VX_UNPACK16S_WORK
