; Made by depack/inline.py from src/unpack32.asm and the parts that it
; includes: change those and run the script again.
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

VX32_ROOT      equ     0                ; root node reference
VX32_START     equ     4                ; address of the section's first output byte
VX32_END       equ     8                ; address just past its last byte
VX32_WIDTH     equ     12               ; bits of the next copy's source field
VX32_MASK      equ     16               ; -2^width: made - 3 & mask <> 0 widens the field
VX32_COUNT     equ     20               ; symbols present
VX32_DIR       equ     24               ; the directory's offset from the archive's start
VX32_LF        equ     28               ; while the tree is built: the leaf queue's front,
VX32_MF        equ     32               ; the merged queue's front and
VX32_ME        equ     36               ; end (offsets from the work area),
VX32_CURSOR    equ     40               ; the map's first dword that may hold a pick,
VX32_LEAST     equ     44               ; and the picks' weight
VX32_LIST      equ     48               ; 321 slots of 4 bytes: node and queue entry while
                                        ; live, a node's two children once freed
VX32_LEAVES    equ     VX32_LIST + 321 * 4 ; 322 entries of 4 bytes: weight and slot
                                        ; number, sorted by weight, and an end
VX32_MADE      equ     VX32_LEAVES + 322 * 4 ; 321 such: the merged nodes, and an end
VX32_COUNTS    equ     VX32_MADE        ; (before them: a word per weight, then its run's start)
VX32_MAP       equ     VX32_MADE + 321 * 4 ; a bit per slot: the picks of the least weight
VX32_MAP_SIZE  equ     44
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
        lea     eax, [ebx+VX32_LIST]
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
        ; the second entry can skip all this. The leaf queue, sorted by
        ; weight and within a weight by symbol: the leaves of each weight
        ; counted, then where each weight's run starts.
        lea     edi, [ebx+VX32_COUNTS]
        mov     ecx, 128
        xor     eax, eax
        rep     stosd
        xor     esi, esi                ; (the root's slot)
        mov     ecx, [ebx+VX32_COUNT]
        cmp     ecx, 1
        jbe     .built                  ; no merge: the root is slot 0's node
        lea     esi, [ebx+VX32_LIST]
.count: movzx   eax, word [esi+2]
        inc     word [ebx+eax*2+VX32_COUNTS]
        add     esi, 4
        loop    .count
        lea     esi, [ebx+VX32_COUNTS]
        mov     edx, VX32_LEAVES        ; queue entries are offsets from the work area
        mov     ecx, 256
.place: movzx   eax, word [esi]
        mov     [esi], dx
        lea     edx, [edx+eax*4]
        add     esi, 2
        loop    .place
        mov     dword [ebx+edx], 0FFFFh ; past the last leaf, heavier than any entry

        ; Each slot's leaf takes its place in its weight's run (weight, slot
        ; number), and the slot's weight word becomes its queue entry.
        lea     esi, [ebx+VX32_LIST]
.queue: movzx   eax, word [esi+2]
        movzx   edx, word [ebx+eax*2+VX32_COUNTS]
        add     word [ebx+eax*2+VX32_COUNTS], 4
        mov     [ebx+edx], ax
        mov     [ebx+edx+2], cx
        mov     [esi+2], dx
        add     esi, 4
        inc     ecx
        cmp     ecx, [ebx+VX32_COUNT]
        jb      .queue
        mov     dword [ebx+VX32_MADE], 0FFFFh ; the merged queue, empty
        mov     dword [ebx+VX32_LF], VX32_LEAVES
        mov     dword [ebx+VX32_MF], VX32_MADE
        mov     dword [ebx+VX32_ME], VX32_MADE
        lea     edi, [ebx+VX32_MAP]
        mov     ecx, VX32_MAP_SIZE / 4
        xor     eax, eax
        rep     stosd

        ; Merge: A and B are the first entries of least weight from the
        ; head on; the head entry moves into A's slot, the head slot takes
        ; the new node's children and the new node takes B's slot.
        xor     esi, esi                ; ESI = the head's slot number
        xor     ebp, ebp                ; EBP = picks left in the map
        mov     edx, [ebx+VX32_COUNT]
        dec     edx                     ; EDX = merges to go
.merge: call    .take                   ; EDI = A's slot number, EAX = its weight
        push    eax
        movzx   eax, word [ebx+edi*4+VX32_LIST] ; A's node
        cmp     edi, esi
        je      .head_taken
        mov     ecx, [ebx+esi*4+VX32_LIST] ; the head entry moves into A's slot ...
        mov     [ebx+edi*4+VX32_LIST], ecx
        shr     ecx, 16
        mov     [ebx+ecx+2], di         ; ... and its queue entry follows it
.head_taken:
        mov     [ebx+esi*4+VX32_LIST], ax ; the freed head slot: left child A ...
        inc     esi
        call    .take                   ; EDI = B, EAX = its weight
        pop     ecx
        add     eax, ecx
        cmp     eax, 0FFFEh
        jbe     .sum
        mov     eax, 0FFFEh             ; outweighs all others together: no comparison changes
.sum:   mov     ecx, [ebx+VX32_ME]
        mov     [ebx+ecx], ax           ; the new node at the merged queue's end ...
        mov     [ebx+ecx+2], di
        mov     dword [ebx+ecx+4], 0FFFFh ; (heavier than any entry: the end)
        mov     ax, [ebx+edi*4+VX32_LIST]
        mov     [ebx+esi*4+VX32_LIST-2], ax ; ... right child B
        lea     eax, [esi*4-4]          ; the new node: the offset of its children
        mov     [ebx+edi*4+VX32_LIST], ax ; ... in B's slot, with its queue entry
        mov     [ebx+edi*4+VX32_LIST+2], cx
        add     ecx, 4
        mov     [ebx+VX32_ME], ecx
        dec     edx
        jnz     .merge
.built: movzx   eax, word [ebx+esi*4+VX32_LIST] ; (no symbol at all: never used)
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
        mov     eax, [ebx+VX32_LF]
        movzx   ecx, word [ebx+eax]     ; the leaf front's weight
        mov     edx, [ebx+VX32_MF]
        movzx   edi, word [ebx+edx]     ; the merged front's
        cmp     ecx, edi
        jbe     .least
        mov     ecx, edi
.least: mov     [ebx+VX32_LEAST], ecx
.leaves:
        cmp     [ebx+eax], cx
        jne     .leaves_done
        movzx   edi, word [ebx+eax+2]
        bts     [ebx+VX32_MAP], edi
        inc     ebp
        add     eax, 4
        jmp     .leaves
.leaves_done:
        mov     [ebx+VX32_LF], eax
.made:  cmp     [ebx+edx], cx
        jne     .made_done
        movzx   edi, word [ebx+edx+2]
        bts     [ebx+VX32_MAP], edi
        inc     ebp
        add     edx, 4
        jmp     .made
.made_done:
        mov     [ebx+VX32_MF], edx
        mov     eax, esi                ; no live slot lies below the head
        shr     eax, 5
        lea     eax, [ebx+eax*4+VX32_MAP]
        mov     [ebx+VX32_CURSOR], eax
        pop     edx
.pick:  dec     ebp
        mov     ecx, [ebx+VX32_CURSOR]
        jmp     .find
.empty: add     ecx, 4
.find:  mov     eax, [ecx]
        test    eax, eax
        jz      .empty
        mov     [ebx+VX32_CURSOR], ecx
        bsf     edi, eax
        btr     eax, edi
        mov     [ecx], eax
        sub     ecx, ebx
        sub     ecx, VX32_MAP
        lea     edi, [edi+ecx*8]
        mov     eax, [ebx+VX32_LEAST]
        ret
