; =============================================================================
; unpack16f.asm -- unpacks one section of a VORTANIX archive, fast: codes of
; up to 9 bits are decoded by one table look-up. 8086, real mode. NASM
; syntax. Position-independent: assemble it alone with `nasm -f bin`
; (vx_unpack16f is at offset 0, vx_unpack16f_again at offset 4) or %include
; it into your program.
;
; Size:        1811 bytes of code, no data.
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
;              tree is built; decoding a section takes at most 16).
; Work area:   VX_UNPACK16F_WORK (3943) bytes at SS:BX, in the
;              stack segment. Nothing outside the output and the work area is
;              written.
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
;              through the second entry: 114 cycles per output byte (eu;
;              158 bus-bound) over all kinds, 157 (220) on machine code,
;              the slowest kind; 12.7 and 18.3 instructions. The tree and
;              the tables take 49 900 to 635 000 cycles (656 000 with every
;              symbol).
;
; How it works: the code tree is rebuilt as vx_unpack16 does (see there), and
; then a table of 512 words is filled from it, a level of the tree at a
; time: entry i tells what the code in the next 9 bits i (first bit in bit 0)
; is -- a literal and its length, the run or copy symbol and its length, or
; for a code longer than 9 bits the tree node that its 10th bit starts from.
; The next 9 bits are the word at SI shifted right by the CL bits of its
; first byte already taken, so there is no bit buffer to refill. A copy's
; source field goes most significant bit first, the other way round from
; the stream: its bytes are turned round through a table of reversed bytes.
; =============================================================================

        cpu     8086
        bits    16

; Work area layout: offsets from the decoding table, which lies at BX rounded
; up to a multiple of 4, + 40 (so that the variables below it are reached
; with short displacements).
VXF_ROOT        equ     -40             ; root node reference
VXF_START       equ     -38             ; output offset of the section's first byte
VXF_END         equ     -36             ; output offset just past its last byte
VXF_WIDTH       equ     -34             ; bits of the next copy's source field (a byte)
VXF_MASK        equ     -32             ; -2^width: made - 3 & mask <> 0 widens the field
VXF_INDEX       equ     -30             ; section index
VXF_COUNT       equ     -28             ; symbols present
VXF_OUTSEG      equ     -26             ; output segment, normalised
VXF_DIR         equ     -24             ; the directory's offset from the archive's start
VXF_LEFT        equ     -22             ; merges to go
VXF_MF          equ     -20             ; front of the merged queue
VXF_LF          equ     -18             ; front of the leaf queue
VXF_ME          equ     -16             ; end of the merged queue, while entries are gathered
VXF_CURSOR      equ     -12             ; no marked slot lies below this map byte
VXF_LEAST       equ     -10             ; the weight of the marked slots
VXF_MAPBIAS     equ     -8              ; the map byte of slot address s is s / 32 + this
VXF_HEAD        equ     -6              ; the head slot while entries are gathered
VXF_VARIABLES   equ     40
VXF_TABLE       equ     0               ; 512 words, one per value of the next 9 bits
VXF_COUNTS      equ     0               ; a word per weight 0..255, while the leaves are sorted
VXF_LOWBIT      equ     0               ; then 256 bytes: 4 * the number of a byte's lowest set bit
VXF_SLOTBIT     equ     256             ; and 32: at 4n, the bit of slot address 4n in its map byte
VXF_FEW         equ     52              ; up to this many symbols, the merge list is searched
VXF_REV         equ     1024            ; 256 bytes: each byte with its bits in reverse order
VXF_MAP         equ     1280            ; a bit per slot: the slots that hold the least weight
VXF_MAP_SIZE    equ     44
VXF_SLOTS       equ     1324            ; 321 slots of 4 bytes: node and queue entry while
                                        ; live, a node's two children once freed
VXF_QUEUE       equ     VXF_SLOTS + 321 * 4 ; 323 entries of 4 bytes: weight and slot;
                                        ; the merged queue, then the leaves and an end
VXF_BITS        equ     9               ; bits that the table decodes at once
VX_UNPACK16F_WORK equ   3 + VXF_VARIABLES + VXF_QUEUE + 323 * 4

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

        ; Normalise both far pointers, as vx_unpack16 does.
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
        jnz     .directory              ; tree and table are in the work area already

        ; Frequency table: plain bytes 00..DF are one weight each, a byte
        ; E0+n-1 and a value byte are n equal weights. Each present symbol
        ; takes the next slot, in symbol order: its leaf and its weight.
        push    ss
        pop     es
        mov     bp, si                  ; BP = the archive's first byte
        lea     di, [bx+VXF_SLOTS]
        xor     dx, dx                  ; DX = next symbol
