; UNPALL16 NAME.ARC [COUNT] -- real-mode test client of a 16-bit unpacker
; (unpall.inc says how it loads the archive and names the files). Assembled
; as it is, it unpacks with vx_unpack16 (section 0 through vx_unpack16, the
; others through vx_unpack16_again) and writes Xiii.R16; with -DFAST the same
; with vx_unpack16f and vx_unpack16f_again, writing Xiii.F16; with -DSMALL
; it unpacks sections 0 to COUNT - 1 with vx_unpack16s, which checks nothing
; and so is told how many there are, and writes Xiii.S16.
        cpu     8086
        org     100h

%ifdef FAST
  %define EXT "F16"
  %define ROUTINE "unpack16f.asm"
  %define FIRST vx_unpack16f
  %define AGAIN vx_unpack16f_again
  %define WORK VX_UNPACK16F_WORK
%elifdef SMALL
  %define EXT "S16"
  %define ROUTINE "unpack16s.asm"
  %define FIRST vx_unpack16s
  %define WORK VX_UNPACK16S_WORK
%else
  %define EXT "R16"
  %define ROUTINE "unpack16.asm"
  %define FIRST vx_unpack16
  %define AGAIN vx_unpack16_again
  %define WORK VX_UNPACK16_WORK
%endif

%include "unpall.inc"

%ifdef SMALL
init:   cmp     al, ' '                 ; the section count, in decimal
        jne     .digit
        lodsb
        jmp     init
.digit: sub     al, '0'
        jb      .ret
        cmp     al, 9
        ja      .ret
        cbw
        xchg    ax, [count]
        mov     cx, 10
        mul     cx
        add     [count], ax
        lodsb
        jmp     .digit
.ret:   ret

count   dw      0

unpack_section:
        cmp     ax, [count]             ; past the last: refused
        cmc
        jc      .ret
%else
init:   ret

unpack_section:
%endif
        mov     es, [outseg]
        xor     di, di
        mov     bx, work
        push    ds
        mov     ds, [arcseg]
        xor     si, si
%ifdef AGAIN
        test    ax, ax
        jnz     .again
        call    FIRST
        jmp     short .called
.again: call    AGAIN
.called:
%else
        call    FIRST                   ; CF = 0
%endif
        pop     ds
.ret:   ret

%include ROUTINE

        section .bss
work    resb    WORK
