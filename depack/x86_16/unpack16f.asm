; Made by depack/inline.py from src/unpack16f.asm and the parts that it
; includes: change those and run the script again.
; =============================================================================
; unpack16f.asm -- unpacks one section of a VORTANIX archive, fast: codes of
; up to 9 bits are decoded by one table look-up. 8086, real mode. NASM
; syntax. Position-independent: assemble it alone with `nasm -f bin`
; (vx_unpack16f is at offset 0, vx_unpack16f_again at offset 4) or %include
; it into your program.
;
; Size:        2341 bytes of code, no data (1505 bytes with VX16_COMPACT_TREE).
; Calling sequence (near), the same as vx_unpack16's:
;     lds   si, [archive_ptr]     ; DS:SI -> first byte of the archive (any far
;                                 ;          pointer; it may be 64 KiB or more long)
;     les   di, [output_ptr]      ; ES:DI -> output buffer (any far pointer)
;     mov   ax, SECTION           ; AX    =  section index, from 0
;     mov   bx, work_area         ; SS:BX -> VX_UNPACK16F_WORK bytes, any alignment
;     call  vx_unpack16f
;     jc    error
;     ; AX = section length in bytes
; Another section of the same archive, with the same work area untouched
; since a call that returned CF = 0: `call vx_unpack16f_again` with the same
; registers. It skips the frequency table, the code tree and the decoding
; table, which are the same for every section.
; In:          DS:SI, ES:DI, AX, BX as above. DF may be either.
; Out:         CF = 0: AX = number of bytes written to the output.
;              CF = 1: AX = 0; the archive is damaged, the section does not
;                  exist, or the output would not fit its segment (below). The
;                  output may hold part of the section. The checks are
;                  vx_unpack16's: a frequency table that overruns, a section
;                  index past the last, bytes to make but no code, a run with
;                  no byte before it, a copy from bytes not yet made, a run or
;                  copy past the section's end, an output that would wrap.
; Preserved:   DS, ES, BP, SS, SP.
; Clobbered:   BX, CX, DX, SI, DI, flags (DF = 0 on return).
; Stack:       at most 18 bytes, the return address included (while the
;              tree is built; decoding a section takes at most 12).
; Work area:   VX_UNPACK16F_WORK (5235) bytes at SS:BX (2611 bytes with
;              VX16_COMPACT_TREE), in the stack segment. Nothing outside the
;              output and the work area is written.
; Output:      as vx_unpack16: (output address mod 16) + length must stay
;              below 65536.
; In place:    the frequency table and the directory entry are read before
;              the first output byte is written (the second entry reads only
;              the directory entry), then the section's stream strictly in
;              order, a word at a time: at most 2 bytes past the last byte
;              whose bits it uses (read-ahead: 2 bytes; 1 unless the code
;              has a single symbol and the stream no byte). It reads the byte
;              holding its next bit again for every code, so it needs that
;              byte until all its bits are used: for a margin to unpack in
;              place, run `vtx margins --read-ahead -1`, not 2.
; Speed:       by the 8088 cost model on realistic data (depack/README.md),
;              through the second entry: 78 cycles per output byte (eu;
;              119 bus-bound) over all kinds, 109 (168) on machine code,
;              the slowest kind; 10.0 and 14.8 instructions. The tree and
;              the tables take 39 000 to 513 000 cycles (526 000 with every
;              symbol).
; Option:      VX16_COMPACT_TREE, as in vx_unpack16: the compact tree build,
;              836 bytes of code and 2624 of work area fewer, the same
;              decoding; the tree and tables take 39 000 to 3 290 000 cycles
;              (3 520 000 with every symbol).
;
; How it works: the code tree is rebuilt as vx_unpack16 does (see there), and
; then a table of 512 words is filled from it, a level of the tree at a
; time: entry i tells what the code in the next 9 bits i (first bit in bit 0)
; is -- a literal and its length, the run or copy symbol and its length, or
; for a code longer than 9 bits the tree node that its 10th bit starts from.
; The next 9 bits are the word at SI shifted right by the CL bits of its
; first byte already taken, so there is no bit buffer to refill. A copy's
; source field goes most significant bit first, the other way round from
; the stream: its 16 bits from its first are read, each byte turned round
; through a table of reversed bytes, and shifted down to its width. A copy
; moves a word at a time: its source ends before its first byte written.
; =============================================================================

        cpu     8086
        bits    16

; Work area layout: offsets from the decoding table, which lies at BX rounded
; up to a multiple of 4, + 40 (so that the variables below it are reached
; with short displacements).
VXF_ROOT        equ     -40             ; root node reference
VXF_START       equ     -38             ; output offset of the section's first byte
VXF_END         equ     -36             ; output offset just past its last byte
VXF_STOP        equ     -34             ; the nearer of the end and the limit below
VXF_LIMIT       equ     -32             ; output offset from which a copy's source field is wider
VXF_INDEX       equ     -30             ; section index
VXF_COUNT       equ     -28             ; symbols present
VXF_OUTSEG      equ     -26             ; output segment, normalised
VXF_DIR         equ     -24             ; the directory's offset from the archive's start
VXF_MF          equ     -22             ; front of the merged queue
VXF_LF          equ     -20             ; front of the leaf queue
VXF_ME          equ     -18             ; end of the merged queue, while entries are gathered
VXF_HEAD        equ     -16             ; the head slot, while entries are gathered
VXF_MAPBIAS     equ     -14             ; the map byte of slot address s is s / 32 + this
VXF_SLOTBASE    equ     -12             ; map byte m stands for the slots from 32 * m + this
VXF_USTART      equ     -10             ; where the gathered leaf run's unmoved part starts
VXF_XEND        equ     -8              ; the end of the entries being sorted through the map
VXF_LAST        equ     -6              ; the root's slot: the head's last
VXF_MAPPED      equ     -4              ; nonzero once the map and its two tables are made
VXF_VARIABLES   equ     40
VXF_TABLE       equ     0               ; 512 words, one per value of the next 9 bits
VXF_COUNTS      equ     0               ; while the tree is built: a word per weight 0..255,
                                        ; then each weight's leaf run's end