.item:  lodsb
        mov     cl, 1
        cmp     al, 0E0h
        jb      .weights
        and     al, 1Fh
        mov     cl, al
        inc     cx
        lodsb
.weights:
        mov     ch, al                  ; CH = weight, CL = how many symbols
        mov     al, cl
        mov     ah, 0
        add     ax, dx
        cmp     ax, 321
        ja      .bad                    ; a repeat past the last symbol
        test    ch, ch
        jnz     .leaf
        xchg    ax, dx                  ; absent symbols take no slot
        cmp     dx, 321
        jb      .item
        jmp     short .read
.leaf:  mov     ax, dx
        shl     ax, 1
        inc     ax
        stosw
        mov     al, ch
        mov     ah, 0
        stosw
        inc     dx
        dec     cl
        jnz     .leaf
.next:  cmp     dx, 321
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
        lea     si, [bx+VXF_SLOTS]     ; SI = head slot, DX = entries from the head
        cmp     dx, VXF_FEW
        ja      .many

        ; Few symbols: the merge list's own steps, searching it for the
        ; lightest entries, cost less than sorting and queueing them.
.few:   cmp     dx, 1
        jbe     .few_built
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
        lea     dx, [bx+VXF_QUEUE+4]   ; after the merged queue's first entry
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
        ; weight word becomes its queue entry.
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

        lea     di, [bx+VXF_MAP]
        mov     cx, VXF_MAP_SIZE / 2
        xor     ax, ax
        rep     stosw
        ; 4 * the number of each byte's lowest set bit (the counts are done
        ; with): low(2i) = low(i) + 4, low(2i + 1) = 0; then the bit of each
        ; slot address's low 5 bits, in every 4th byte.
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
        lea     ax, [bx+VXF_SLOTS]
        mov     cl, 5
        shr     ax, cl
        lea     dx, [bx+VXF_MAP]
        sub     dx, ax
        mov     [bx+VXF_MAPBIAS], dx

        ; Merge: A and B are the first entries of least weight from the
        ; head on; the head entry moves into A's slot, the head slot takes
        ; the new node's children and the new node takes B's slot.
        lea     si, [bx+VXF_SLOTS]     ; SI = head slot
        mov     ax, [bx+VXF_COUNT]
        dec     ax
        mov     [bx+VXF_LEFT], ax      ; merges to go
        xor     cx, cx                  ; CX = slots marked in the map
        lea     dx, [bx+VXF_QUEUE]     ; DX = the merged queue's end
.merge: dec     word [bx+VXF_LEFT]
        js      .built
        call    .lightest               ; DI = A's slot, AX = its weight
        push    ax
        cmp     di, si
        je      .head_taken             ; A is the head: its node is the left child already
        mov     ax, [di]
        xchg    ax, [si]                ; the freed head slot: left child A ...
        mov     [di], ax                ; ... and the head entry moves into A's slot
        mov     bp, [si+2]
        mov     [di+2], bp
        mov     [bp+2], di              ; the head entry's queue entry follows it
.head_taken:
        add     si, 4
        call    .lightest               ; DI = B's slot, AX = its weight
        mov     bp, [di]
        mov     [si-2], bp              ; ... right child B
        pop     bp
        add     ax, bp
        jc      .heavy
        cmp     ax, 0FFFFh
        je      .heavy
.sum:   mov     bp, dx
        mov     [bp], ax
        mov     [bp+2], di
        mov     word [bp+4], 0FFFFh
        lea     ax, [si-4]
        mov     [di], ax                ; B's slot: the new node ...
        mov     [di+2], bp              ; ... at the merged queue's end
        add     dx, 4
        jmp     short .merge
.heavy: mov     ax, 0FFFEh              ; outweighs all others together: no comparison changes
        jmp     short .sum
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
        lodsw
        xchg    al, ah
        shr     ax, 1
        shr     ax, 1
        mov     di, [ss:bx+VXF_INDEX]
        cmp     di, ax
        jae     .bad
        shl     di, 1
        shl     di, 1
        add     di, si
        mov     cx, [di-2]
        mov     dx, [di]
        xchg    cl, ch
        xchg    dl, dh
        dec     si
        dec     si
        add     si, cx
        mov     ax, si
        rcr     ax, 1
        mov     cl, 3
        shr     ax, cl
        mov     cx, ds
        add     ax, cx
        mov     ds, ax
        and     si, 15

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
        mov     byte [bp+VXF_WIDTH], 4
        mov     word [bp+VXF_MASK], 0FFF0h
        xchg    dx, ax                  ; DX = the output's end
        mov     cl, 0                   ; CL = bits of the byte at SI already taken

        ; Tokens until the section's end. The next 9 bits are the word at SI
        ; shifted right by CL; a literal goes round the loop from .look on.
