; =============================================================================
; unpack16.asm -- unpacks one section of a VORTANIX archive. 8086, real mode.
; Licence: zlib (see LICENSE); link it into any program, no credit required.
; NASM syntax. Position-independent: assemble it alone with `nasm -f bin`
; (vx_unpack16 is at offset 0, vx_unpack16_again at offset 4) or %include it
; into your program.
;
; Size:        1077 bytes of code, no data.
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
; Work area:   VX_UNPACK16_WORK (3171) bytes at SS:BX, in the stack segment so
;              that the tree walk reaches it through BP while DS and ES hold
;              the stream and the output. In a .COM program any buffer will do.
;              Nothing outside the output and the work area is written.
; In place:    the table and the directory entry are read before the first
;              output byte is written, then the stream strictly in order, a
;              byte when its first bit is needed (read-ahead: 0 bytes). So
;              the archive may lie over the output, its section's stream
;              ending `vtx margins` bytes past the output's end (README).
; Speed:       by the 8088 cost model on realistic data (depack/README.md),
;              through the second entry: 260 cycles per output byte (eu;
;              333 bus-bound) over all kinds, 385 (496) on machine code, the
;              slowest kind; 24.4 and 36.7 instructions. The tree takes
;              18 700 to 545 000 cycles (561 000 with every symbol).
; Output:      the section is written from the normalised output address, so
;              (output address mod 16) + length must stay below 65536: always
;              true for a paragraph-aligned buffer or a section of at most
;              65520 bytes.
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
; children). So when the least weight moves on, its entries are gathered
; once, as bits in a map of the slots, and taken in slot order (a weight
; that a single entry holds needs no map). They are gathered in order of
; weight from two queues: the leaves, sorted by weight once, and the merged
; nodes, which are made in order of weight. Weights are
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

; Work area layout, from BX rounded up to a multiple of 4.
VX16_ROOT       equ     0               ; root node reference
VX16_START      equ     2               ; output offset of the section's first byte
VX16_END        equ     4               ; output offset just past its last byte
VX16_WIDTH      equ     6               ; bits of the next copy's source field
VX16_MASK       equ     8               ; -2^width: made - 3 & mask <> 0 widens the field
VX16_INDEX      equ     10              ; section index
VX16_COUNT      equ     12              ; symbols present
VX16_OUTSEG     equ     14              ; output segment, normalised
VX16_DIR        equ     16              ; the directory's offset from the archive's start
VX16_LEFT       equ     18              ; merges to go
VX16_MF         equ     20              ; front of the merged queue
VX16_LF         equ     22              ; front of the leaf queue
VX16_ME         equ     24              ; end of the merged queue, while entries are gathered
VX16_CURSOR     equ     28              ; no marked slot lies below this map byte
VX16_LEAST      equ     30              ; the weight of the marked slots
VX16_MAPBIAS    equ     32              ; the map byte of slot address s is s / 32 + this
VX16_HEAD       equ     34              ; the head slot while entries are gathered
VX16_MAP        equ     38              ; a bit per slot: the slots that hold the least weight
VX16_MAP_SIZE   equ     42
VX16_SLOTS      equ     80              ; 321 slots of 4 bytes: node and queue entry while
                                        ; live, a node's two children once freed
VX16_QUEUE      equ     VX16_SLOTS + 321 * 4 ; 323 entries of 4 bytes: weight and slot;
                                        ; the merged queue, then the leaves and an end
