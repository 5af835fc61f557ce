; Made by depack/inline.py from src/unpack16.asm and the parts that it
; includes: change those and run the script again.
; =============================================================================
; unpack16.asm -- unpacks one section of a VORTANIX archive. 8086, real mode.
; Licence: zlib (see LICENSE); link it into any program, no credit required.
; NASM syntax. Position-independent: assemble it alone with `nasm -f bin`
; (vx_unpack16 is at offset 0, vx_unpack16_again at offset 4) or %include it
; into your program.
;
; Size:        1464 bytes of code, no data (620 bytes with VX16_COMPACT_TREE).
; Calling sequence (near):
;     lds   si, [archive_ptr]     ; DS:SI -> first byte of the archive (any far
;                                 ;          pointer; it may be 64 KiB or more long)
;     les   di, [output_ptr]      ; ES:DI -> output buffer (any far pointer)
;     mov   ax, SECTION           ; AX    =  section index, from 0
;     mov   bx, work_area         ; SS:BX -> VX_UNPACK16_WORK bytes, any alignment
;     call  vx_unpack16
;     jc    error
;     ; AX = section length in bytes
; Another section of the same archive, with the same work area untouched
; since a call that returned CF = 0: `call vx_unpack16_again` with the same
; registers. It skips the frequency table and the code tree, which are the
; same for every section and cost the most on a short section.
; In:          DS:SI, ES:DI, AX, BX as above. DF may be either.
; Out:         CF = 0: AX = number of bytes written to the output.
;              CF = 1: AX = 0; the archive is damaged (a table or token that
;                  the writer never makes), the section does not exist, or the
;                  output would not fit its segment (below). The output may
;                  hold part of the section.
; Preserved:   DS, ES, BP, SS, SP.
; Clobbered:   BX, CX, DX, SI, DI, flags (DF = 0 on return).
; Stack:       at most 18 bytes, the return address included.
; Work area:   VX_UNPACK16_WORK (4755) bytes at SS:BX (1307 bytes with
;              VX16_COMPACT_TREE), in the stack segment so that the tree walk
;              reaches it through BP while DS and ES hold the stream and the
;              output. In a .COM program any buffer will do. Nothing outside
;              the output and the work area is written.
; In place:    the table and the directory entry are read before the first
;              output byte is written, then the stream strictly in order, a
;              byte when its first bit is needed (read-ahead: 0 bytes). So
;              the archive may lie over the output, its section's stream
;              ending `vtx margins` bytes past the output's end (README).
; Speed:       by the 8088 cost model on realistic data (depack/README.md),
;              through the second entry: 258 cycles per output byte (eu;
;              331 bus-bound) over all kinds, 385 (496) on machine code, the
;              slowest kind; 24.2 and 36.7 instructions. The tree takes
;              18 000 to 477 000 cycles (492 000 with every symbol); with
;              VX16_COMPACT_TREE 18 000 to 3 250 000 (3 480 000).
; Output:      the section is written from the normalised output address, so
;              (output address mod 16) + length must stay below 65536: always
;              true for a paragraph-aligned buffer or a section of at most
;              65520 bytes.
; Option:      VX16_COMPACT_TREE defined (`nasm -DVX16_COMPACT_TREE`, or a
;              %define before the %include) gives the compact tree build: the
;              merge list searched for the lightest entries at every merge, as
;              the writer does. 844 bytes of code and 3448 of work area fewer,
;              the same calls, checks, stack, decoding and output; the tree
;              takes up to 7 times as long on a large table (0.7 s at
;              4.77 MHz with every symbol), as long on a small one.
;
; How it works: the frequency table at the archive's start is read into a
; merge list of slots, and the code tree is rebuilt with the writer's exact
; merge steps, tie-breaks included. Each merge frees the slot at the list's
; head, and the new inner node's two children go there, so the tree needs no
; room of its own. Up to 52 symbols, the list is searched for the lightest
; entries at each merge, as the writer does: that costs less than setting up
; anything faster. Above that they are found without searching the list:
; the least weight never falls, and the entries of the least weight keep
; their slots while it is the least (the head entry that moves is heavier
; than the entry whose slot it takes; a merged node is heavier than its
; children). So when the least weight moves on, its entries are put in
; slot order once, as a list of picks. They come from two queues: the
; leaves, sorted by weight once, and the merged nodes, which are made in
; order of weight. A weight held by one entry or two needs no sorting. Else
; the leaves of that weight that never moved are in slot order already (a
; leaf moves only from the head, so the moved ones are the run's first);
; the rest are sorted by insertion when few, else through a bit map of the
; slots, and the unmoved leaves are merged in. Weights are
; 16-bit and a merged weight stops at 65534: all weights together add up to
; at most 81855, so an entry that reaches 65534 outweighs all others
; together and no comparison changes.
; A node reference is a leaf's 2 * symbol + 1 (odd), or the SS offset of an
; inner node's children (even). Bits are taken from bit 0 of each byte up,
; through a one-byte buffer in DL that carries a marker bit above the unread
; bits, so a byte is fetched only when its first bit is needed.
; =============================================================================

        cpu     8086
        bits    16

; Work area layout, from BX rounded up to a multiple of 4 (to even in the
; compact build, whose tree needs only the slots).
VX16_ROOT       equ     0               ; root node reference
VX16_START      equ     2               ; output offset of the section's first byte
VX16_END        equ     4               ; output offset just past its last byte
VX16_WIDTH      equ     6               ; bits of the next copy's source field
VX16_MASK       equ     8               ; -2^width: made - 3 & mask <> 0 widens the field
VX16_INDEX      equ     10              ; section index
VX16_COUNT      equ     12              ; symbols present
VX16_OUTSEG     equ     14              ; output segment, normalised
VX16_DIR        equ     16              ; the directory's offset from the archive's start
%ifdef VX16_COMPACT_TREE
VX16_SLOTS      equ     18              ; 321 slots of 4 bytes: merge list, then tree,
                                        ; and one more that marks the list's end
VX_UNPACK16_WORK equ    1 + VX16_SLOTS + 322 * 4 ; (BX is rounded up to even only)
%else
VX16_MF         equ     18              ; front of the merged queue
VX16_LF         equ     20              ; front of the leaf queue
VX16_ME         equ     22              ; end of the merged queue, while entries are gathered
VX16_HEAD       equ     24              ; the head slot, while entries are gathered
VX16_MAPBIAS    equ     26              ; the map byte of slot address s is s / 32 + this
VX16_SLOTBASE   equ     28              ; map byte m stands for the slots from 32 * m + this
VX16_USTART     equ     30              ; where the gathered leaf run's unmoved part starts
VX16_XEND       equ     32              ; the end of the entries being sorted through the map
VX16_LAST       equ     34              ; the root's slot: the head's last
VX16_MAPPED     equ     36              ; nonzero once the map and its two tables are made
VX16_MAP        equ     38              ; a bit per slot, set while its entry is sorted, and
VX16_MAP_SIZE   equ     44              ; a zero byte past the last, as it is read by words
VX16_SLOTS      equ     84              ; 321 slots of 4 bytes: node and queue entry while
                                        ; live, a node's two children once freed
VX16_QUEUE      equ     VX16_SLOTS + 321 * 4 ; 323 entries of 4 bytes: weight and slot;
                                        ; the merged queue, then the leaves and an end
VX16_COUNTS     equ     VX16_QUEUE + 323 * 4 ; a word per weight 0..255: then each
                                        ; weight's leaf run's end
VX16_LOWBIT     equ     VX16_COUNTS + 256 * 2 ; 256 bytes: 4 * the number of a byte's lowest set bit
VX16_SLOTBIT    equ     VX16_LOWBIT + 256 ; and 32: at 4n, the bit of slot address 4n in its map byte
VX16_PICKS      equ     VX16_SLOTBIT + 32 + 4 ; 322 entries like the queue's: the picks of
                                        ; one weight in slot order, and an end; a 0 slot before
VX16_FEW        equ     52              ; up to this many symbols, the merge list is searched
VX16_FEW_X      equ     8               ; up to this many, X is sorted by insertion
VX_UNPACK16_WORK equ    3 + VX16_PICKS + 322 * 4
%endif

vx_unpack16:                            ; offset 0
        mov     ch, 0
        jmp     short vx16_unpack
vx_unpack16_again:                      ; offset 4
        mov     ch, 1
vx16_unpack:
        cld
        push    bp
        push    ds
        push    es
%ifdef VX16_COMPACT_TREE
        inc     bx
        and     bl, 0FEh                ; even: inner node references are even
%else
        add     bx, 3
        and     bl, 0FCh                ; a multiple of 4: inner node references are even,
                                        ; and a slot's address tells its bit in the map
%endif
        mov     [ss:bx+VX16_INDEX], ax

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
        mov     [ss:bx+VX16_OUTSEG], ax
        and     di, 15
        mov     [ss:bx+VX16_START], di
        test    ch, ch
        jnz     .directory              ; the tree is in the work area already

        ; Frequency table: plain bytes 00..DF are one weight each, a byte
        ; E0+n-1 and a value byte are n equal weights. Each present symbol
        ; takes the next slot, in symbol order: its leaf and its weight.
        push    ss
        pop     es
        push    si                      ; the archive's first byte
        lea     di, [bx+VX16_SLOTS]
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
        lea     dx, [bx+VX16_SLOTS+4]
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
        mov     [ss:bx+VX16_DIR], ax
        mov     si, bp

        ; Rebuild the tree in the work area, with DS = SS. Every section
        ; shares it, so the second entry can skip all this.
        push    ds
        push    si
        push    ss
        pop     ds
        mov     [bx+VX16_COUNT], dx
        lea     si, [bx+VX16_SLOTS]     ; SI = head slot, DX = entries from the head
%ifndef VX16_COMPACT_TREE
        cmp     dx, VX16_FEW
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
.many:  lea     di, [bx+VX16_COUNTS]
        mov     cx, 256
        xor     ax, ax
        rep     stosw
        mov     cx, dx
.count: mov     di, [si+2]
        shl     di, 1
        inc     word [bx+di+VX16_COUNTS]
        add     si, 4
        loop    .count
        lea     dx, [bx+VX16_QUEUE+4]   ; after the merged queue's first entry
        lea     si, [bx+VX16_COUNTS+2]
        mov     cx, 255
.place: lodsw
        mov     [si-2], dx
        shl     ax, 1
        shl     ax, 1
        add     dx, ax
        loop    .place
        mov     di, dx
        mov     word [di], 0FFFFh       ; past the last leaf, heavier than any entry
        lea     di, [bx+VX16_QUEUE]
        mov     word [di], 0FFFFh       ; the merged queue, empty
        mov     [bx+VX16_MF], di
        add     di, 4
        mov     [bx+VX16_LF], di

        ; Each slot's leaf takes its place in the leaf queue; the slot's
        ; weight word becomes its queue entry. Each weight's count word ends
        ; up just past its leaves.
        lea     si, [bx+VX16_SLOTS]
        mov     cx, [bx+VX16_COUNT]
.queue: mov     ax, [si+2]
        mov     di, ax
        shl     di, 1
        mov     bp, [bx+di+VX16_COUNTS]
        add     word [bx+di+VX16_COUNTS], 4
        mov     [bp], ax
        mov     [bp+2], si
        mov     [si+2], bp
        add     si, 4
        loop    .queue

        mov     byte [bx+VX16_MAPPED], 0 ; the map and its tables are made when first needed

        ; Merge: A and B are the first entries of least weight from the
        ; head on; the head entry moves into A's slot, the head slot takes
        ; the new node's children and the new node takes B's slot. The
        ; entries of each least weight are gathered once, in slot order, as
        ; picks: entries of (weight, slot), with an entry of another weight
        ; after the last. A moved entry's queue entry has bit 1 of its slot
        ; set, which changes no comparison of slots (they are 4 apart).
        lea     si, [bx+VX16_SLOTS]     ; SI = head slot
        lea     dx, [bx+VX16_QUEUE]     ; DX = the merged queue's end
        mov     ax, [bx+VX16_COUNT]
        dec     ax
        shl     ax, 1
        shl     ax, 1
        add     ax, si
        mov     [bx+VX16_LAST], ax      ; the root's slot: the head gets there last
        lea     bp, [bx+VX16_PICKS]     ; BP = next pick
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
        cmp     si, [bx+VX16_LAST]
        jae     .built                  ; (the picks run out after the last merge)
        call    .gather
        jmp     short .take_a
.gather_b:
        call    .gather
        jmp     short .take_b
%endif
.built: mov     ax, [si]
        mov     [bx+VX16_ROOT], ax
        pop     si
        pop     ds

.directory:
        add     si, [ss:bx+VX16_DIR]
        lodsw                           ; entry 0's offset is 4 * the section count
        xchg    al, ah
        shr     ax, 1
        shr     ax, 1
        mov     di, [ss:bx+VX16_INDEX]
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

        mov     di, [ss:bx+VX16_START]
        mov     ax, di
        add     ax, dx
        jc      .bad                    ; the output would wrap its segment
        mov     [ss:bx+VX16_END], ax
        mov     es, [ss:bx+VX16_OUTSEG]
        test    dx, dx
        jz      .done
        cmp     word [ss:bx+VX16_COUNT], 0
        je      .bad                    ; bytes to make but no code
        mov     word [ss:bx+VX16_WIDTH], 4
        mov     word [ss:bx+VX16_MASK], 0FFF0h
        mov     dl, 1                   ; bit buffer: only the marker, so the first bit loads a byte

        ; Tokens until the section's end: the code walks the tree from the
        ; root, 0 = left, 1 = right.
.token: cmp     di, [ss:bx+VX16_END]
        jae     .done
        mov     bp, [ss:bx+VX16_ROOT]
        test    bp, 1
        jnz     .symbol                 ; a one-leaf tree: codes of no bits
.walk:  shr     dl, 1
        jnz     .step
        call    .load
.step:  jc      .right
        mov     bp, [bp]
        test    bp, 1
        jz      .walk
        jmp     short .symbol
.right: mov     bp, [bp+2]
        test    bp, 1
        jz      .walk
.symbol:
        shr     bp, 1
        mov     ax, bp
        test    ah, ah
        jnz     .long
        stosb                           ; 0..255: a literal
        jmp     short .token

.done:  mov     ax, di
        sub     ax, [ss:bx+VX16_START]
        clc
        jmp     short .exit
.bad:   xor     ax, ax
        stc
.exit:  pop     es
        pop     ds
        pop     bp
        ret

.long:  cmp     ax, 256
        jne     .copy
        ; 256: a run of the previous byte, 2..33 times (5-bit field + 2)
        cmp     di, [ss:bx+VX16_START]
        je      .bad                    ; nothing to repeat yet
        mov     cx, 5
        call    .field
        inc     ax
        inc     ax
        mov     cx, [ss:bx+VX16_END]
        sub     cx, di
        cmp     cx, ax
        jb      .bad                    ; it would pass the section's end
        xchg    cx, ax
        mov     al, [es:di-1]
        rep     stosb
        jmp     short .token

        ; 257..320: a copy of symbol - 254 bytes from an absolute position of
        ; the section. The position's width grows with the bytes made: the
        ; smallest of at least 4 bits that holds made - 3.
.copy:  sub     ax, 254
        mov     bp, ax                  ; BP = length
        mov     ax, di
        sub     ax, [ss:bx+VX16_START]
        sub     ax, 3
        jb      .bad                    ; fewer bytes made than any copy needs
.widen: test    ax, [ss:bx+VX16_MASK]
        jz      .source
        shl     word [ss:bx+VX16_MASK], 1
        inc     word [ss:bx+VX16_WIDTH]
        jmp     short .widen
.source:
        mov     cx, [ss:bx+VX16_WIDTH]
        call    .field                  ; AX = source position
        mov     cx, di
        sub     cx, [ss:bx+VX16_START]
        sub     cx, ax
        jb      .bad                    ; the source must lie in bytes made
        cmp     cx, bp
        jb      .bad
        mov     cx, [ss:bx+VX16_END]
        sub     cx, di
        cmp     cx, bp
        jb      .bad                    ; it would pass the section's end
        mov     cx, bp
        add     ax, [ss:bx+VX16_START]
        push    ds
        push    si
        mov     si, es
        mov     ds, si
        xchg    si, ax
        rep     movsb
        pop     si
        pop     ds
        jmp     .token

; CX-bit field, most significant bit first -> AX. Clobbers CX.
.field: xor     ax, ax
.fbit:  shr     dl, 1
        jnz     .fhave
        call    .load
.fhave: adc     ax, ax
        loop    .fbit
        ret

; Next stream byte into DL with the marker bit; CF = its bit 0. A stream
; may be longer than 64 KiB, so DS moves on when SI wraps.
.load:  mov     dl, [si]
        inc     si
        jnz     .loaded
        push    ax
        mov     ax, ds
        add     ax, 1000h
        mov     ds, ax
        pop     ax
.loaded:
        stc
        rcr     dl, 1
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
        mov     bp, [bx+VX16_LF]
        mov     cx, [bp]                ; the leaf front's weight (FFFFh: none left)
        mov     di, [bx+VX16_MF]
        mov     ax, [di]                ; the merged front's
        cmp     cx, ax
        ja      .made_least
        je      .leaf_and_made
        cmp     cx, [bp+4]
        je      .two_leaves
        lea     ax, [bp+4]              ; a leaf alone has the least weight
        mov     [bx+VX16_LF], ax
        ret
.two_leaves:
        cmp     cx, [bp+8]
        je      .several
        lea     di, [bp+8]
        mov     [bx+VX16_LF], di
        jmp     short .two_in_a_row
.made_least:
        xchg    cx, ax                  ; CX = the merged front's weight, AX = the leaf front's
        cmp     cx, [di+4]
        je      .two_made
        mov     bp, di                  ; a merged node alone has the least weight
        add     di, 4
        mov     [bx+VX16_MF], di
        ret
.two_made:
        cmp     cx, [di+8]
        je      .several
        mov     bp, di
        add     di, 8
        mov     [bx+VX16_MF], di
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
        mov     [bx+VX16_LF], ax
        lea     ax, [di+4]
        mov     [bx+VX16_MF], ax
        mov     ax, [bp+2]
        mov     di, [di+2]
        cmp     ax, di
        jb      .two_picks
        xchg    ax, di
.two_picks:                             ; slots AX < DI
        lea     bp, [bx+VX16_PICKS]
        mov     [bp], cx
        mov     [bp+2], ax
        mov     [bp+4], cx
        mov     [bp+6], di
        mov     word [bp+8], 0FFFFh
.two_done:
        ret
.several:
        mov     [bx+VX16_HEAD], si
        mov     [bx+VX16_ME], dx
        mov     si, [bx+VX16_LF]
        lea     di, [bx+VX16_PICKS]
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
        mov     si, [bx+si+VX16_COUNTS]
        jmp     short .run_done
.no_u:  mov     dx, si                  ; U is empty: it ends where it starts
.run_done:
        mov     [bx+VX16_USTART], dx
        mov     [bx+VX16_LF], si
        mov     bp, [bx+VX16_MF]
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
        mov     [bx+VX16_MF], bp
        lea     ax, [bx+VX16_PICKS]
        sub     ax, di                  ; -4 * the entries of X
        jnz     .sort
        mov     bp, dx                  ; X is empty: U is picked where it lies
        jmp     short .gathered
.sort:  cmp     ax, -4 * VX16_FEW_X
        jl      .map_sort
        lea     si, [bx+VX16_PICKS+4]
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
        mov     cx, [bx+VX16_PICKS]     ; the weight, again
        mov     dx, [bx+VX16_USTART]
        mov     si, [bx+VX16_LF]        ; U's end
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
.picks: lea     bp, [bx+VX16_PICKS]
.gathered:
        mov     si, [bx+VX16_HEAD]
        mov     dx, [bx+VX16_ME]
        ret

; X through the map: each slot's bit set (bit (s / 4) mod 8 of map byte
; s / 32 + bias), then the map read up from the head's byte and the slots
; written back in order. DI = X's end.
.map_sort:
        mov     [bx+VX16_XEND], di
        cmp     byte [bx+VX16_MAPPED], 0
        jne     .mapped
        mov     byte [bx+VX16_MAPPED], 1
        ; 4 * the number of each byte's lowest set bit: low(2i) = low(i) + 4,
        ; low(2i + 1) = 0 (byte 0 has none). Then the bit of each slot
        ; address's low 5 bits, in every 4th byte, and the map, clear.
        lea     di, [bx+VX16_LOWBIT]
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
        lea     di, [bx+VX16_MAP]
        mov     cx, VX16_MAP_SIZE / 2
        xor     ax, ax
        rep     stosw
        lea     ax, [bx+VX16_SLOTS]
        mov     cl, 5
        shr     ax, cl
        lea     dx, [bx+VX16_MAP]
        sub     dx, ax
        mov     [bx+VX16_MAPBIAS], dx
        shl     dx, cl
        neg     dx
        mov     [bx+VX16_SLOTBASE], dx  ; map byte m stands for the slots from 32 * m + this
.mapped:
        mov     dx, [bx+VX16_XEND]
        lea     si, [bx+VX16_PICKS]
        mov     bp, [bx+VX16_MAPBIAS]
        add     bx, VX16_SLOTBIT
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
        add     bx, VX16_LOWBIT - VX16_SLOTBIT
        mov     di, [bx+VX16_HEAD-VX16_LOWBIT]
        shr     di, 1
        shr     di, 1
        shr     di, 1
        shr     di, 1
        shr     di, 1
        add     di, bp                  ; no marked slot lies below the head's byte
        mov     bp, [bx+VX16_SLOTBASE-VX16_LOWBIT]
        lea     si, [bx+VX16_PICKS-VX16_LOWBIT]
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
        cmp     si, [bx+VX16_XEND-VX16_LOWBIT]
        jb      .next_word
        sub     bx, VX16_LOWBIT
        mov     di, si
        jmp     .sorted
%endif