.token: cmp     di, dx
        jae     .done
.look:  mov     ax, [si]
        shr     ax, cl
        and     ax, (1 << VXF_BITS) - 1
        shl     ax, 1
        add     ax, bp
        xchg    bx, ax
        mov     ax, [ss:bx]
        cmp     ah, VXF_OTHER
        jae     .other
        add     cl, ah                  ; past the literal's code
        mov     bl, cl
        shr     bl, 1
        shr     bl, 1
        shr     bl, 1
        mov     bh, 0
        and     cl, 7
        add     si, bx
        js      .literal_far
.literal:
        stosb
        cmp     di, dx
        jb      .look
        jmp     short .done
.literal_far:
        call    .next_segment
        jmp     short .literal

.done:  mov     ax, di
        sub     ax, [bp+VXF_START]
        clc
        jmp     short .exit
.bad_pop:
        pop     ax
.bad:   xor     ax, ax
        stc
.exit:  pop     es
        pop     ds
        pop     bp
        ret

.other: test    ah, ah
        js      .long
        mov     ch, ah
        and     ch, 0Fh
        add     cl, ch
        call    .advance
.special:                               ; AL = symbol - 256
        test    al, al
        jnz     .copy
        ; 256: a run of the previous byte, 2..33 times (5-bit field + 2)
        cmp     di, [bp+VXF_START]
        je      .bad                    ; nothing to repeat yet
        mov     ch, 5
        call    .field
        inc     ax
        inc     ax
        mov     bx, dx
        sub     bx, di
        cmp     bx, ax
        jb      .bad                    ; it would pass the section's end
        push    cx
        xchg    cx, ax
        mov     al, [es:di-1]
        rep     stosb
        pop     cx
        jmp     short .token

; A code of more than 9 bits: the table gave the node after its first 9;
; the rest is walked one bit at a time.
.long:  add     cl, VXF_BITS
        call    .advance
        shl     ax, 1
        xchg    bx, ax                  ; BX = node
.lbit:  mov     al, [si]
        shr     al, cl
        inc     cx
        test    cl, 8
        jz      .lgot
        mov     cl, 0
        inc     si
        jns     .lgot
        call    .next_segment
.lgot:  shr     al, 1
        jc      .lright
        mov     bx, [ss:bx]
        test    bl, 1
        jz      .lbit
        jmp     short .lleaf
.lright:
        mov     bx, [ss:bx+2]
        test    bl, 1
        jz      .lbit
.lleaf: shr     bx, 1
        xchg    ax, bx
        test    ah, ah
        jnz     .special
        stosb
        jmp     .token

        ; 257..320: a copy of symbol - 254 bytes from an absolute position of
        ; the section. The position's width grows with the bytes made: the
        ; smallest of at least 4 bits that holds made - 3.
.copy:  add     al, 2
        mov     ah, 0
        push    ax                      ; the length
        mov     ax, di
        sub     ax, [bp+VXF_START]
        sub     ax, 3
        jb      .bad_pop                ; fewer bytes made than any copy needs
.widen: test    ax, [bp+VXF_MASK]
        jz      .source
        shl     word [bp+VXF_MASK], 1
        inc     byte [bp+VXF_WIDTH]
        jmp     short .widen
.source:
        mov     ch, [bp+VXF_WIDTH]
        call    .field                  ; AX = source position
        pop     bx                      ; BX = length
        push    cx
        mov     cx, di
        sub     cx, [bp+VXF_START]
        sub     cx, ax
        jb      .bad_copy               ; the source must lie in bytes made
        cmp     cx, bx
        jb      .bad_copy
        mov     cx, dx
        sub     cx, di
        cmp     cx, bx
        jb      .bad_copy               ; it would pass the section's end
        mov     cx, bx
        add     ax, [bp+VXF_START]
        push    ds
        push    si
        mov     si, es
        mov     ds, si
        xchg    si, ax
        rep     movsb
        pop     si
        pop     ds
        pop     cx
        jmp     .token
.bad_copy:
        pop     cx
        jmp     .bad

