; UNPALL32 NAME.ARC -- protected-mode test client: loads the archive file
; below 1 MiB in real mode, then for every section switches the CPU to 32-bit
; flat protected mode, calls the 32-bit unpacker (the same flat binary that
; the emulator tests run) with the cdecl frame a C program would push, comes
; back to real mode and writes section i to the file Xiii.P32 (sections after
; the first through vx_unpack32_again, at offset 4). Stops at the
; first section the unpacker refuses. Exit code 0, or 1 when a DOS call fails.
; Assembled with -DC_UNPACKER it calls the C unpacker's flat 32-bit build
; instead, vx_unpack(archive, length, index, out, 65535, work), and writes
; Xiii.C32.
        cpu     386
        bits    16
        org     100h

start:  mov     si, 81h
        mov     di, arcname
.blank: lodsb
        cmp     al, ' '
        je      .blank
.copy:  cmp     al, 13
        je      .named
        cmp     al, ' '
        je      .named
        stosb
        lodsb
        jmp     .copy
.named: mov     byte [di], 0
        mov     al, [arcname]
        mov     [outname], al

        xor     ebx, ebx                ; EBX = linear base of this program
        mov     bx, cs
        shl     ebx, 4
        mov     [base], ebx
        mov     ax, cs
        add     ax, 1000h
        mov     [arcseg], ax
        movzx   eax, ax
        shl     eax, 4
        mov     [arg_archive], eax
        add     eax, 20000h
        mov     [arg_out], eax
        shr     eax, 4
        mov     [outseg], ax
        lea     eax, [ebx+work]
        mov     [arg_work], eax

        mov     ax, 3D00h
        mov     dx, arcname
        int     21h
        jc      fail
        mov     bx, ax
        mov     bp, [arcseg]
.read:  push    ds
        mov     ds, bp
        xor     dx, dx
        mov     cx, 8000h
        mov     ah, 3Fh
        int     21h
        pop     ds
        jc      fail
        add     bp, 800h
        movzx   eax, ax
        add     [arc_len], eax
        cmp     ax, 8000h
        je      .read
        mov     ah, 3Eh
        int     21h

.section:
        call    unpack_in_pm
        cmp     byte [carry], 0
        jne     done
        mov     ax, [arg_index]
        mov     cl, 100
        div     cl
        add     al, '0'
        mov     [outname+1], al
        mov     al, ah
        aam
        add     ax, '00'
        mov     [outname+2], ah
        mov     [outname+3], al
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, outname
        int     21h
        jc      fail
        mov     bx, ax
        mov     cx, [result]
        push    ds
        mov     ds, [outseg]
        xor     dx, dx
        mov     ah, 40h
        int     21h
        pop     ds
        jc      fail
        mov     ah, 3Eh
        int     21h
        inc     dword [arg_index]
        jmp     .section
done:   mov     ax, 4C00h
        int     21h
fail:   mov     ax, 4C01h
        int     21h

; Calls vx_unpack32(arg_archive, arg_index, arg_out, arg_work) in 32-bit flat
; protected mode; leaves EAX in result and CF in carry.
unpack_in_pm:
        mov     ebx, [base]
        mov     eax, ebx
        mov     [gdt_c16+2], ax
        mov     [gdt_d16+2], ax
        shr     eax, 16
        mov     [gdt_c16+4], al
        mov     [gdt_d16+4], al
        lea     eax, [ebx+gdt]
        mov     [gdtr+2], eax
        lea     eax, [ebx+pm32]
        mov     [jmp_pm+2], eax
        mov     [rm_seg], cs
        mov     [save_sp], sp
        cli
        lgdt    [gdtr]
        mov     eax, cr0
        or      al, 1
        mov     cr0, eax
jmp_pm: db      66h, 0EAh               ; jmp dword 08h:(base + pm32), patched above
        dd      0
        dw      08h
        bits    32
pm32:   mov     ax, 10h
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        mov     ss, ax
        movzx   esp, word [ebx+save_sp]
        add     esp, ebx
        cld
        push    dword [ebx+arg_work]
%ifdef C_UNPACKER
        push    dword 65535
        push    dword [ebx+arg_out]
        push    dword [ebx+arg_index]
        push    dword [ebx+arc_len]
        push    dword [ebx+arg_archive]
        call    unpacker
        test    eax, eax
        sets    cl
        add     esp, 24
%else
        push    dword [ebx+arg_out]
        push    dword [ebx+arg_index]
        push    dword [ebx+arg_archive]
        cmp     dword [ebx+arg_index], 0
        jne     .again
        call    unpacker
        jmp     .called
.again: call    unpacker + 4
.called:
        setc    cl
        add     esp, 16
%endif
        mov     [ebx+result], eax
        mov     [ebx+carry], cl
        jmp     18h:pm16
        bits    16
pm16:   mov     ax, 20h                 ; 64 KiB selectors before leaving protected mode
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        mov     ss, ax
        mov     eax, cr0
        and     al, 0FEh
        mov     cr0, eax
        db      0EAh                    ; jmp far rm_seg:rm_back
        dw      rm_back
rm_seg: dw      0
rm_back:
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        mov     ss, ax
        mov     sp, [save_sp]
        sti
        ret

        align   8
gdt:    dq      0
        dw      0FFFFh, 0
        db      0, 9Ah, 0CFh, 0         ; 08h: 32-bit code, flat
        dw      0FFFFh, 0
        db      0, 92h, 0CFh, 0         ; 10h: 32-bit data, flat
gdt_c16:
        dw      0FFFFh, 0
        db      0, 9Ah, 0, 0            ; 18h: 16-bit code at this program
gdt_d16:
        dw      0FFFFh, 0
        db      0, 92h, 0, 0            ; 20h: 16-bit data at this program
gdtr:   dw      $ - gdt - 1
        dd      0

%ifdef C_UNPACKER
outname db      "X000.C32", 0
%else
outname db      "X000.P32", 0
%endif
arg_index dd    0
arc_len dd      0
carry   db      0

        align   16
unpacker:
%ifdef C_UNPACKER
        incbin  "unpack_c32.bin"
%else
        incbin  "unpack32.bin"
%endif

        section .bss
arcname resb    128
base    resd    1
arcseg  resw    1
outseg  resw    1
save_sp resw    1
result  resd    1
arg_archive resd 1
arg_out resd    1
arg_work resd   1
work    resb    1316                    ; VX_UNPACK32_WORK
