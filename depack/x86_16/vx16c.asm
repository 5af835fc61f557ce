; =============================================================================
; Licence: zlib (see LICENSE); link it into any program, no credit required.
; vx16c.asm -- C entries of the 16-bit unpacker for 16-bit DOS C compilers
; (Turbo C, Borland C, Microsoft C, Watcom C): cdecl, near and far calls, for
; the small, compact, medium and large models. NASM syntax; it includes
; unpack16.asm. Two builds:
;     nasm -f obj -o vx16.obj vx16c.asm   OMF object for TLINK, LINK and WLINK:
;                                         segment _TEXT (public, class CODE,
;                                         16-bit), no fixups
;     nasm -f bin -o vx16c.bin vx16c.asm  flat binary (incbin it)
;
; Size:        1555 bytes of code, no data (unpack16.asm included).
; C prototypes (vx16.h; every pointer is far, whatever the model):
;     long far cdecl vx_unpack16_far(const void far *archive, unsigned index,
;                                    void far *out, void far *work);
;     long near cdecl vx_unpack16_near(...)        the same, called near
;     vx_unpack16_again_far, vx_unpack16_again_near  the second entry: another
;                                    section with the tree already in work
; Entries, as offsets of the flat binary and public names of the object:
;     0   _vx_unpack16_far          4   _vx_unpack16_again_far
;     8   _vx_unpack16_near         12  _vx_unpack16_again_near
;     91  vx_unpack16, 95 vx_unpack16_again (the register entries of
;         unpack16.asm, near, for assembler code linked beside C)
; Use the far entries from medium, large and huge model code, and from any
; model when the object is not linked into the caller's code segment; the
; near entries from small and compact model code (_TEXT is their code
; segment too).
; In:          the four arguments on the stack, pushed right to left (work
;              first); the caller removes them. DF may be either.
; Out:         DX:AX = the number of bytes written (0..65535), or -1 when the
;              archive is damaged, the section does not exist, the output
;              would not fit its segment, or the work area is not in the
;              stack segment.
; Preserved:   SI, DI, BP, DS, ES, SS, SP.
; Clobbered:   AX, BX, CX, DX, flags (DF = 0 on return).
; Stack:       at most 34 bytes below the arguments, the far return address
;              included (32 for the near entries).
; Work area:   VX_UNPACK16_WORK (4755) bytes, which must lie in the stack
;              segment (its segment must equal SS): a local array always
;              does; a static one does where DS = SS, as in every model's
;              default data group. It is checked; a work area elsewhere is
;              refused with -1.
; Speed:       as unpack16.asm, plus at most 37 instructions per call: 37
;              through _vx_unpack16_near, 35 through _vx_unpack16_far, 35 and
;              34 through the second entries, near and far.
; =============================================================================

        cpu     8086
        bits    16

%ifidn __OUTPUT_FORMAT__, obj
        segment _TEXT public class=CODE use16 align=1
        global  _vx_unpack16_far, _vx_unpack16_again_far, _vx_unpack16_near, _vx_unpack16_again_near
        global  vx_unpack16, vx_unpack16_again
%endif

VX16C_AGAIN     equ     1               ; entry flags, kept on the stack
VX16C_NEAR      equ     2

_vx_unpack16_far:                       ; offset 0
        mov     al, 0
        jmp     short vx16c
_vx_unpack16_again_far:                 ; offset 4
        mov     al, VX16C_AGAIN
        jmp     short vx16c
_vx_unpack16_near:                      ; offset 8
        mov     al, VX16C_NEAR
        jmp     short vx16c
_vx_unpack16_again_near:                ; offset 12
        mov     al, VX16C_NEAR | VX16C_AGAIN

; After the saved BP, a far call leaves the arguments at BP+6: archive
; (offset, segment), index, output (offset, segment), work (offset, segment).
; A near call's return address is 2 bytes shorter.
vx16c:  cld                             ; also on the way out through .bad
        push    bp
        mov     bp, sp
        push    si
        push    di
        push    ds
        push    es
        push    ax
        mov     bx, bp
        test    al, VX16C_NEAR
        jz      .args
        dec     bx
        dec     bx
.args:  mov     ax, ss
        cmp     ax, [ss:bx+18]
        jne     .bad                    ; the routine reaches its work area through SS
        lds     si, [ss:bx+6]
        les     di, [ss:bx+12]
        mov     ax, [ss:bx+10]
        mov     bx, [ss:bx+16]
        test    byte [bp-10], VX16C_AGAIN
        jnz     .again
        call    vx_unpack16
        jmp     short .called
.again: call    vx_unpack16_again
.called:
        mov     dx, 0
        jnc     .done
.bad:   mov     ax, -1
        cwd
.done:  pop     cx
        pop     es
        pop     ds
        pop     di
        pop     si
        pop     bp
        test    cl, VX16C_NEAR
        jnz     .near
        retf
.near:  ret

%include "unpack16.asm"                 ; vx_unpack16 at offset 91