VXF_LOWBIT      equ     512             ; 256 bytes: 4 * the number of a byte's lowest set bit
VXF_SLOTBIT     equ     768             ; and 32: at 4n, the bit of slot address 4n in its map byte
VXF_FEW         equ     52              ; up to this many symbols, the merge list is searched
VXF_FEW_X       equ     8               ; up to this many, X is sorted by insertion
VXF_REV         equ     1024            ; 256 bytes: each byte with its bits in reverse order
%ifdef VX16_COMPACT_TREE
VXF_SLOTS       equ     1280            ; 321 slots of 4 bytes: merge list, then tree,
                                        ; and one more that marks the list's end
VX_UNPACK16F_WORK equ   3 + VXF_VARIABLES + VXF_SLOTS + 322 * 4
%else
VXF_MAP         equ     1280            ; a bit per slot, set while its entry is sorted, and
VXF_MAP_SIZE    equ     44              ; a zero byte past the last, as it is read by words
VXF_SLOTS       equ     1324            ; 321 slots of 4 bytes: node and queue entry while
                                        ; live, a node's two children once freed
VXF_QUEUE       equ     VXF_SLOTS + 321 * 4 ; 323 entries of 4 bytes: weight and slot;
                                        ; the merged queue, then the leaves and an end
VXF_PICKS       equ     VXF_QUEUE + 323 * 4 + 4 ; 322 entries like the queue's: the picks of
                                        ; one weight in slot order, and an end; a 0 slot before
VX_UNPACK16F_WORK equ   3 + VXF_VARIABLES + VXF_PICKS + 322 * 4
%endif
VXF_BITS        equ     9               ; bits that the table decodes at once

; Table entries: a literal is its length (0..9) in the high byte and the
; byte in the low byte; symbol 256 + n is 10h + its length and n; a longer
; code is 8000h + its node reference / 2.
VXF_OTHER       equ     10h

vx_unpack16f:                           ; offset 0
        mov     ch, 0
        jmp     short vxf_unpack
vx_unpack16f_again:                     ; offset 4
        mov     ch, 1
vxf_unpack:
        cld
        push    bp
        push    ds
        push    es
        add     bx, 3
        and     bl, 0FCh                ; a multiple of 4: inner node references are even,
                                        ; and a slot's address tells its bit in the map
        add     bx, VXF_VARIABLES       ; BX = the table; the variables lie below it
        mov     [ss:bx+VXF_INDEX], ax

        ; Normalise both far pointers: the table and the directory then lie
        ; within the archive's segment, and the output offset starts below 16.
        mov     cl, 4
        mov     ax, si
        shr     ax, cl
        mov     dx, ds
        add     dx, ax
        mov     ds, dx
        and     si, 15
        mov     ax, di
        shr     ax, cl
        mov     dx, es
        add     ax, dx
        mov     [ss:bx+VXF_OUTSEG], ax
        and     di, 15
        mov     [ss:bx+VXF_START], di
        test    ch, ch
        jnz     .directory              ; the tree is in the work area already

        ; Frequency table: plain bytes 00..DF are one weight each, a byte
        ; E0+n-1 and a value byte are n equal weights. Each present symbol
        ; takes the next slot, in symbol order: its leaf and its weight.
        push    ss
        pop     es
        push    si                      ; the archive's first byte
        lea     di, [bx+VXF_SLOTS]
        mov     dx, 1                   ; DX = the next symbol's leaf: 2 * symbol + 1
        xor     ax, ax                  ; (AH stays 0)
.item:  lodsb
        cmp     al, 0E0h
        jae     .repeat
        test    al, al
        jz      .absent                 ; absent symbols take no slot
        xchg    ax, dx
        stosw
        xchg    ax, dx
        stosw
.absent:
        inc     dx
        inc     dx
        cmp     dx, 2 * 321 + 1
        jb      .item
        jmp     short .read
.overrun:
        pop     si
        jmp     .bad
.repeat:
        and     al, 1Fh
        inc     ax
        shl     ax, 1
        add     ax, dx
        cmp     ax, 2 * 321 + 1
        ja      .overrun                ; a repeat past the last symbol
        mov     bp, ax                  ; BP = the leaf after the repeat
        xor     ax, ax
        lodsb
        test    al, al
        jz      .repeated
.leaf:  xchg    ax, dx
        stosw
        xchg    ax, dx
        stosw
        inc     dx
        inc     dx
        cmp     dx, bp
        jb      .leaf
.repeated:
        mov     dx, bp
        cmp     dx, 2 * 321 + 1
        jb      .item
.read:  xor     ax, ax                  ; end marker: weight 0, lighter than any entry
        stosw
        stosw
        lea     dx, [bx+VXF_SLOTS+4]
        sub     di, dx
        mov     dx, di
        shr     dx, 1
        shr     dx, 1                   ; DX = symbols present

        ; The directory follows the table, the pad byte and the header word:
        ; at the table's length + 3, rounded down to even.
        pop     bp
        mov     ax, si
        sub     ax, bp
        add     ax, 3
        and     al, 0FEh
        mov     [ss:bx+VXF_DIR], ax
        mov     si, bp

        ; Rebuild the tree in the work area, with DS = SS. Every section
        ; shares it, so the second entry can skip all this.
        push    ds
        push    si
        push    ss
        pop     ds
        mov     [bx+VXF_COUNT], dx
        lea     si, [bx+VXF_SLOTS]      ; SI = head slot, DX = entries from the head
%ifndef VX16_COMPACT_TREE
        cmp     dx, VXF_FEW
        ja      .many
%endif

        ; Few symbols: the merge list's own steps, searching it for the
        ; lightest entries, cost less than sorting and queueing them. The
        ; compact build (VX16_COMPACT_TREE defined) takes these steps for
        ; any number of symbols: its code and work area are a fraction of
        ; the queues', and on a large table its tree takes up to 7 times as long.
