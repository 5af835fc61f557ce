; =============================================================================
; unpack16.asm -- unpacks one section of a VORTANIX archive. 8086, real mode.
; Licence: zlib (see LICENSE); link it into any program, no credit required.
; NASM syntax. Position-independent: assemble it alone with `nasm -f bin`
; (vx_unpack16 is at offset 0, vx_unpack16_again at offset 4) or %include it
; into your program.
;
; Size:        611 bytes of code, no data.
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
; Work area:   VX_UNPACK16_WORK (1307) bytes at SS:BX, in the stack segment so
;              that the tree walk reaches it through BP while DS and ES hold
;              the stream and the output. In a .COM program any buffer will do.
;              Nothing outside the output and the work area is written.
; In place:    the table and the directory entry are read before the first
;              output byte is written, then the stream strictly in order, a
;              byte when its first bit is needed (read-ahead: 0 bytes). So
;              the archive may lie over the output, its section's stream
;              ending `vtx margins` bytes past the output's end (README).
; Output:      the section is written from the normalised output address, so
;              (output address mod 16) + length must stay below 65536: always
;              true for a paragraph-aligned buffer or a section of at most
;              65520 bytes.
;
; How it works: the frequency table at the archive's start is read into a
; merge list of (node, weight) slots, and the code tree is rebuilt with the
; writer's exact merge steps, tie-breaks included. Each merge frees the slot
; at the list's head, and the new inner node's two children go there, so the
; tree needs no room of its own. Weights are 16-bit and a merged weight stops
; at 65535: all weights together add up to at most 81855, so an entry that
; reaches 65535 outweighs all others together and no comparison changes.
; A node reference is a leaf's 2 * symbol + 1 (odd), or the SS offset of an
; inner node's children (even). Bits are taken from bit 0 of each byte up,
; through a one-byte buffer in DL that carries a marker bit above the unread
; bits, so a byte is fetched only when its first bit is needed.
; =============================================================================

        cpu     8086
        bits    16

; Work area layout, from BX rounded up to an even offset.
VX16_ROOT       equ     0               ; root node reference
VX16_START      equ     2               ; output offset of the section's first byte
VX16_END        equ     4               ; output offset just past its last byte
VX16_WIDTH      equ     6               ; bits of the next copy's source field
VX16_MASK       equ     8               ; -2^width: made - 3 & mask <> 0 widens the field
VX16_INDEX      equ     10              ; section index
VX16_COUNT      equ     12              ; symbols present
VX16_OUTSEG     equ     14              ; output segment, normalised
VX16_DIR        equ     16              ; the directory's offset from the archive's start
VX16_LIST       equ     18              ; 321 slots of 4 bytes: merge list, then tree,
                                        ; and one more that marks the list's end
VX_UNPACK16_WORK equ    1 + VX16_LIST + 322 * 4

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
        inc     bx
        and     bl, 0FEh                ; even, so that inner node references are even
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
        ; becomes a leaf slot, in symbol order.
        push    ss
        pop     es
        mov     bp, si                  ; BP = the archive's first byte
        lea     di, [bx+VX16_LIST]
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
        jmp     short .next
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
        xor     ax, ax                  ; end marker: weight 0, lighter than any entry
        stosw
        stosw
        lea     ax, [bx+VX16_LIST+4]
        sub     di, ax
        shr     di, 1
        shr     di, 1
        mov     [ss:bx+VX16_COUNT], di

        ; The directory follows the table, the pad byte and the header word:
        ; at the table's length + 3, rounded down to even.
        mov     ax, si
        sub     ax, bp
        add     ax, 3
        and     al, 0FEh
        mov     [ss:bx+VX16_DIR], ax
        mov     si, bp

        ; Rebuild the tree in the work area, with DS = SS. Every section
        ; shares it, so vx_unpack16_again can skip all this.
        push    ds
        push    si
        push    ss
        pop     ds
        lea     si, [bx+VX16_LIST]      ; SI = head slot
        mov     dx, [bx+VX16_COUNT]     ; DX = entries from the head
.merge: cmp     dx, 1
        jbe     .built
        call    .lightest               ; DI = A, AX = its weight
        push    word [di]
        push    ax
        mov     ax, [si]                ; the head entry moves into A's slot
        mov     [di], ax
        mov     ax, [si+2]
        mov     [di+2], ax
        add     si, 4
        dec     dx
        call    .lightest               ; DI = B, AX = its weight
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
        jmp     short .merge
.built: mov     ax, [si]                ; (no symbol at all: the end marker; never walked)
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
.lightest:
        mov     di, si
        mov     ax, [si+2]
        mov     bp, si
.scan:  cmp     [bp+6], ax
        jb      .lighter1
        cmp     [bp+10], ax
        jb      .lighter2
        cmp     [bp+14], ax
        jb      .lighter3
        cmp     [bp+18], ax
        jb      .lighter4
        add     bp, 16
        jmp     short .scan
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
        jz      .lightest_done          ; the end marker
        mov     di, bp
        jmp     short .scan
.lightest_done:
        mov     ax, [di+2]
        ret
