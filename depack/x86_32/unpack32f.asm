; Made by depack/inline.py from src/unpack32f.asm and the parts that it
; includes: change those and run the script again.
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

VX32F_ROOT      equ     0               ; root node reference
VX32F_START     equ     4               ; address of the section's first output byte
VX32F_END       equ     8               ; address just past its last byte
VX32F_WIDTH     equ     12              ; bits of the next copy's source field
VX32F_MASK      equ     16              ; -2^width: made - 3 & mask <> 0 widens the field
VX32F_COUNT     equ     20              ; symbols present
VX32F_DIR       equ     24              ; the directory's offset from the archive's start
VX32F_LF        equ     28              ; while the tree is built: the leaf queue's front,
VX32F_MF        equ     32              ; the merged queue's front and
VX32F_ME        equ     36              ; end (offsets from the work area),
VX32F_CURSOR    equ     40              ; the map's first dword that may hold a pick,
VX32F_LEAST     equ     44              ; and the picks' weight
VX32F_LIST      equ     48              ; 321 slots of 4 bytes: node and queue entry while
                                        ; live, a node's two children once freed
VX32F_LEAVES    equ     VX32F_LIST + 321 * 4 ; 322 entries of 4 bytes: weight and slot
                                        ; number, sorted by weight, and an end
