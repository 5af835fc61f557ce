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
; Size:        574 bytes of code, no data.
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
; Work area:   VX_UNPACK32_WORK (1316) bytes. Nothing outside the output and
;              the work area is written; DS, ES and SS must all address the
;              flat space (as they do in any flat model).
;
; How it works: the frequency table at the archive's start is read into a
; merge list of slots (node in the low word, weight in the high word), and the
; code tree is rebuilt with the writer's exact merge steps, tie-breaks
; included. Each merge frees the slot at the list's head, and the new inner
; node's two children go there, so the tree needs no room of its own. Weights
; are 16-bit and a merged weight stops at 65535: all weights together add up
; to at most 81855, so an entry that reaches 65535 outweighs all others
; together and no comparison changes. A node reference is a leaf's
; 2 * symbol + 1 (odd), or the offset of an inner node's children in the list
; (even). Bits are taken from bit 0 of each byte up, through a one-byte buffer
; in DL that carries a marker bit above the unread bits, so a byte is fetched
; only when its first bit is needed.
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

VX32_ROOT       equ     0               ; root node reference
VX32_START      equ     4               ; address of the section's first output byte
VX32_END        equ     8               ; address just past its last byte
VX32_WIDTH      equ     12              ; bits of the next copy's source field
VX32_MASK       equ     16              ; -2^width: made - 3 & mask <> 0 widens the field
VX32_COUNT      equ     20              ; symbols present
VX32_DIR        equ     24              ; the directory's offset from the archive's start
VX32_LIST       equ     28              ; 321 slots of 4 bytes: merge list, then tree,
                                        ; and one more that marks the list's end
VX_UNPACK32_WORK equ    VX32_LIST + 322 * 4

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

        ; Frequency table: plain bytes 00..DF are one weight each, a byte
        ; E0+n-1 and a value byte are n equal weights. Each present symbol
        ; becomes a leaf slot, in symbol order.
        mov     ebp, esi                ; EBP = the archive's first byte
        lea     edi, [ebx+VX32_LIST]
        xor     edx, edx                ; EDX = next symbol
.item:  xor     eax, eax
        lodsb
        mov     ecx, 1
        cmp     al, 0E0h
        jb      .weights
        and     al, 1Fh
        lea     ecx, [eax+1]
        lodsb
.weights:
        add     edx, ecx
        cmp     edx, 321
        ja      .bad                    ; a repeat past the last symbol
        test    al, al
        jz      .next                   ; absent symbols take no slot
        sub     edx, ecx
        shl     eax, 16
.leaf:  mov     ax, dx
        add     ax, ax
        inc     ax
        stosd
        inc     edx
        loop    .leaf
.next:  cmp     edx, 321
        jb      .item
        xor     eax, eax                ; end marker: weight 0, lighter than any entry
        stosd
        lea     eax, [ebx+VX32_LIST+4]
        sub     edi, eax
        shr     edi, 2
        mov     [ebx+VX32_COUNT], edi

        ; The directory follows the table, the pad byte and the header word:
        ; at the table's length + 3, rounded down to even.
        mov     eax, esi
        sub     eax, ebp
        add     eax, 3
        and     eax, -2
        mov     [ebx+VX32_DIR], eax

        ; Rebuild the tree in the work area. Every section shares it, so
        ; vx_unpack32_again can skip all this.
        lea     esi, [ebx+VX32_LIST]    ; ESI = head slot
        mov     edx, [ebx+VX32_COUNT]   ; EDX = entries from the head
.merge: cmp     edx, 1
        jbe     .built
        call    .lightest               ; EDI = A
        push    dword [edi]
        mov     eax, [esi]              ; the head entry moves into A's slot
        mov     [edi], eax
        add     esi, 4
        dec     edx
        call    .lightest               ; EDI = B, EAX = its weight
        pop     ecx                     ; A's slot
        mov     ebp, ecx
        shr     ebp, 16
        add     eax, ebp
        cmp     eax, 0FFFFh
        jbe     .sum
        mov     eax, 0FFFFh             ; A + B, stopping at 65535
.sum:   mov     [esi-4], cx             ; the freed head slot: left child A ...
        mov     bp, [edi]
        mov     [esi-2], bp             ; ... right child B
        shl     eax, 16
        lea     ebp, [esi-4-VX32_LIST]
        sub     ebp, ebx
        mov     ax, bp
        mov     [edi], eax              ; and the merged node takes B's slot
        jmp     .merge
.built: movzx   eax, word [esi]         ; (no symbol at all: the end marker; never walked)
        mov     [ebx+VX32_ROOT], eax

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

; First slot of least weight from ESI up to the end marker; the one nearest
; the head wins a tie. -> EDI = slot, EAX = weight. Clobbers EBP. Unrolled:
; the marker's weight 0 stops the scan, so no count is kept.
.lightest:
        mov     edi, esi
        movzx   eax, word [esi+2]
        mov     ebp, esi
.scan:  cmp     [ebp+6], ax
        jb      .lighter1
        cmp     [ebp+10], ax
        jb      .lighter2
        cmp     [ebp+14], ax
        jb      .lighter3
        cmp     [ebp+18], ax
        jb      .lighter4
        add     ebp, 16
        jmp     .scan
.lighter4:
        add     ebp, 4
.lighter3:
        add     ebp, 4
.lighter2:
        add     ebp, 4
.lighter1:
        add     ebp, 4
        mov     ax, [ebp+2]
        test    ax, ax
        jz      .lightest_done          ; the end marker
        mov     edi, ebp
        jmp     .scan
.lightest_done:
        mov     ax, [edi+2]
        ret