; CH-bit field (4..16), most significant bit first -> AX. The stream's bits
; come first in bit 0 and the field's first in its top bit, so each byte of
; it is turned round through the table of reversed bytes. Clobbers BX, CH.
.field: lea     bx, [bp+VXF_REV]
        mov     ax, [si]
        shr     ax, cl
        ss xlatb                        ; AL = the next 8 bits, the first in bit 7
        sub     ch, 8
        ja      .wide
        neg     ch                      ; CH = 8 - width
        xchg    cl, ch
        shr     al, cl
        xchg    cl, ch
        neg     ch
        add     ch, 8
        add     cl, ch                  ; past the field
        mov     ah, 0
        jmp     short .advance
.wide:  inc     si                      ; CH = width - 8; the first 8 bits are taken
        jns     .second
        call    .next_segment
.second:
        mov     ah, al
        mov     dx, [si]
        shr     dx, cl
        mov     al, dl
        ss xlatb
        mov     dl, 8
        sub     dl, ch
        xchg    cl, dl
        shr     ax, cl                  ; AX = the field
        mov     cl, dl
        add     cl, ch                  ; past the field
        mov     dx, [bp+VXF_END]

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

; The first entry of least weight from the head on, taken off the map of
; the slots that hold that weight (CX of them are marked). When the map is
; empty, the entries of the next weight are marked in it first: the fronts
; of the leaf queue and of the merged queue hold them; a single one is
; taken at once. Entry at .lightest, after the steps for a new weight (so
; that short jumps reach both ways). -> DI = its slot, AX = its weight.
; DS = SS, SI = the head slot, DX = the merged queue's end (kept). Clobbers BP.
.next_weight:
        mov     bp, [bx+VXF_LF]
        mov     ax, [bp]
        mov     di, [bx+VXF_MF]
        cmp     ax, [di]
        ja      .made_least
        je      .several                ; both fronts weigh the least
        cmp     ax, [bp+4]
        je      .several
        add     bp, 4                   ; a leaf alone has the least weight: no map
        mov     [bx+VXF_LF], bp
        mov     di, [bp-2]
        ret
.made_least:
        mov     ax, [di]
        cmp     ax, [di+4]
        je      .several
        add     di, 4                   ; a merged node alone has the least weight
        mov     [bx+VXF_MF], di
        mov     di, [di-2]
        ret
.several:
        mov     [bx+VXF_LEAST], ax
        mov     di, si                  ; no slot below the head's is live
        shr     di, 1
        shr     di, 1
        shr     di, 1
        shr     di, 1
        shr     di, 1
        add     di, [bx+VXF_MAPBIAS]
        mov     [bx+VXF_CURSOR], di
        mov     [bx+VXF_HEAD], si
        mov     [bx+VXF_ME], dx
        call    .gather
        mov     [bx+VXF_LF], bp
        mov     bp, [bx+VXF_MF]
        call    .gather
        mov     [bx+VXF_MF], bp
        mov     si, [bx+VXF_HEAD]
        mov     dx, [bx+VXF_ME]
        jmp     short .pick
.lightest:
        jcxz    .next_weight
.pick:  mov     di, [bx+VXF_CURSOR]
.scan:  mov     al, [di]
        test    al, al
        jnz     .found
        inc     di
        jmp     short .scan
.found: mov     [bx+VXF_CURSOR], di
        mov     ah, al
        dec     ah
        and     ah, al
        mov     [di], ah                ; its lowest bit taken off
        sub     di, [bx+VXF_MAPBIAS]
        shl     di, 1
        shl     di, 1
        shl     di, 1
        shl     di, 1
        shl     di, 1
        mov     bp, di                  ; the slot of the byte's bit 0
        mov     ah, 0
        mov     di, ax
        mov     al, [bx+di+VXF_LOWBIT]
        add     ax, bp
        xchg    di, ax
        dec     cx
        mov     ax, [bx+VXF_LEAST]
        ret
; Marks the slots of the queue entries of weight AX from BP on, counting
; them in CX; BP moves past them. Bit n of map byte k stands for the slot at
; 32 * k + 4 * n. Clobbers DX, SI, DI.
.gather:
        cmp     [bp], ax
        jne     .gathered
        mov     si, [bp+2]
        mov     di, si
        and     di, 1Ch
        mov     dl, [bx+di+VXF_SLOTBIT] ; its bit
        shr     si, 1
        shr     si, 1
        shr     si, 1
        shr     si, 1
        shr     si, 1
        add     si, [bx+VXF_MAPBIAS]   ; its map byte
        or      [si], dl
        inc     cx
        add     bp, 4
        jmp     short .gather
.gathered:
        ret