VX32F_MADE      equ     VX32F_LEAVES + 322 * 4 ; 321 such: the merged nodes, and an end
VX32F_COUNTS    equ     VX32F_MADE      ; (before them: a word per weight, then its run's start)
VX32F_MAP       equ     VX32F_MADE + 321 * 4 ; a bit per slot: the picks of the least weight
VX32F_MAP_SIZE  equ     44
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

        ; Frequency table: plain bytes 00..DF are one weight each, a byte
        ; E0+n-1 and a value byte are n equal weights. Each present symbol
        ; becomes a leaf slot, in symbol order.
        mov     ebp, esi                ; EBP = the archive's first byte
        lea     edi, [ebx+VX32F_LIST]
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
        lea     eax, [ebx+VX32F_LIST]
        sub     edi, eax
        shr     edi, 2
        mov     [ebx+VX32F_COUNT], edi

        ; The directory follows the table, the pad byte and the header word:
        ; at the table's length + 3, rounded down to even.
        mov     eax, esi
        sub     eax, ebp
        add     eax, 3
        and     eax, -2
        mov     [ebx+VX32F_DIR], eax

        ; Rebuild the tree in the work area. Every section shares it, so
        ; the second entry can skip all this. The leaf queue, sorted by
        ; weight and within a weight by symbol: the leaves of each weight
        ; counted, then where each weight's run starts.
        lea     edi, [ebx+VX32F_COUNTS]
        mov     ecx, 128
        xor     eax, eax
        rep     stosd
        xor     esi, esi                ; (the root's slot)
        mov     ecx, [ebx+VX32F_COUNT]
        cmp     ecx, 1
        jbe     .built                  ; no merge: the root is slot 0's node
        lea     esi, [ebx+VX32F_LIST]
.count: movzx   eax, word [esi+2]
        inc     word [ebx+eax*2+VX32F_COUNTS]
        add     esi, 4
        loop    .count
        lea     esi, [ebx+VX32F_COUNTS]
        mov     edx, VX32F_LEAVES       ; queue entries are offsets from the work area
        mov     ecx, 256
.place: movzx   eax, word [esi]
        mov     [esi], dx
        lea     edx, [edx+eax*4]
        add     esi, 2
        loop    .place
        mov     dword [ebx+edx], 0FFFFh ; past the last leaf, heavier than any entry

        ; Each slot's leaf takes its place in its weight's run (weight, slot
        ; number), and the slot's weight word becomes its queue entry.
        lea     esi, [ebx+VX32F_LIST]
.queue: movzx   eax, word [esi+2]
        movzx   edx, word [ebx+eax*2+VX32F_COUNTS]
        add     word [ebx+eax*2+VX32F_COUNTS], 4
        mov     [ebx+edx], ax
        mov     [ebx+edx+2], cx
        mov     [esi+2], dx
        add     esi, 4
        inc     ecx
        cmp     ecx, [ebx+VX32F_COUNT]
        jb      .queue
        mov     dword [ebx+VX32F_MADE], 0FFFFh ; the merged queue, empty
        mov     dword [ebx+VX32F_LF], VX32F_LEAVES
        mov     dword [ebx+VX32F_MF], VX32F_MADE
        mov     dword [ebx+VX32F_ME], VX32F_MADE
        lea     edi, [ebx+VX32F_MAP]
        mov     ecx, VX32F_MAP_SIZE / 4
        xor     eax, eax
        rep     stosd

        ; Merge: A and B are the first entries of least weight from the
        ; head on; the head entry moves into A's slot, the head slot takes
        ; the new node's children and the new node takes B's slot.
        xor     esi, esi                ; ESI = the head's slot number
        xor     ebp, ebp                ; EBP = picks left in the map
        mov     edx, [ebx+VX32F_COUNT]
        dec     edx                     ; EDX = merges to go
.merge: call    .take                   ; EDI = A's slot number, EAX = its weight
        push    eax
        movzx   eax, word [ebx+edi*4+VX32F_LIST] ; A's node
        cmp     edi, esi
        je      .head_taken
        mov     ecx, [ebx+esi*4+VX32F_LIST] ; the head entry moves into A's slot ...
        mov     [ebx+edi*4+VX32F_LIST], ecx
        shr     ecx, 16
        mov     [ebx+ecx+2], di         ; ... and its queue entry follows it
.head_taken:
        mov     [ebx+esi*4+VX32F_LIST], ax ; the freed head slot: left child A ...
        inc     esi
        call    .take                   ; EDI = B, EAX = its weight
        pop     ecx
        add     eax, ecx
        cmp     eax, 0FFFEh
        jbe     .sum
        mov     eax, 0FFFEh             ; outweighs all others together: no comparison changes
.sum:   mov     ecx, [ebx+VX32F_ME]
        mov     [ebx+ecx], ax           ; the new node at the merged queue's end ...
        mov     [ebx+ecx+2], di
        mov     dword [ebx+ecx+4], 0FFFFh ; (heavier than any entry: the end)
        mov     ax, [ebx+edi*4+VX32F_LIST]
        mov     [ebx+esi*4+VX32F_LIST-2], ax ; ... right child B
        lea     eax, [esi*4-4]          ; the new node: the offset of its children
        mov     [ebx+edi*4+VX32F_LIST], ax ; ... in B's slot, with its queue entry
        mov     [ebx+edi*4+VX32F_LIST+2], cx
        add     ecx, 4
        mov     [ebx+VX32F_ME], ecx
        dec     edx
        jnz     .merge
.built: movzx   eax, word [ebx+esi*4+VX32F_LIST] ; (no symbol at all: never used)
        mov     [ebx+VX32F_ROOT], eax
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

; The first entry of least weight from the head on -> EDI = its slot
; number, EAX = the weight; EBP counts the picks left in the map. The
; entries of the least weight keep their slots while it is the least (the
; head entry that moves is heavier than the entry whose slot it takes; a
; merged node is heavier than its children), so when the picks run out the
; entries of the next weight, the lighter queue front's, are all marked in a
; bit map of slots at once, and picked from it in slot order. Clobbers ECX.
.take:  test    ebp, ebp
        jnz     .pick
        push    edx
        mov     eax, [ebx+VX32F_LF]
        movzx   ecx, word [ebx+eax]     ; the leaf front's weight
        mov     edx, [ebx+VX32F_MF]
        movzx   edi, word [ebx+edx]     ; the merged front's
        cmp     ecx, edi
        jbe     .least
        mov     ecx, edi
.least: mov     [ebx+VX32F_LEAST], ecx
.leaves:
        cmp     [ebx+eax], cx
        jne     .leaves_done
        movzx   edi, word [ebx+eax+2]
        bts     [ebx+VX32F_MAP], edi
        inc     ebp
        add     eax, 4
        jmp     .leaves
.leaves_done:
        mov     [ebx+VX32F_LF], eax
.made:  cmp     [ebx+edx], cx
        jne     .made_done
        movzx   edi, word [ebx+edx+2]
        bts     [ebx+VX32F_MAP], edi
        inc     ebp
        add     edx, 4
        jmp     .made
.made_done:
        mov     [ebx+VX32F_MF], edx
        mov     eax, esi                ; no live slot lies below the head
        shr     eax, 5
        lea     eax, [ebx+eax*4+VX32F_MAP]
        mov     [ebx+VX32F_CURSOR], eax
        pop     edx
.pick:  dec     ebp
        mov     ecx, [ebx+VX32F_CURSOR]
        jmp     .find
.empty: add     ecx, 4
.find:  mov     eax, [ecx]
        test    eax, eax
        jz      .empty
        mov     [ebx+VX32F_CURSOR], ecx
        bsf     edi, eax
        btr     eax, edi
        mov     [ecx], eax
        sub     ecx, ebx
        sub     ecx, VX32F_MAP
        lea     edi, [edi+ecx*8]
        mov     eax, [ebx+VX32F_LEAST]
        ret
