; =============================================================================
; unpack32.asm -- unpacks one section of a VORTANIX archive. 386+, 32-bit
; flat protected mode (DOS extenders, DPMI clients). NASM syntax.
; Licence: zlib (see LICENSE); link it into any program, no credit required.
; Position-independent, no data. One source, three builds:
;     nasm -f bin   unpack32.asm   flat binary (incbin it): vx_unpack32 at
;                                  offset 0, vx_unpack32_again at offset 4
;     nasm -f elf32 unpack32.asm   object with the global symbols vx_unpack32
;                                  and vx_unpack32_again
;     nasm -f coff  unpack32.asm   DJGPP object (_vx_unpack32, _vx_unpack32_again)
;     nasm -f obj   unpack32.asm   OMF object for 32-bit DOS linkers (WLINK,
;                                  TLINK32): the same names in segment _TEXT,
;                                  public, class CODE, use32; no fixups
;
; Size:        867 bytes of code, no data.
; C prototype (cdecl):
;     long vx_unpack32(const void *archive, unsigned index, void *out, void *work);
;     long vx_unpack32_again(const void *archive, unsigned index, void *out, void *work);
; vx_unpack32_again unpacks another section of the same archive with the same
; work area, untouched since a call that returned 0 or more: it skips the
; frequency table and the code tree, which are the same for every section and
; cost the most on a short section.
; Calling sequence from assembler:
;     push  work_area             ; VX_UNPACK32_WORK bytes, any alignment
;     push  output                ; output buffer
;     push  SECTION               ; section index, from 0
;     push  archive               ; first byte of the archive
;     call  vx_unpack32           ; (offset 0 of the flat binary)
;     add   esp, 16
;     jc    error
;     ; EAX = section length in bytes
; In:          the four arguments on the stack, as above. DF may be either.
; Out:         CF = 0: EAX = number of bytes written to the output (0..65535).
;              CF = 1: EAX = -1; the archive is damaged (a table or token that
;                  the writer never makes) or the section does not exist. The
;                  output may hold part of the section.
; Preserved:   EBX, ESI, EDI, EBP, ESP, segment registers (cdecl).
; Clobbered:   EAX, ECX, EDX, flags (DF = 0 on return).
; Stack:       at most 32 bytes below the arguments, the return address included.
; In place:    the table and the directory entry are read before the first
;              output byte is written, then the stream strictly in order, a
;              byte when its first bit is needed (read-ahead: 0 bytes). So
;              the archive may lie over the output, its section's stream
;              ending `vtx margins` bytes past the output's end (README).
; Work area:   VX_UNPACK32_WORK (3948) bytes. Nothing outside the output and
;              the work area is written; DS, ES and SS must all address the
;              flat space (as they do in any flat model).
;
; How it works: the frequency table at the archive's start is read into a
; merge list of slots, and the code tree is rebuilt with the writer's exact
; merge steps, tie-breaks included: the first two entries of least weight
; from the head on are merged, the head entry moves into the first one's
; slot, the freed head slot takes the new node's two children (so the tree
; needs no room of its own) and the new node takes the second one's slot.
; The lightest entries are found without searching the list. The least
; weight never falls, and while a weight is the least its entries neither
; move nor gain members, so they are gathered once, as a bit map of their
; slots, and picked from it in slot order. They come from two queues sorted
; by weight: the leaves (counted by weight, then placed, in symbol order
; within a weight) and the merged nodes, made in order of weight. Weights
; are 16-bit and a merged weight stops at 65534: all weights together add
; up to at most 81855, so an entry that reaches it outweighs all others
; together and no comparison changes. A node reference is a leaf's
; 2 * symbol + 1 (odd), or the offset of an inner node's children in the
; list (even). Bits are taken from bit 0 of each byte up, through a
; one-byte buffer in DL that carries a marker bit above the unread bits, so
; a byte is fetched only when its first bit is needed.
; =============================================================================

        cpu     386
        bits    32

%ifidn __OUTPUT_FORMAT__, elf32
        section .note.GNU-stack noalloc noexec nowrite progbits
        section .text
        global  vx_unpack32, vx_unpack32_again
%endif
%ifidn __OUTPUT_FORMAT__, coff                  ; DJGPP: C names take a leading underscore
        section .text
        global  _vx_unpack32, _vx_unpack32_again
%endif
%ifidn __OUTPUT_FORMAT__, obj                   ; OMF: cdecl names take a leading underscore too
        segment _TEXT public class=CODE use32 align=16
        global  _vx_unpack32, _vx_unpack32_again
%endif

%define VXP VX32_                       ;; the prefix of the names in the shared parts
%include "work32.inc"
VX_UNPACK32_WORK equ    VX32_MAP + VX32_MAP_SIZE

; Argument offsets from ESP after the four saved registers.
ARG_ARCHIVE     equ     20
ARG_INDEX       equ     24
ARG_OUT         equ     28
ARG_WORK        equ     32

%ifidn __OUTPUT_FORMAT__, coff
_vx_unpack32:
%endif
%ifidn __OUTPUT_FORMAT__, obj
_vx_unpack32:
%endif
vx_unpack32:                            ; offset 0
        xor     ecx, ecx
        jmp     short vx32_unpack
