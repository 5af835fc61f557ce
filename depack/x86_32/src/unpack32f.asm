; =============================================================================
; unpack32f.asm -- unpacks one section of a VORTANIX archive, fast: codes of
; up to 10 bits are decoded by one table look-up. 386+, 32-bit flat
; protected mode (DOS extenders, DPMI clients). NASM syntax.
; Licence: zlib (see LICENSE); link it into any program, no credit required.
; Position-independent, no data. One source, four builds:
;     nasm -f bin   unpack32f.asm  flat binary (incbin it): vx_unpack32f at
;                                  offset 0, vx_unpack32f_again at offset 4
;     nasm -f elf32 unpack32f.asm  object with the global symbols vx_unpack32f
;                                  and vx_unpack32f_again
;     nasm -f coff  unpack32f.asm  DJGPP object (_vx_unpack32f, _vx_unpack32f_again)
;     nasm -f obj   unpack32f.asm  OMF object for 32-bit DOS linkers (WLINK,
;                                  TLINK32): the same names in segment _TEXT,
;                                  public, class CODE, use32; no fixups
;
; Size:        1262 bytes of code, no data.
; C prototype (cdecl), the same as vx_unpack32's:
;     long vx_unpack32f(const void *archive, unsigned index, void *out, void *work);
;     long vx_unpack32f_again(const void *archive, unsigned index, void *out, void *work);
; vx_unpack32f_again unpacks another section of the same archive with the
; same work area, untouched since a call that returned 0 or more: it skips
; the frequency table, the code tree and the decoding tables, which are the
; same for every section.
; Calling sequence from assembler:
;     push  work_area             ; VX_UNPACK32F_WORK bytes, any alignment
;     push  output                ; output buffer
;     push  SECTION               ; section index, from 0
;     push  archive               ; first byte of the archive
;     call  vx_unpack32f          ; (offset 0 of the flat binary)
;     add   esp, 16
;     jc    error
;     ; EAX = section length in bytes
; In:          the four arguments on the stack, as above. DF may be either.
; Out:         CF = 0: EAX = number of bytes written to the output (0..65535).
;              CF = 1: EAX = -1; the archive is damaged (a table or token that
;                  the writer never makes) or the section does not exist. The
;                  output may hold part of the section. The checks are
;                  vx_unpack32's.
; Preserved:   EBX, ESI, EDI, EBP, ESP, segment registers (cdecl).
; Clobbered:   EAX, ECX, EDX, flags (DF = 0 on return).
; Stack:       at most 32 bytes below the arguments, the return address included.
; Work area:   VX_UNPACK32F_WORK (5684) bytes. Nothing outside the output and
;              the work area is written; DS, ES and SS must all address the
;              flat space (as they do in any flat model).
; In place:    the frequency table and the directory entry are read before
;              the first output byte is written (the second entry reads only
;              the directory entry), then the section's stream in order, a
;              dword at a time: at most 4 bytes past the last byte whose bits
;              it uses (read-ahead: 4 bytes; 3 unless the code has a single
;              symbol and the stream no byte). It reads the byte holding its
;              next bit again for every code, so it needs that byte until all
;              its bits are used: for a margin to unpack in place, run
;              `vtx margins --read-ahead -1`, not 4.
; Speed:       by the 80386 cost model on realistic data (depack/README.md),
;              through the second entry: 31 clocks per output byte over all
;              kinds, 44 on machine code, the slowest kind (unpack32: 129
;              and 195); 9.0 and 13.0 instructions. The tree and the tables
;              take 55 000 to 260 000 clocks (267 000 with every symbol).
;
; How it works: the code tree is rebuilt as vx_unpack32 does (see there), and
; then a table of 1024 dwords is filled from it, a level of the tree at a
; time: entry i tells what the code in the next 10 bits i (first bit in bit
; 0) is -- a literal and its length, the run or copy symbol and its length,
; or for a code longer than 10 bits the tree node that its 11th bit starts
; from. The next 10 bits are the dword at ESI shifted right by the CL bits of
; its first byte already taken, so there is no bit buffer to refill. A
; copy's source field goes most significant bit first, the other way round
; from the stream: its bytes are turned round through a table of reversed
; bytes. A copy never overlaps its source, so it moves whole dwords.
; =============================================================================

        cpu     386
        bits    32