.few:   cmp     dx, 1
%ifdef VX16_COMPACT_TREE
        jbe     .built
%else
        jbe     .few_built
%endif
        call    .search                 ; DI = A, AX = its weight
        push    word [di]
        push    ax
        mov     ax, [si]                ; the head entry moves into A's slot
        mov     [di], ax
        mov     ax, [si+2]
        mov     [di+2], ax
        add     si, 4
        dec     dx
        call    .search                 ; DI = B, AX = its weight
        pop     cx
        add     ax, cx
        sbb     cx, cx
        or      ax, cx                  ; A + B, stopping at 65535
        mov     [di+2], ax
        mov     ax, [di]
        mov     [si-2], ax              ; the freed head slot: right child B ...
        pop     word [si-4]             ; ... left child A
        lea     ax, [si-4]
        mov     [di], ax                ; and the merged node takes B's slot
        jmp     short .few
%ifndef VX16_COMPACT_TREE
.few_built:
        jmp     .built

        ; Many symbols. The leaf queue, sorted by weight: the leaves of each
        ; weight counted, then where each weight's leaves start.
.many:  lea     di, [bx+VXF_COUNTS]
        mov     cx, 256
        xor     ax, ax
        rep     stosw
        mov     cx, dx
.count: mov     di, [si+2]
        shl     di, 1
        inc     word [bx+di+VXF_COUNTS]
        add     si, 4
        loop    .count
        lea     dx, [bx+VXF_QUEUE+4]    ; after the merged queue's first entry
        lea     si, [bx+VXF_COUNTS+2]
        mov     cx, 255
.place: lodsw
        mov     [si-2], dx
        shl     ax, 1
        shl     ax, 1
        add     dx, ax
        loop    .place
        mov     di, dx
        mov     word [di], 0FFFFh       ; past the last leaf, heavier than any entry
        lea     di, [bx+VXF_QUEUE]
        mov     word [di], 0FFFFh       ; the merged queue, empty
        mov     [bx+VXF_MF], di
        add     di, 4
        mov     [bx+VXF_LF], di

        ; Each slot's leaf takes its place in the leaf queue; the slot's
        ; weight word becomes its queue entry. Each weight's count word ends
        ; up just past its leaves.
        lea     si, [bx+VXF_SLOTS]
        mov     cx, [bx+VXF_COUNT]
.queue: mov     ax, [si+2]
        mov     di, ax
        shl     di, 1
        mov     bp, [bx+di+VXF_COUNTS]
        add     word [bx+di+VXF_COUNTS], 4
        mov     [bp], ax
        mov     [bp+2], si
        mov     [si+2], bp
        add     si, 4
        loop    .queue

        mov     byte [bx+VXF_MAPPED], 0 ; the map and its tables are made when first needed

        ; Merge: A and B are the first entries of least weight from the
        ; head on; the head entry moves into A's slot, the head slot takes
        ; the new node's children and the new node takes B's slot. The
        ; entries of each least weight are gathered once, in slot order, as
        ; picks: entries of (weight, slot), with an entry of another weight
        ; after the last. A moved entry's queue entry has bit 1 of its slot
        ; set, which changes no comparison of slots (they are 4 apart).
        lea     si, [bx+VXF_SLOTS]      ; SI = head slot
        lea     dx, [bx+VXF_QUEUE]      ; DX = the merged queue's end
        mov     ax, [bx+VXF_COUNT]
        dec     ax
        shl     ax, 1
        shl     ax, 1
        add     ax, si
        mov     [bx+VXF_LAST], ax       ; the root's slot: the head gets there last
        lea     bp, [bx+VXF_PICKS]      ; BP = next pick
        mov     word [bp-2], 0          ; below any slot: the sorts stop there
        mov     word [bp], 0FFFFh       ; no picks yet
        xor     cx, cx                  ; CX = their weight
.merge: cmp     [bp], cx
        jne     .gather_a
.take_a:
        mov     di, [bp+2]
        and     di, 0FFFCh              ; A's slot
        add     bp, 4
        push    cx
        cmp     di, si
        je      .head_taken             ; A is the head: its node is the left child already
        mov     ax, [di]
        xchg    ax, [si]                ; the freed head slot: left child A ...
        mov     [di], ax                ; ... and the head entry moves into A's slot
        mov     ax, [si+2]
        mov     [di+2], ax
        or      di, 2                   ; its queue entry follows it, marked as moved
        xchg    ax, di
        mov     [di+2], ax
.head_taken:
        add     si, 4
        cmp     [bp], cx
        jne     .gather_b
.take_b:
        mov     di, [bp+2]
        and     di, 0FFFCh              ; B's slot
        add     bp, 4
        mov     ax, [di]
        mov     [si-2], ax              ; ... right child B
        pop     ax
        add     ax, cx
        jc      .heavy
        cmp     ax, 0FFFFh
        je      .heavy
.sum:   xchg    bp, dx
        mov     [bp], ax                ; the new node at the merged queue's end ...
        mov     [bp+2], di
        mov     word [bp+4], 0FFFFh     ; (heavier than any entry: the end)
        lea     ax, [si-4]
        mov     [di], ax                ; ... and in B's slot
        mov     [di+2], bp
        add     bp, 4
        xchg    bp, dx
        jmp     .merge
.heavy: mov     ax, 0FFFEh              ; outweighs all others together: no comparison changes
        jmp     short .sum
.gather_a:
        cmp     si, [bx+VXF_LAST]
        jae     .built                  ; (the picks run out after the last merge)
        call    .gather
        jmp     short .take_a
.gather_b:
        call    .gather
        jmp     short .take_b
