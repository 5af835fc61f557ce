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

%define VXP VX16_                       ;; the prefix of the names in the shared parts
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
%include "start16.inc"
%include "tree16.inc"
        pop     si
        pop     ds

%include "directory16.inc"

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

%include "tree16_subs.inc"