%ifidn __OUTPUT_FORMAT__, elf32
        section .note.GNU-stack noalloc noexec nowrite progbits
        section .text
        global  vx_unpack32f, vx_unpack32f_again
%endif
%ifidn __OUTPUT_FORMAT__, coff                  ; DJGPP: C names take a leading underscore
        section .text
        global  _vx_unpack32f, _vx_unpack32f_again
%endif
%ifidn __OUTPUT_FORMAT__, obj                   ; OMF: cdecl names take a leading underscore too
        segment _TEXT public class=CODE use32 align=16
        global  _vx_unpack32f, _vx_unpack32f_again
%endif

%define VXP VX32F_                      ;; the prefix of the names in the shared parts
%include "work32.inc"
VX32F_TABLE     equ     VX32F_LEAVES    ; once the tree is built: a dword per value of
                                        ; the next VX32F_BITS bits
VX32F_BITS      equ     10              ; bits that the table decodes at once
VX32F_REV       equ     VX32F_TABLE + (4 << VX32F_BITS) ; 256 bytes: each byte turned round
VX_UNPACK32F_WORK equ   VX32F_REV + 256

; Table entries: a literal is its code's length (0..10) in bits 8..15 and
; the byte in bits 0..7; symbol 256 + n is 10h + its length and n; the
; entry of a code longer than VX32F_BITS is 80h in bits 8..15 and the node
; after its first VX32F_BITS bits in bits 16..31.
VX32F_OTHER     equ     10h

; Argument offsets from ESP after the four saved registers.
VX32F_ARG_ARCHIVE equ     20
VX32F_ARG_INDEX equ     24
VX32F_ARG_OUT equ     28
VX32F_ARG_WORK equ     32

%ifidn __OUTPUT_FORMAT__, coff
_vx_unpack32f:
%endif
%ifidn __OUTPUT_FORMAT__, obj
_vx_unpack32f:
%endif
vx_unpack32f:                            ; offset 0
        xor     ecx, ecx
        jmp     short vx32f_unpack
%ifidn __OUTPUT_FORMAT__, coff
_vx_unpack32f_again:
%endif
%ifidn __OUTPUT_FORMAT__, obj
_vx_unpack32f_again:
%endif
vx_unpack32f_again:                      ; offset 4
        mov     cl, 1
vx32f_unpack:
        push    ebp
        push    ebx
        push    esi
        push    edi
        cld
        mov     esi, [esp+VX32F_ARG_ARCHIVE]
        mov     ebx, [esp+VX32F_ARG_WORK]
        mov     edi, [esp+VX32F_ARG_OUT]
        mov     [ebx+VX32F_START], edi
        test    cl, cl
        jnz     .directory              ; the tree is in the work area already

%include "tree32.inc"
        cmp     dword [ebx+VX32F_COUNT], 0
        je      .directory              ; no code: nothing to decode with

        ; The reversed bytes: rev(2i) = rev(i) / 2, rev(2i + 1) = that + 80h.
        lea     edi, [ebx+VX32F_REV]
        mov     word [edi], 8000h       ; rev(0), rev(1)
        mov     ecx, 1
.rev:   mov     al, [edi+ecx]
        shr     al, 1
        mov     [edi+ecx*2], al
        or      al, 80h
        mov     [edi+ecx*2+1], al
        inc     ecx
        cmp     ecx, 128
        jb      .rev

        ; The decoding table, a level of the tree at a time. T(d), its first
        ; 2^d entries, holds an entry for each code c of d bits (first bit in
        ; bit 0): a leaf's final entry, or an inner node's. In T(d+1), code
        ; c + 2^d has c's entry when that is a leaf, so T(d+1) starts as T(d)
        ; twice over, and each inner node's entry c gives way to its
        ; children at c and c + 2^d. An inner node left at the last level is
        ; where a code longer than the table's bits goes on.
        xor     edx, edx                ; DH = the length of the codes made
        mov     eax, [ebx+VX32F_ROOT]
        call    .entry                  ; EAX = the root's entry, of no bits
        mov     [ebx+VX32F_TABLE], eax
        mov     ebp, 1                  ; EBP = 2^d, entries in T(d)