%ifidn __OUTPUT_FORMAT__, coff
_vx_unpack32_again:
%endif
%ifidn __OUTPUT_FORMAT__, obj
_vx_unpack32_again:
%endif
vx_unpack32_again:                      ; offset 4
        mov     cl, 1
vx32_unpack:
        push    ebp
        push    ebx
        push    esi
        push    edi
        cld
        mov     esi, [esp+ARG_ARCHIVE]
        mov     ebx, [esp+ARG_WORK]
        mov     edi, [esp+ARG_OUT]
        mov     [ebx+VX32_START], edi
        test    cl, cl
        jnz     .directory              ; the tree is in the work area already

%include "tree32.inc"

.directory:
        mov     esi, [esp+ARG_ARCHIVE]
        add     esi, [ebx+VX32_DIR]
        movzx   eax, word [esi]         ; entry 0's offset is 4 * the section count
        xchg    al, ah
        shr     eax, 2
        mov     ecx, [esp+ARG_INDEX]
        cmp     ecx, eax
        jae     .bad
        movzx   eax, word [esi+ecx*4]   ; stream offset from the directory, big-endian
        movzx   edx, word [esi+ecx*4+2] ; section length, big-endian
        xchg    al, ah
        xchg    dl, dh
        add     esi, eax                ; ESI -> the stream

        mov     edi, [ebx+VX32_START]
        lea     eax, [edi+edx]
        mov     [ebx+VX32_END], eax
        test    edx, edx
        jz      .done
        cmp     dword [ebx+VX32_COUNT], 0
        je      .bad                    ; bytes to make but no code
        mov     dword [ebx+VX32_WIDTH], 4
        mov     dword [ebx+VX32_MASK], -16
        mov     dl, 1                   ; bit buffer: only the marker, so the first bit loads a byte

        ; Tokens until the section's end: the code walks the tree from the
        ; root, 0 = left, 1 = right.
.token: cmp     edi, [ebx+VX32_END]
        jae     .done
        mov     ebp, [ebx+VX32_ROOT]
        test    ebp, 1
        jnz     .symbol                 ; a one-leaf tree: codes of no bits
.walk:  shr     dl, 1
        jnz     .step
        call    .load
.step:  jc      .right
        movzx   ebp, word [ebx+ebp+VX32_LIST]
        test    ebp, 1
        jz      .walk
        jmp     .symbol
.right: movzx   ebp, word [ebp+ebx+VX32_LIST+2]
        test    ebp, 1
        jz      .walk
.symbol:
        shr     ebp, 1
        mov     eax, ebp
        test    ah, ah
        jnz     .long
        stosb                           ; 0..255: a literal
        jmp     .token

.done:  mov     eax, edi
        sub     eax, [ebx+VX32_START]
        clc
        jmp     .exit
.bad:   or      eax, -1
        stc
.exit:  pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret

.long:  cmp     eax, 256
        jne     .copy
        ; 256: a run of the previous byte, 2..33 times (5-bit field + 2)
        cmp     edi, [ebx+VX32_START]
        je      .bad                    ; nothing to repeat yet
        mov     ecx, 5
        call    .field
        add     eax, 2
        mov     ecx, [ebx+VX32_END]
        sub     ecx, edi
        cmp     ecx, eax
        jb      .bad                    ; it would pass the section's end
        xchg    ecx, eax
        mov     al, [edi-1]
        rep     stosb
        jmp     .token

        ; 257..320: a copy of symbol - 254 bytes from an absolute position of
        ; the section. The position's width grows with the bytes made: the
        ; smallest of at least 4 bits that holds made - 3.
.copy:  sub     eax, 254
        mov     ebp, eax                ; EBP = length
        mov     eax, edi
        sub     eax, [ebx+VX32_START]
        sub     eax, 3
        jb      .bad                    ; fewer bytes made than any copy needs
.widen: test    eax, [ebx+VX32_MASK]
        jz      .source
        shl     dword [ebx+VX32_MASK], 1
        inc     dword [ebx+VX32_WIDTH]
        jmp     .widen
.source:
        mov     ecx, [ebx+VX32_WIDTH]
        call    .field                  ; EAX = source position
        mov     ecx, edi
        sub     ecx, [ebx+VX32_START]
        sub     ecx, eax
        jb      .bad                    ; the source must lie in bytes made
        cmp     ecx, ebp
        jb      .bad
        mov     ecx, [ebx+VX32_END]
        sub     ecx, edi
        cmp     ecx, ebp
        jb      .bad                    ; it would pass the section's end
        mov     ecx, ebp
        add     eax, [ebx+VX32_START]
        push    esi
        mov     esi, eax
        rep     movsb
        pop     esi
        jmp     .token

; ECX-bit field, most significant bit first -> EAX. Clobbers ECX.
.field: xor     eax, eax
.fbit:  shr     dl, 1
        jnz     .fhave
        call    .load
.fhave: adc     eax, eax
        loop    .fbit
        ret

; Next stream byte into DL with the marker bit; CF = its bit 0.
.load:  mov     dl, [esi]
        inc     esi
        stc
        rcr     dl, 1
        ret

%include "tree32_subs.inc"