%endif
.built: mov     ax, [si]
        mov     [bx+VXF_ROOT], ax

        ; The reversed bytes, then the decoding table (whose last pass
        ; takes ES for a node's right child). DS = SS, and ES too for now.
        cmp     word [bx+VXF_COUNT], 0
        je      .filled                 ; no code at all: nothing to decode with
        push    ax
        push    ss
        pop     es
        mov     bp, bx                  ; BP = the table
        ; rev(16a + b) = 16 R(b) + R(a), R turning 4 bits round: row a (its
        ; 16 bytes) is row 0 with R(a) in every low nibble. The rows go in
        ; the order R(a) = 0, 1, 2, ..., 15, and row 0's byte k, rev(k) =
        ; 16 R(k), is where the row with R(a) = k starts.
        lea     bx, [bp+VXF_REV]
        mov     di, bx
        lea     si, [bx+1]              ; SI -> rev(1): the second row's place
        xor     dx, dx                  ; DX = R(a) in both bytes
        mov     cx, 16
.rev_row:
        mov     ax, dx
        or      ax, 8000h
        stosw
        mov     ax, dx
        or      ax, 0C040h
        stosw
        mov     ax, dx
        or      ax, 0A020h
        stosw
        mov     ax, dx
        or      ax, 0E060h
        stosw
        mov     ax, dx
        or      ax, 9010h
        stosw
        mov     ax, dx
        or      ax, 0D050h
        stosw
        mov     ax, dx
        or      ax, 0B030h
        stosw
        mov     ax, dx
        or      ax, 0F070h
        stosw
        add     dx, 0101h
        xor     ax, ax
        lodsb                           ; 16 * a of the next row
        mov     di, bx
        add     di, ax
        loop    .rev_row
        pop     ax

        ; The table a level of the tree at a time. T(d), its first 2^d
        ; words, holds an entry for each code c of d bits: a leaf's final
        ; entry, or for an inner node 8000h + its reference / 2 (final at
        ; depth 9). In T(d+1), code c + 2^d has c's entry when that is a
        ; leaf, so T(d+1) starts as T(d) twice over (once a leaf is seen),
        ; and each inner node's entry c gives way to its children at c
        ; and c + 2^d. So up to T(5); the last four levels go at once
        ; (below).
        mov     dx, 0100h               ; DL = 0: the root's length; DH = leaves seen
        shr     ax, 1
        jnc     .root_inner
        neg     ah                      ; a single symbol: its code has no bits
        and     ah, VXF_OTHER
        jmp     .root
.root_inner:
        or      ah, 80h
        mov     dh, 0
.root:  mov     [bp], ax
        mov     cx, 1                   ; CX = 2^d, entries in T(d)
        xor     bx, bx                  ; BX = 2^(d+1) - 2: c + 2^d's place from c's + 2
.level: inc     dx                      ; DL = d + 1, the children's length
        mov     si, bp
        test    dh, dh
        jz      .expand                 ; no leaf yet: every entry gives way
        lea     di, [bx+si+2]
        push    cx
        rep     movsw
        pop     cx
        mov     si, bp
.expand:
        lodsw
        shl     ax, 1
        jnc     .expanded               ; a leaf
        xchg    ax, di
        mov     ax, [di]                ; the left child: a 0 bit
        shr     ax, 1
        jc      .left_leaf
        or      ah, 80h
.left:  mov     [si-2], ax
        mov     ax, [di+2]              ; the right child: a 1 bit
        shr     ax, 1
        jc      .right_leaf
        or      ah, 80h
.right: mov     [bx+si], ax
.expanded:
        loop    .expand
        lea     cx, [bx+2]              ; 2^(d+1)
        shl     bx, 1
        inc     bx
        inc     bx
        cmp     dl, 5
        jb      .level

        ; T(5) to the whole table, the nodes of depths 6, 7 and 8 held in
        ; registers: entry c (at SI) has its 9-bit codes c + 32k (k =
        ; 0..15) at SI + 64k. A node of depth 6 has its codes at SI +
        ; 128k (k = 0..7), a node of depth 7 at SI + 0, 256, 512, 768,
        ; with SI moved on by 64 for the right child of a node of depth 5
        ; (its code is c + 32) and by 128 for the right child of a node
        ; of depth 6. DX and DI hold those right children while the left
        ; ones are done.
        mov     si, bp
        mov     bp, cx                  ; BP = entries to go
        mov     cx, (8 << 8) | VXF_OTHER ; CH = 8, the length of a code of depth 8
        jmp     .last

        ; (Out of the loops' way, within reach of their short jumps.)
.left_leaf:
        neg     ah
        and     ah, VXF_OTHER
        or      ah, dl
        mov     dh, 1
        jmp     .left
.right_leaf:
        neg     ah
        and     ah, VXF_OTHER
        or      ah, dl
        mov     dh, 1
        jmp     .right

.leaf5: rcr     ax, 1                   ; (CF = 0) the entry back
        mov     [si+64], ax
        mov     [si+128], ax
        mov     [si+192], ax
        mov     [si+256], ax
        mov     [si+320], ax
        mov     [si+384], ax
        mov     [si+448], ax
        mov     [si+512], ax
        mov     [si+576], ax
        mov     [si+640], ax
        mov     [si+704], ax
        mov     [si+768], ax
        mov     [si+832], ax
        mov     [si+896], ax
        mov     [si+960], ax
        jmp     .next5
.leaf6: neg     ah
        and     ah, cl
        or      ah, 6
        mov     [si], ax
        mov     [si+128], ax
        mov     [si+256], ax
        mov     [si+384], ax
        mov     [si+512], ax
        mov     [si+640], ax
        mov     [si+768], ax
        mov     [si+896], ax
        jmp     .done6
.leaf7: neg     ah
        and     ah, cl
        or      ah, 7
        mov     [si], ax
        mov     [si+256], ax
        mov     [si+512], ax
        mov     [si+768], ax
        test    di, di
        jz      .done7r
        jmp     .done7
.leaf5_far:
        jmp     .leaf5
.last:  mov     ax, [si]
        shl     ax, 1
        jnc     .leaf5_far
        xchg    ax, bx
        les     ax, [bx]                ; AX = the left child, ES = the right
        mov     dx, es                  ; DX = the right child, still to do
.node6: shr     ax, 1
        jc      .leaf6
        shl     ax, 1
        xchg    ax, bx
        les     ax, [bx]
        mov     di, es                  ; DI = the right child, still to do
        ; The node of depth 7, twice over: the left child with DI holding
        ; the right one, then the right child (SI moved on, DI = 0). The
        ; longer paths below tell the two apart by DI.
.node7: shr     ax, 1
        jc      .leaf7
        shl     ax, 1
        xchg    ax, bx
        les     ax, [bx]
        shr     ax, 1
        jnc     .left8
        neg     ah                      ; a leaf of length 8: codes c, c + 256
        and     ah, cl
        or      ah, ch
        mov     [si], ax
        mov     [si+512], ax
.right7:
        mov     ax, es
        shr     ax, 1
        jnc     .right8_far
        neg     ah                      ; a leaf of length 8: codes c + 128, c + 384
        and     ah, cl
        or      ah, ch
        mov     [si+256], ax
        mov     [si+768], ax
.done7: xchg    ax, di                  ; the right child: code + 64
        xor     di, di
        sub     si, -128
.node7r:
        shr     ax, 1
        jc      .leaf7
        shl     ax, 1
        xchg    ax, bx
        les     ax, [bx]
        shr     ax, 1
        jnc     .left8
        neg     ah                      ; a leaf of length 8: codes c, c + 256
        and     ah, cl
        or      ah, ch
        mov     [si], ax
        mov     [si+512], ax
.right7r:
        mov     ax, es
        shr     ax, 1
        jnc     .right8
        neg     ah                      ; a leaf of length 8: codes c + 128, c + 384
        and     ah, cl
        or      ah, ch
        mov     [si+256], ax
        mov     [si+768], ax
.done7r:
        add     si, -128
.done6: test    dx, dx
        jz      .done6r
        xchg    ax, dx                  ; the right child of depth 6: code + 32
        xor     dx, dx
        add     si, 64
        jmp     .node6
.done6r:
        sub     si, 64
.next5: inc     si
        inc     si
        dec     bp
        jnz     .last
        jmp     .filled_pop
.right8_far:
        jmp     .right8

        ; An inner node of depth 8 (AX = its reference / 2) and code c (of
        ; depth 7) or c + 128 (.right8): its children's codes are 256 apart.
.left8: shl     ax, 1
        xchg    ax, bx
        mov     ax, [bx]
        shr     ax, 1
        jnc     .ll_inner
        neg     ah
        and     ah, cl
        or      ah, 9
.ll:    mov     [si], ax
        mov     ax, [bx+2]
        shr     ax, 1
        jnc     .lr_inner
        neg     ah
        and     ah, cl
        or      ah, 9
.lr:    mov     [si+512], ax
        test    di, di
        jz      .right7r
        jmp     .right7
.ll_inner:
        or      ah, 80h
        jmp     .ll
.lr_inner:
        or      ah, 80h
        jmp     .lr
.right8:
        shl     ax, 1
        xchg    ax, bx
        les     ax, [bx]
        shr     ax, 1
        jnc     .rl_inner
        neg     ah
        and     ah, cl
        or      ah, 9
.rl:    mov     [si+256], ax
        mov     ax, es
        shr     ax, 1
        jnc     .rr_inner
        neg     ah
        and     ah, cl
        or      ah, 9
.rr:    mov     [si+768], ax
        test    di, di
        jz      .done7r
        jmp     .done7
.rl_inner:
        or      ah, 80h
        jmp     .rl
.rr_inner:
        or      ah, 80h
        jmp     .rr

.filled_pop:
        lea     bx, [si-64]             ; the table
.filled:
        pop     si
        pop     ds

.directory:
        add     si, [ss:bx+VXF_DIR]
        lodsw                           ; entry 0's offset is 4 * the section count
        xchg    al, ah
        shr     ax, 1
        shr     ax, 1
        mov     di, [ss:bx+VXF_INDEX]
        cmp     di, ax
        jae     .bad
        shl     di, 1
        shl     di, 1
        add     di, si
        mov     cx, [di-2]              ; stream offset from the directory, big-endian
        mov     dx, [di]                ; section length, big-endian
        xchg    cl, ch
        xchg    dl, dh
        dec     si
        dec     si
        add     si, cx                  ; the stream may start past 64 KiB: CF is bit 16
        mov     ax, si
        rcr     ax, 1
        mov     cl, 3
        shr     ax, cl
        mov     cx, ds
        add     ax, cx
        mov     ds, ax
        and     si, 15                  ; DS:SI -> the stream, normalised

        mov     bp, bx                  ; BP = the table, SS its segment
        mov     di, [bp+VXF_START]
        mov     ax, di
        add     ax, dx
        jc      .bad                    ; the output would wrap its segment
        mov     [bp+VXF_END], ax
        mov     es, [bp+VXF_OUTSEG]
        test    dx, dx
        jz      .done
        cmp     word [bp+VXF_COUNT], 0
        je      .bad                    ; bytes to make but no code
        lea     bx, [di+16+3]
        mov     [bp+VXF_LIMIT], bx      ; a copy's field widens once 16 + 3 bytes are made
        mov     cx, (16 - 4) << 8       ; CH = 16 - the field's width (4 bits at first);
                                        ; CL = bits of the byte at SI already taken

        ; DI has reached DX: the section's end, or the limit from which a
        ; copy's field is a bit wider (.widen). DX is the nearer of the two.
.stop:  mov     dx, [bp+VXF_END]
        cmp     di, dx
        jae     .done
        mov     ax, [bp+VXF_LIMIT]
        cmp     di, ax
        jae     .widen
        cmp     dx, ax
        jbe     .stopped
        xchg    dx, ax
.stopped:
        mov     [bp+VXF_STOP], dx

        ; Tokens until DI reaches DX: the section's end or, where nearer, the
        ; offset from which a copy's field is wider. The next 9 bits are the
        ; word at SI shifted right by CL; a literal goes round the loop from
        ; .look on.
.token: cmp     di, dx
        jae     .stop
.look:  mov     bx, [si]
        shr     bx, cl
        and     bx, (1 << VXF_BITS) - 1
        shl     bx, 1
        add     bx, bp
        mov     ax, [ss:bx]
        cmp     ah, VXF_OTHER
        jae     .other
        stosb
        add     cl, ah                  ; past the literal's code
        mov     al, cl
        shr     al, 1
        shr     al, 1
        shr     al, 1
        cbw
        and     cl, 7
        add     si, ax                  ; (SI may pass 8000h by 2: checked after the next)
        cmp     di, dx
        jae     .stop
        mov     bx, [si]                ; the same again, so that a run of literals
        shr     bx, cl                  ; takes half as many jumps back
        and     bx, (1 << VXF_BITS) - 1
        shl     bx, 1
        add     bx, bp
        mov     ax, [ss:bx]
        cmp     ah, VXF_OTHER
        jae     .other
        stosb
        add     cl, ah
        mov     al, cl
        shr     al, 1
        shr     al, 1
        shr     al, 1
        cbw
        and     cl, 7
        add     si, ax
        js      .literal_far
        cmp     di, dx
        jb      .look
        jmp     short .stop
.literal_far:
        call    .next_segment
        jmp     short .token

.to_long:
        jmp     .long
.to_run:
        jmp     .run
.other: jl      .to_long                ; (AH >= 80h: below 10h as a signed byte)
.special:                               ; AL = symbol - 256, AH = 10h + its code's length
        test    al, al
        jz      .to_run

        ; 257..320: a copy of symbol - 254 bytes from an absolute position of
        ; the section, in a field whose width grows with the bytes made: the
        ; smallest of at least 4 bits that holds made - 3. The field goes most
        ; significant bit first, the other way round from the stream: the 16
        ; bits from its first are read, each byte turned round through the
        ; table of reversed bytes, and shifted right by CH = 16 - its width.
        mov     dh, al                  ; DH = the length - 2 (DX is the limit again below)
        add     cl, ah                  ; 16 + the bits taken of the byte at SI
        mov     al, cl
        shr     al, 1
        shr     al, 1
        shr     al, 1
        cbw
        and     cl, 7
        add     si, ax                  ; the field starts CL bits into the byte at SI - 2
        mov     bx, bp
        add     bx, VXF_REV
        mov     ax, [si-1]
        shr     ax, cl
        ss xlatb
        mov     dl, al                  ; the field's second 8 bits
        mov     ax, [si-2]
        shr     ax, cl
        ss xlatb
        mov     ah, al
        mov     al, dl                  ; AX = the 16 bits, the first in bit 15
        xchg    cl, ch
        shr     ax, cl                  ; AX = the source position
        xchg    cl, ch
        sub     cl, ch                  ; CL + the width bits from SI - 2: SI stays if
        js      .borrow                 ; that is 16 or more
.source:
        add     ax, [bp+VXF_START]
        jc      .bad
        mov     bx, di
        sub     bx, ax
        jb      .bad                    ; the source must lie in bytes made
        mov     dl, dh
        mov     dh, 0
        inc     dx
        inc     dx                      ; DX = the length
        cmp     bx, dx
        jb      .bad
        mov     bx, [bp+VXF_END]
        sub     bx, di
        cmp     bx, dx
        jb      .bad                    ; it would pass the section's end
        mov     bx, ds
        xchg    ax, si
        mov     ds, [bp+VXF_OUTSEG]
        xchg    dx, cx
        shr     cx, 1                   ; a word at a time: the source ends before
        rep     movsw                   ; the first byte written, so no word overlaps
        jnc     .even
        movsb
.even:  mov     cx, dx
        mov     ds, bx
        mov     si, ax
        mov     dx, [bp+VXF_STOP]
        test    si, si
        js      .copy_far
        cmp     di, dx
        jb      .look
        jmp     .stop
.copy_far:
        call    .next_segment
        jmp     .token
.borrow:
        dec     si
        add     cl, 8
        js      .borrow
        jmp     short .source

.done:  mov     ax, di
        sub     ax, [bp+VXF_START]
        clc
        jmp     short .exit
.bad:   xor     ax, ax
        stc
.exit:  pop     es
        pop     ds
        pop     bp
        ret


        ; Made - 3 no longer fits a copy's field: it widens by a bit, and the
        ; limit moves on (past 65535 at 16 bits).
.widen: dec     ch
        sub     ax, [bp+VXF_START]
        sub     ax, 3
        shl     ax, 1                   ; 2^width
        jc      .widest
        add     ax, [bp+VXF_START]
        add     ax, 3
        mov     [bp+VXF_LIMIT], ax
        jmp     .stop
.widest:
        mov     word [bp+VXF_LIMIT], 0FFFFh
        jmp     .stop

        ; 256: a run of the previous byte, 2..33 times (5-bit field + 2)
.run:   cmp     di, [bp+VXF_START]
        je      .bad                    ; nothing to repeat yet
        sub     ah, VXF_OTHER
        add     cl, ah
        call    .advance
        mov     ax, [si]
        shr     ax, cl
        lea     bx, [bp+VXF_REV]
        ss xlatb                        ; AL = the next 8 bits, the first in bit 7
        shr     al, 1
        shr     al, 1
        shr     al, 1
        add     cl, 5
        call    .advance
        add     al, 2
        cbw
        mov     bx, [bp+VXF_END]
        sub     bx, di
        cmp     bx, ax
        jb      .bad                    ; it would pass the section's end
        push    cx
        xchg    cx, ax
        mov     al, [es:di-1]
        rep     stosb
        pop     cx
        jmp     .token

; A code of more than 9 bits: the table gave the node that its 10th bit
; starts from, and the rest is walked a bit at a time. AX holds the stream's
; bits from bit CL of the byte at SI up to the end of the byte at SI + 2.
.long:  shl     ax, 1
        xchg    bx, ax                  ; BX = node
        mov     ax, [si+1]
        shr     ax, cl
        shr     ax, 1
        add     cl, VXF_BITS
.lbit:  cmp     cl, 24
        je      .lmore
        inc     cx
        shr     ax, 1
        jc      .lright
        mov     bx, [ss:bx]
        test    bl, 1
        jz      .lbit
        jmp     short .lleaf
.lright:
        mov     bx, [ss:bx+2]
        test    bl, 1
        jz      .lbit
.lleaf: mov     al, cl                  ; past the code
        shr     al, 1
        shr     al, 1
        shr     al, 1
        cbw
        and     cl, 7
        add     si, ax
        js      .lfar
.lsym:  shr     bx, 1
        xchg    ax, bx
        test    ah, ah
        mov     ah, VXF_OTHER           ; (a run or copy: no more code bits to take)
        jnz     .special
        stosb
        jmp     .token
.lfar:  call    .next_segment
        jmp     short .lsym
.lmore: inc     si                      ; the bits in AX are used: the next 16
        inc     si
        mov     cl, 8
        mov     ax, [si+1]
        jmp     short .lbit

; CL bits of the byte at SI are taken (0..16): SI moves on by whole bytes.
; Clobbers BX; keeps AX.
.advance:
        mov     bl, cl
        shr     bl, 1
        shr     bl, 1
        shr     bl, 1
        mov     bh, 0
        and     cl, 7
        add     si, bx
        js      .next_segment
        ret

; SI has reached 8000h: DS moves on by 32 KiB so that SI stays below it and
; a word read at SI never wraps.
.next_segment:
        push    ax
        mov     ax, ds
        add     ax, 800h
        mov     ds, ax
        pop     ax
        and     si, 7FFFh
        ret

; First slot of least weight from SI up to the end marker; the one nearest
; the head wins a tie. -> DI = slot, AX = weight. Clobbers BP. Unrolled: the
; marker's weight 0 stops the scan, so no count is kept.
.search:
        mov     di, si
        mov     ax, [si+2]
        mov     bp, si
.sscan: cmp     [bp+6], ax
        jb      .lighter1
        cmp     [bp+10], ax
        jb      .lighter2
        cmp     [bp+14], ax
        jb      .lighter3
        cmp     [bp+18], ax
        jb      .lighter4
        add     bp, 16
        jmp     short .sscan
.lighter4:
        add     bp, 4
.lighter3:
        add     bp, 4
.lighter2:
        add     bp, 4
.lighter1:
        add     bp, 4
        mov     ax, [bp+2]
        test    ax, ax
        jz      .searched               ; the end marker
        mov     di, bp
        jmp     short .sscan
.searched:
        mov     ax, [di+2]
        ret

%ifndef VX16_COMPACT_TREE
; The picks of the last weight are used up: gathers the entries of the next,
; the lighter queue front's weight. They keep their slots while it is the
; least (the head entry that moves is heavier than the entry whose slot it
; takes; a merged node is heavier than its children), so they are put in
; slot order once. A single entry is picked where it lies in its queue,
; and so are two in a row in one queue that lie in slot order; other pairs
; are written to the picks in order. Else they come from two places: the leaf run's unmoved part U, which lies
; in slot order still (the run is in symbol order, and a leaf moves only
; from the head, so the moved ones come first), and X: the run's moved
; leaves and the merged entries, copied to the picks and sorted there, by
; insertion when few, else through the bit map of slots. U is picked where
; it lies when X is empty, else merged into the picks from the end.
; DS = ES = SS. In: SI = head slot, DX = merged queue's end (both kept).
; Out: CX = the weight, BP -> its picks. Clobbers AX, DI.
.gather:
        mov     bp, [bx+VXF_LF]
        mov     cx, [bp]                ; the leaf front's weight (FFFFh: none left)
        mov     di, [bx+VXF_MF]
        mov     ax, [di]                ; the merged front's
        cmp     cx, ax
        ja      .made_least
        je      .leaf_and_made
        cmp     cx, [bp+4]
        je      .two_leaves
        lea     ax, [bp+4]              ; a leaf alone has the least weight
        mov     [bx+VXF_LF], ax
        ret
.two_leaves:
        cmp     cx, [bp+8]
        je      .several
        lea     di, [bp+8]
        mov     [bx+VXF_LF], di
        jmp     short .two_in_a_row
.made_least:
        xchg    cx, ax                  ; CX = the merged front's weight, AX = the leaf front's
        cmp     cx, [di+4]
        je      .two_made
        mov     bp, di                  ; a merged node alone has the least weight
        add     di, 4
        mov     [bx+VXF_MF], di
        ret
.two_made:
        cmp     cx, [di+8]
        je      .several
        mov     bp, di
        add     di, 8
        mov     [bx+VXF_MF], di
.two_in_a_row:                          ; at BP and BP + 4: picked where they lie if in slot order
        mov     ax, [bp+2]
        mov     di, [bp+6]
        cmp     ax, di
        jb      .two_done
        xchg    ax, di
        jmp     short .two_picks
.leaf_and_made:
        cmp     cx, [bp+4]
        je      .several
        cmp     cx, [di+4]
        je      .several
        lea     ax, [bp+4]
        mov     [bx+VXF_LF], ax
        lea     ax, [di+4]
        mov     [bx+VXF_MF], ax
        mov     ax, [bp+2]
        mov     di, [di+2]
        cmp     ax, di
        jb      .two_picks
        xchg    ax, di
.two_picks:                             ; slots AX < DI
        lea     bp, [bx+VXF_PICKS]
        mov     [bp], cx
        mov     [bp+2], ax
        mov     [bp+4], cx
        mov     [bp+6], di
        mov     word [bp+8], 0FFFFh
.two_done:
        ret
.several:
        mov     [bx+VXF_HEAD], si
        mov     [bx+VXF_ME], dx
        mov     si, [bx+VXF_LF]
        lea     di, [bx+VXF_PICKS]
.moved: cmp     [si], cx
        jne     .no_u
        mov     ax, [si+2]
        test    al, 2
        jz      .has_u
        mov     [di], cx
        mov     [di+2], ax
        add     di, 4
        add     si, 4
        jmp     short .moved
.has_u: mov     dx, si                  ; U starts here and ends at the run's end
        mov     si, cx
        shl     si, 1
        mov     si, [bx+si+VXF_COUNTS]
        jmp     short .run_done
.no_u:  mov     dx, si                  ; U is empty: it ends where it starts
.run_done:
        mov     [bx+VXF_USTART], dx
        mov     [bx+VXF_LF], si
        mov     bp, [bx+VXF_MF]
.merged:
        cmp     [bp], cx
        jne     .merged_all
        mov     ax, [bp+2]
        mov     [di], cx
        mov     [di+2], ax
        add     di, 4
        add     bp, 4
        jmp     short .merged
.merged_all:
        mov     [bx+VXF_MF], bp
        lea     ax, [bx+VXF_PICKS]
        sub     ax, di                  ; -4 * the entries of X
        jnz     .sort
        mov     bp, dx                  ; X is empty: U is picked where it lies
        jmp     short .gathered
.sort:  cmp     ax, -4 * VXF_FEW_X
        jl      .map_sort
        lea     si, [bx+VXF_PICKS+4]
.insert:
        cmp     si, di
        jae     .sorted
        mov     ax, [si+2]
        mov     bp, si
.shift: cmp     [bp-2], ax
        jbe     .put
        mov     cx, [bp-2]
        mov     [bp+2], cx
        sub     bp, 4
        jmp     short .shift
.put:   mov     [bp+2], ax
        add     si, 4
        jmp     short .insert
.sorted:
        mov     cx, [bx+VXF_PICKS]      ; the weight, again
        mov     dx, [bx+VXF_USTART]
        mov     si, [bx+VXF_LF]         ; U's end
        mov     bp, si
        sub     bp, dx
        add     bp, di
        mov     word [bp], 0FFFFh       ; the picks end after X and U
        cmp     si, dx
        je      .picks
.merge_u:                               ; from the end: the larger slot of the two last
        mov     ax, [si-2]
        cmp     [di-2], ax              ; (below X, a 0 slot: U's go on)
        ja      .last_x
        sub     si, 4
        jmp     short .put_last
.last_x:
        mov     ax, [di-2]
        sub     di, 4
.put_last:
        sub     bp, 4
        mov     [bp], cx
        mov     [bp+2], ax
        cmp     si, dx
        jne     .merge_u
.picks: lea     bp, [bx+VXF_PICKS]
.gathered:
        mov     si, [bx+VXF_HEAD]
        mov     dx, [bx+VXF_ME]
        ret

; X through the map: each slot's bit set (bit (s / 4) mod 8 of map byte
; s / 32 + bias), then the map read up from the head's byte and the slots
; written back in order. DI = X's end.
.map_sort:
        mov     [bx+VXF_XEND], di
        cmp     byte [bx+VXF_MAPPED], 0
        jne     .mapped
        mov     byte [bx+VXF_MAPPED], 1
        ; 4 * the number of each byte's lowest set bit: low(2i) = low(i) + 4,
        ; low(2i + 1) = 0 (byte 0 has none). Then the bit of each slot
        ; address's low 5 bits, in every 4th byte, and the map, clear.
        lea     di, [bx+VXF_LOWBIT]
        mov     si, di
        mov     cx, 128
.lowest:
        lodsb
        add     al, 4
        stosb
        mov     al, 0
        stosb
        loop    .lowest
        mov     al, 1
        mov     cl, 8
.bits:  stosb
        inc     di
        inc     di
        inc     di
        shl     al, 1
        loop    .bits
        lea     di, [bx+VXF_MAP]
        mov     cx, VXF_MAP_SIZE / 2
        xor     ax, ax
        rep     stosw
        lea     ax, [bx+VXF_SLOTS]
        mov     cl, 5
        shr     ax, cl
        lea     dx, [bx+VXF_MAP]
        sub     dx, ax
        mov     [bx+VXF_MAPBIAS], dx
        shl     dx, cl
        neg     dx
        mov     [bx+VXF_SLOTBASE], dx   ; map byte m stands for the slots from 32 * m + this
.mapped:
        mov     dx, [bx+VXF_XEND]
        lea     si, [bx+VXF_PICKS]
        mov     bp, [bx+VXF_MAPBIAS]
        add     bx, VXF_SLOTBIT
.mark:  mov     ax, [si+2]
        mov     di, ax
        and     al, 1Ch
        xlatb                           ; its bit
        shr     di, 1
        shr     di, 1
        shr     di, 1
        shr     di, 1
        shr     di, 1
        or      [bp+di], al
        add     si, 4
        cmp     si, dx
        jb      .mark
        add     bx, VXF_LOWBIT - VXF_SLOTBIT
        mov     di, [bx+VXF_HEAD-VXF_LOWBIT]
        shr     di, 1
        shr     di, 1
        shr     di, 1
        shr     di, 1
        shr     di, 1
        add     di, bp                  ; no marked slot lies below the head's byte
        mov     bp, [bx+VXF_SLOTBASE-VXF_LOWBIT]
        lea     si, [bx+VXF_PICKS-VXF_LOWBIT]
.next_word:
        mov     dx, [di]
        inc     di
        inc     di
        test    dx, dx
        jz      .next_word
        mov     word [di-2], 0          ; (its bits are all taken now)
        lea     cx, [di-2]
        shl     cx, 1
        shl     cx, 1
        shl     cx, 1
        shl     cx, 1
        shl     cx, 1
        add     cx, bp                  ; the slot of the low byte's bit 0
        test    dl, dl
        jz      .byte_done
.next_bit:
        mov     al, dl
        xlatb                           ; 4 * the lowest bit's number
        xor     ah, ah
        add     ax, cx
        mov     [si+2], ax
        add     si, 4
        mov     al, dl
        dec     al
        and     dl, al                  ; that bit off
        jnz     .next_bit
.byte_done:
        add     cx, 32
        mov     dl, dh                  ; then the high byte's
        mov     dh, 0
        test    dl, dl
        jnz     .next_bit
        cmp     si, [bx+VXF_XEND-VXF_LOWBIT]
        jb      .next_word
        sub     bx, VXF_LOWBIT
        mov     di, si
        jmp     .sorted
%endif