.level: inc     dh
        lea     esi, [ebx+VX32F_TABLE]
        lea     edi, [esi+ebp*4]
        mov     ecx, ebp
        rep     movsd
        lea     esi, [ebx+VX32F_TABLE]
        mov     ecx, ebp
.expand:
        mov     eax, [esi]
        test    ah, ah
        jns     .expanded               ; a leaf
        shr     eax, 16
        mov     edi, eax                ; EDI = the node: its children's offset
        movzx   eax, word [ebx+edi+VX32F_LIST]
        call    .entry                  ; the left child: a 0 bit
        mov     [esi], eax
        movzx   eax, word [ebx+edi+VX32F_LIST+2]
        call    .entry                  ; the right child: a 1 bit
        mov     [esi+ebp*4], eax
.expanded:
        add     esi, 4
        loop    .expand
        add     ebp, ebp
        cmp     dh, VX32F_BITS
        jb      .level

.directory:
        mov     esi, [esp+VX32F_ARG_ARCHIVE]
        add     esi, [ebx+VX32F_DIR]
        movzx   eax, word [esi]         ; entry 0's offset is 4 * the section count
        xchg    al, ah
        shr     eax, 2
        mov     ecx, [esp+VX32F_ARG_INDEX]
        cmp     ecx, eax
        jae     .bad
        movzx   eax, word [esi+ecx*4]   ; stream offset from the directory, big-endian
        movzx   edx, word [esi+ecx*4+2] ; section length, big-endian
        xchg    al, ah
        xchg    dl, dh
        add     esi, eax                ; ESI -> the stream

        mov     edi, [ebx+VX32F_START]
        add     edx, edi
        mov     [ebx+VX32F_END], edx    ; EDX = the output's end
        cmp     edi, edx
        je      .done
        cmp     dword [ebx+VX32F_COUNT], 0
        je      .bad                    ; bytes to make but no code
        mov     dword [ebx+VX32F_WIDTH], 4
        mov     dword [ebx+VX32F_MASK], -16
        xor     ecx, ecx                ; CL = bits of the byte at ESI already taken

        ; Tokens until the section's end. The next bits are the dword at ESI
        ; shifted right by CL; a literal goes round the loop from .look on.
.look:  mov     eax, [esi]
        shr     eax, cl
        and     eax, (1 << VX32F_BITS) - 1
        mov     eax, [ebx+eax*4+VX32F_TABLE]
        cmp     ah, VX32F_OTHER
        jae     .other
        add     cl, ah                  ; past the literal's code
        movzx   ebp, cl
        shr     ebp, 3
        add     esi, ebp
        and     cl, 7
        stosb
.token: cmp     edi, edx
        jb      .look

.done:  mov     eax, edi
        sub     eax, [ebx+VX32F_START]
        clc
        jmp     short .exit
.bad:   or      eax, -1
        stc
.exit:  pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret

.other: test    ah, ah
        js      .long
        mov     ch, ah
        and     ch, 0Fh
        add     cl, ch                  ; past the code
        movzx   ebp, cl
        shr     ebp, 3
        add     esi, ebp
        and     cl, 7
.special:                               ; AL = symbol - 256
        test    al, al
        jz      .run
        ; 257..320: a copy of symbol - 254 bytes from an absolute position of
        ; the section. The position's width grows with the bytes made: the
        ; smallest of at least 4 bits that holds made - 3. The source ends
        ; at or before the output's end, so whole dwords may be copied.
.copy:  movzx   eax, al
        add     eax, 2
        push    eax                     ; the length
        mov     eax, edi
        sub     eax, [ebx+VX32F_START]
        sub     eax, 3
        jb      .bad_pop                ; fewer bytes made than any copy needs
