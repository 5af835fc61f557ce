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

%define VXP VXF_                        ;; the prefix of the names in the shared parts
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
%include "start16.inc"
%include "tree16.inc"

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

%include "directory16.inc"
%include "decode16f.inc"
%include "tree16_subs.inc"
