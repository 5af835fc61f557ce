; =============================================================================
; Licence: zlib (see LICENSE); link it into any program, no credit required.
; unpack16s.asm -- unpacks one section of a VORTANIX archive in the fewest
; bytes. 8086, real mode. NASM syntax. Position-independent: assemble it
; alone with `nasm -f bin` (vx_unpack16s is at offset 0) or %include it into
; your program. The same call as unpack16.asm's vx_unpack16, without its
; checks and without a second entry.
;
; Size:        348 bytes of code, no data.
; Calling sequence (near):
;     lds   si, [archive_ptr]     ; DS:SI -> first byte of the archive (any far
;                                 ;          pointer; it may be 64 KiB or more long)
;     les   di, [output_ptr]      ; ES:DI -> output buffer (any far pointer)
;     mov   ax, SECTION           ; AX    =  section index, from 0
;     mov   bx, work_area         ; SS:BX -> VX_UNPACK16S_WORK bytes, any alignment
;     call  vx_unpack16s
;     ; AX = section length in bytes
; In:          DS:SI, ES:DI, AX, BX as above. DF may be either.
; Out:         AX = number of bytes written to the output; CF = 0.
; Not checked: everything. The archive must be one that the tool wrote and
;              the index must name one of its sections; the routine refuses
;              nothing and CF is always 0 (so a caller's `jc` written for
;              vx_unpack16 is never taken). A damaged archive or a wrong index
;              gives wrong bytes and may write anywhere or not return.
; Preserved:   DS, ES, BP, SS, SP.
; Clobbered:   BX, CX, DX, SI, DI, flags (DF = 0 on return).
; Stack:       at most 18 bytes, the return address included.
; Work area:   VX_UNPACK16S_WORK (1299) bytes at SS:BX, in the stack segment.
;              Nothing outside the output and the work area is written.
; Output:      the section is written from the normalised output address, so
;              (output address mod 16) + length must stay below 65536: always
;              true for a paragraph-aligned buffer or a section of at most
;              65520 bytes. Nothing checks it.
; In place:    the table (into the tree) and the directory entry are read
;              before the first output byte is written, then the stream
;              strictly in order, a byte when its first bit is needed
;              (read-ahead: 0 bytes), and no byte past the stream's last. So
;              the archive may lie over the output, its section's stream
;              ending as far past the output's end as unpack16.asm's may.
; Speed:       by the 8088 cost model (bench/depack_cycles16.py) on 15
;              realistic files (bench/make_corpus.py, 472,787 bytes): the
;              decode takes 277 execution-unit cycles per output byte (359
;              bus-bound), from 42 to 498 by file.
;              Every call first builds the tree: up to 4.6 million cycles
;              (0.96 s at 4.77 MHz) with all 321 symbols, 0.03 to 4.3 million
;              on those files.
;              In the emulator: at most 330000 instructions before the first
;              output byte, and on 65535 random bytes
;              86 instructions per output byte, the call included.
;
; How it works: the frequency table is read into a merge
; list of (node, weight) slots and the code tree is rebuilt with the writer's
; exact merge steps, tie-breaks included; each merge frees the slot at the
; list's head and the new inner node's two children go there. A merged
; weight stops at 65535, which changes no comparison (all weights add up to
; at most 81855). A node reference is a leaf's 2 * symbol + 1 (odd) or the SS
; offset of an inner node's children (even). Bits come from bit 0 of each
; byte up, through DL, which carries a marker bit above the unread bits.
; A run is a copy from the byte before the output position.
; =============================================================================

        cpu     8086
        bits    16

; Work area layout, from BX rounded up to an even offset.
VX16S_ROOT      equ     0               ; root node reference
VX16S_START     equ     2               ; output offset of the section's first byte
VX16S_END       equ     4               ; output offset just past its last byte
VX16S_LIST      equ     6               ; 321 slots of 4 bytes: merge list, then tree,
                                        ; and two more that end the list
VX_UNPACK16S_WORK equ   1 + VX16S_LIST + 323 * 4

vx_unpack16s:
        cld
        push    bp
        push    ds
        push    es
        inc     bx
        and     bl, 0FEh                ; even, so that inner node references are even

        ; Normalise both far pointers: the table and the directory then lie
        ; within the archive's segment, and the output offset starts below 16.
        mov     cx, 4                   ; CH = 0 from here on
        mov     dx, di
        shr     dx, cl
        mov     bp, es
        add     dx, bp
        and     di, 15
        mov     [ss:bx+VX16S_START], di
        push    dx                      ; the output segment, for the decode
        push    ax                      ; the section index
        mov     dx, si
        shr     dx, cl
        mov     bp, ds
        add     dx, bp
        mov     ds, dx
        and     si, 15
        mov     bp, si                  ; BP = the archive's first byte

        ; Frequency table: plain bytes 00..DF are one weight each, a byte
        ; E0+n-1 and a value byte are n equal weights. Each present symbol
        ; becomes a leaf slot, in symbol order; DX is the next leaf reference.
        push    ss
        pop     es
        lea     di, [bx+VX16S_LIST]
        mov     dx, 1
.item:  lodsb
        mov     cl, 1
        cmp     al, 0E0h
        jb      .weight
        sub     al, 0DFh
        mov     cl, al
        lodsb