VX16_COUNTS     equ     VX16_QUEUE + 323 * 4 ; a word per weight 0..255
VX16_LOWBIT     equ     VX16_COUNTS     ; then 256 bytes: 4 * the number of a byte's lowest set bit
VX16_SLOTBIT    equ     VX16_COUNTS + 256 ; and 32: at 4n, the bit of slot address 4n in its map byte
VX16_FEW        equ     52              ; up to this many symbols, the merge list is searched
VX_UNPACK16_WORK equ    3 + VX16_COUNTS + 256 * 2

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
        add     bx, 3
        and     bl, 0FCh                ; a multiple of 4: inner node references are even,
                                        ; and a slot's address tells its bit in the map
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
        mov     bp, si                  ; BP = the archive's first byte
        lea     di, [bx+VX16_SLOTS]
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
        lea     dx, [bx+VX16_SLOTS+4]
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
        cmp     dx, VX16_FEW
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
        ; weight word becomes its queue entry.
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

        lea     di, [bx+VX16_MAP]
        mov     cx, VX16_MAP_SIZE / 2
        xor     ax, ax
        rep     stosw
        ; 4 * the number of each byte's lowest set bit (the counts are done
        ; with): low(2i) = low(i) + 4, low(2i + 1) = 0; then the bit of each
        ; slot address's low 5 bits, in every 4th byte.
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
        lea     ax, [bx+VX16_SLOTS]
        mov     cl, 5
        shr     ax, cl
        lea     dx, [bx+VX16_MAP]
        sub     dx, ax
        mov     [bx+VX16_MAPBIAS], dx

        ; Merge: A and B are the first entries of least weight from the
        ; head on; the head entry moves into A's slot, the head slot takes
        ; the new node's children and the new node takes B's slot.
        lea     si, [bx+VX16_SLOTS]     ; SI = head slot
        mov     ax, [bx+VX16_COUNT]
        dec     ax
        mov     [bx+VX16_LEFT], ax      ; merges to go
        xor     cx, cx                  ; CX = slots marked in the map
        lea     dx, [bx+VX16_QUEUE]     ; DX = the merged queue's end
.merge: dec     word [bx+VX16_LEFT]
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

; The first entry of least weight from the head on, taken off the map of
; the slots that hold that weight (CX of them are marked). When the map is
; empty, the entries of the next weight are marked in it first: the fronts
; of the leaf queue and of the merged queue hold them; a single one is
; taken at once. Entry at .lightest, after the steps for a new weight (so
; that short jumps reach both ways). -> DI = its slot, AX = its weight.
; DS = SS, SI = the head slot, DX = the merged queue's end (kept). Clobbers BP.
.next_weight:
        mov     bp, [bx+VX16_LF]
        mov     ax, [bp]
        mov     di, [bx+VX16_MF]
        cmp     ax, [di]
        ja      .made_least
        je      .several                ; both fronts weigh the least
        cmp     ax, [bp+4]
        je      .several
        add     bp, 4                   ; a leaf alone has the least weight: no map
        mov     [bx+VX16_LF], bp
        mov     di, [bp-2]
        ret
.made_least:
        mov     ax, [di]
        cmp     ax, [di+4]
        je      .several
        add     di, 4                   ; a merged node alone has the least weight
        mov     [bx+VX16_MF], di
        mov     di, [di-2]
        ret
.several:
        mov     [bx+VX16_LEAST], ax
        mov     di, si                  ; no slot below the head's is live
        shr     di, 1
        shr     di, 1
        shr     di, 1
        shr     di, 1
        shr     di, 1
        add     di, [bx+VX16_MAPBIAS]
        mov     [bx+VX16_CURSOR], di
        mov     [bx+VX16_HEAD], si
        mov     [bx+VX16_ME], dx
        call    .gather
        mov     [bx+VX16_LF], bp
        mov     bp, [bx+VX16_MF]
        call    .gather
        mov     [bx+VX16_MF], bp
        mov     si, [bx+VX16_HEAD]
        mov     dx, [bx+VX16_ME]
        jmp     short .pick
.lightest:
        jcxz    .next_weight
.pick:  mov     di, [bx+VX16_CURSOR]
.scan:  mov     al, [di]
        test    al, al
        jnz     .found
        inc     di
        jmp     short .scan
.found: mov     [bx+VX16_CURSOR], di
        mov     ah, al
        dec     ah
        and     ah, al
        mov     [di], ah                ; its lowest bit taken off
        sub     di, [bx+VX16_MAPBIAS]
        shl     di, 1
        shl     di, 1
        shl     di, 1
        shl     di, 1
        shl     di, 1
        mov     bp, di                  ; the slot of the byte's bit 0
        mov     ah, 0
        mov     di, ax
        mov     al, [bx+di+VX16_LOWBIT]
        add     ax, bp
        xchg    di, ax
        dec     cx
        mov     ax, [bx+VX16_LEAST]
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
        mov     dl, [bx+di+VX16_SLOTBIT] ; its bit
        shr     si, 1
        shr     si, 1
        shr     si, 1
        shr     si, 1
        shr     si, 1
        add     si, [bx+VX16_MAPBIAS]   ; its map byte
        or      [si], dl
        inc     cx
        add     bp, 4
        jmp     short .gather
.gathered:
        ret