.widen: test    eax, [ebx+VX32F_MASK]
        jnz     .wider
        ; The source position, a field of 4 to 16 bits, most significant bit
        ; first: the stream's bits come first in bit 0 and the field's first
        ; in its top bit, so its two bytes are turned round through the
        ; table of reversed bytes.
        mov     ch, [ebx+VX32F_WIDTH]
        mov     eax, [esi]
        shr     eax, cl
        add     cl, ch
        movzx   ebp, al
        mov     dh, [ebx+ebp+VX32F_REV]
        movzx   ebp, ah
        mov     dl, [ebx+ebp+VX32F_REV]
        movzx   eax, dx
        mov     dl, cl
        mov     cl, 16
        sub     cl, ch
        shr     eax, cl
        mov     cl, dl
        movzx   ebp, cl
        shr     ebp, 3
        add     esi, ebp
        and     cl, 7
        mov     edx, [ebx+VX32F_END]
        pop     ebp                     ; EBP = length
        push    ecx
        mov     ecx, edi
        sub     ecx, [ebx+VX32F_START]
        sub     ecx, eax
        jb      .bad_copy               ; the source must lie in bytes made
        cmp     ecx, ebp
        jb      .bad_copy
        mov     ecx, edx
        sub     ecx, edi
        cmp     ecx, ebp
        jb      .bad_copy               ; it would pass the section's end
        add     eax, [ebx+VX32F_START]
        push    esi
        mov     esi, eax
        mov     ecx, ebp
        shr     ecx, 2
        rep     movsd
        mov     ecx, ebp
        and     ecx, 3
        rep     movsb
        pop     esi
        pop     ecx
        cmp     edi, edx
        jb      .look
        jmp     .done
        ; 256: a run of the previous byte, 2..33 times (5-bit field + 2)
.run:
        cmp     edi, [ebx+VX32F_START]
        je      .bad                    ; nothing to repeat yet
        mov     eax, [esi]              ; a 5-bit field: its bits turned round
        shr     eax, cl
        and     eax, 1Fh
        movzx   eax, byte [ebx+eax+VX32F_REV]
        shr     eax, 3
        add     cl, 5
        movzx   ebp, cl
        shr     ebp, 3
        add     esi, ebp
        and     cl, 7
        add     eax, 2
        mov     ebp, edx
        sub     ebp, edi
        cmp     ebp, eax
        jb      .bad                    ; it would pass the section's end
        push    ecx
        mov     ecx, eax
        mov     al, [edi-1]
        mov     ah, al
        mov     bp, ax
        shl     eax, 16
        mov     ax, bp                  ; the byte four times over
        mov     ebp, ecx
        shr     ecx, 2
        rep     stosd
        mov     ecx, ebp
        and     ecx, 3
        rep     stosb
        pop     ecx
        jmp     .token

; A code of more than the table's bits: the table gave the node after them;
; the rest is walked one bit at a time.
.long:  add     cl, VX32F_BITS
        movzx   ebp, cl
        shr     ebp, 3
        add     esi, ebp
        and     cl, 7
        shr     eax, 16
        mov     ebp, eax                ; EBP = node
.lbit:  mov     al, [esi]
        shr     al, cl
        inc     cl
        test    cl, 8
        jz      .lgot
        mov     cl, 0
        inc     esi
.lgot:  shr     al, 1
        jc      .lright
        movzx   ebp, word [ebx+ebp+VX32F_LIST]
        test    ebp, 1
        jz      .lbit
        jmp     short .lleaf
.lright:
        movzx   ebp, word [ebp+ebx+VX32F_LIST+2]
        test    ebp, 1
        jz      .lbit
.lleaf: shr     ebp, 1
        mov     eax, ebp
        sub     eax, 256
        jae     .special
        stosb
        jmp     .token

.wider: shl     dword [ebx+VX32F_MASK], 1
        inc     dword [ebx+VX32F_WIDTH]
        jmp     .widen
.bad_copy:
        pop     ecx
        jmp     .bad
.bad_pop:
        pop     eax
        jmp     .bad

; EAX = a node reference, DH = its code's length -> EAX = its table entry.
.entry: shr     eax, 1
        jnc     .inner
        cmp     eax, 256
        jae     .symbol
        mov     ah, dh                  ; a literal: the byte and its length
        ret
.symbol:
        sub     eax, 256                ; a run or copy: 10h + its length
        mov     ah, dh
        add     ah, VX32F_OTHER
        ret
.inner: shl     eax, 17                 ; an inner node: its reference above 80h
        mov     ah, 80h
        ret

%include "tree32_subs.inc"