.weight:
        mov     ah, 0
.leaf:  test    al, al
        jz      .absent                 ; absent symbols take no slot
        xchg    ax, dx
        stosw
        xchg    ax, dx
        stosw
.absent:
        inc     dx
        inc     dx
        loop    .leaf
        cmp     dx, 2 * 321 + 1
        jb      .item

        ; The directory follows the table, the pad byte and the header word:
        ; at the table's length + 3, rounded down to even.
        lea     ax, [bp+si]             ; odd when the table's length is
        shr     ax, 1
        adc     si, 2

        xor     ax, ax                  ; two slots of weight 0 end the list
        mov     cl, 4
        rep     stosw

        ; Rebuild the tree in the work area, with DS = ES = SS.
        push    ds
        push    si
        push    ss
        pop     ds
        lea     si, [bx+VX16S_LIST]     ; SI = head slot
.merge: cmp     word [si+6], 0
        je      .built                  ; one entry left
        call    .lightest               ; DI = A, AX = its weight
        mov     cx, [di]
        xchg    ax, dx
        movsw                           ; the head entry moves into A's slot
        movsw
        call    .lightest               ; DI = B, AX = its weight
        add     ax, dx
        sbb     dx, dx
        or      ax, dx                  ; A + B, stopping at 65535
        mov     [di+2], ax
        lea     ax, [si-4]
        xchg    ax, [di]                ; the merged node takes B's slot ...
        mov     [si-2], ax              ; ... and the freed head slot holds its
        mov     [si-4], cx              ; children: left A, right B
        jmp     short .merge
.built: lodsw                           ; (no symbol at all: 0; never walked)
        mov     [bx+VX16S_ROOT], ax
        pop     si
        pop     ds

        ; Directory entry: stream offset from the directory, then the
        ; section's length, both big-endian.
        pop     di                      ; the section index
        shl     di, 1
        shl     di, 1
        add     di, si
        mov     cx, [di]
        mov     dx, [di+2]
        xchg    cl, ch
        xchg    dl, dh
        add     si, cx                  ; the stream may start past 64 KiB: CF is bit 16
        mov     ax, si
        rcr     ax, 1
        mov     cl, 3
        shr     ax, cl
        mov     cx, ds
        add     ax, cx
        mov     ds, ax
        and     si, 15                  ; DS:SI -> the stream, normalised
        pop     es
        mov     bp, bx                  ; BP = the work area, BX walks the tree
        mov     di, [bp+VX16S_START]
        add     dx, di
        mov     [bp+VX16S_END], dx
        mov     dl, 1                   ; bit buffer: only the marker, so the first bit loads a byte
        xor     cx, cx                  ; CX = 0 between tokens

        ; Tokens until the section's end: the code walks the tree from the
        ; root, 0 = left, 1 = right.
.token: cmp     di, [bp+VX16S_END]
        jae     .done
        mov     ax, [bp+VX16S_ROOT]
        jmp     short .node
.walk:  shr     dl, 1
        jnz     .bit
        call    .load
.bit:   jnc     .left
        inc     bx
        inc     bx
.left:  mov     ax, [ss:bx]
.node:  mov     bx, ax
        shr     ax, 1
        jnc     .walk                   ; an inner node
        test    ah, ah
        jnz     .long
        stosb                           ; 0..255: a literal
        jmp     short .token

.done:  xchg    ax, di
        sub     ax, [bp+VX16S_START]    ; no borrow: CF = 0
        pop     es
        pop     ds
        pop     bp
        ret

        ; 256: a run of the previous byte, 2..33 times (a 5-bit field + 2),
        ; copied from the byte before. 257..320: a copy of symbol - 254 bytes
        ; from an absolute position of the section, in a field of the
        ; smallest width of at least 4 bits that holds made - 3.
.long:  sub     ax, 256
        xchg    ax, bx                  ; BX = 0 for a run, else the copy's length - 2
        jnz     .copy
        mov     cl, 5
        call    .field
        add     bx, ax
        lea     ax, [di-1]
        jmp     short .move
.copy:  lea     ax, [di-3]
        sub     ax, [bp+VX16S_START]    ; bytes made - 3
        or      al, 8
.width: inc     cx
        shr     ax, 1
        jnz     .width
        call    .field                  ; AX = source position
        add     ax, [bp+VX16S_START]
.move:  inc     bx
        inc     bx
        mov     cx, bx
        push    ds
        push    si
        push    es
        pop     ds
        xchg    si, ax
        rep     movsb
        pop     si
        pop     ds
        jmp     short .token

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
        add     ah, 10h
        mov     ds, ax
        pop     ax
.loaded:
        stc
        rcr     dl, 1
        ret

; First slot of least weight from SI up to the end of the list; the one
; nearest the head wins a tie. -> DI = slot, AX = its weight. Clobbers BP.
; Only a lighter slot leaves the scan loop, and the weight 0 that ends the
; list is lighter than any.
.lightest:
        mov     bp, si
.lighter:
        mov     di, bp
        mov     ax, [bp+2]
.scan:  add     bp, 4
        cmp     [bp+2], ax
        jae     .scan
        cmp     word [bp+2], 0
        jne     .lighter
        ret
