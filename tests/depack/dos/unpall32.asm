; UNPALL32 NAME.ARC -- protected-mode test client (unpall.inc says how it
; loads the archive below 1 MiB and names the files): for every section it
; switches the CPU to 32-bit flat protected mode, calls the 32-bit unpacker
; (the same flat binary that the emulator tests run) with the cdecl frame a
; C program would push, comes back to real mode and writes the section to
; Xiii.P32 (sections after the first through vx_unpack32_again, at offset
; 4). Assembled with -DC_UNPACKER it calls the C unpacker's flat 32-bit
; build instead, vx_unpack(archive, length, index, out, 65535, work), and
; writes Xiii.C32; with -DFAST it calls the fast 32-bit routine (unpack32f)
; the same way as the other, and writes Xiii.F32.
        cpu     386
        bits    16
        org     100h

%ifdef C_UNPACKER
  %define EXT "C32"
%elifdef FAST
  %define EXT "F32"
%else
  %define EXT "P32"
%endif

%include "unpall.inc"

; The linear addresses the unpacker is given.
init:   xor     ebx, ebx                ; EBX = linear base of this program
        mov     bx, cs
        shl     ebx, 4
        mov     [base], ebx
        movzx   eax, word [arcseg]
        shl     eax, 4
        mov     [arg_archive], eax
        movzx   eax, word [outseg]
        shl     eax, 4
        mov     [arg_out], eax
        lea     eax, [ebx+work]
        mov     [arg_work], eax
        ret

; Calls vx_unpack32(arg_archive, AX, arg_out, arg_work) in 32-bit flat
; protected mode; returns its CF and the low half of its EAX.
unpack_section:
        mov     [arg_index], ax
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
        push    dword [ebx+loaded]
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
        mov     al, [carry]             ; 0 or 1, into CF
        shr     al, 1
        mov     ax, [result]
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

arg_index dd    0                       ; its high half stays 0
carry   db      0

        align   16
unpacker:
%ifdef C_UNPACKER
        incbin  "unpack_c32.bin"
%elifdef FAST
        incbin  "unpack32f.bin"
%else
        incbin  "unpack32.bin"
%endif

        section .bss
base    resd    1
save_sp resw    1
result  resd    1
arg_archive resd 1
arg_out resd    1
arg_work resd   1
%ifdef C_UNPACKER
work    resb    3744                    ; sizeof(vx_work)
%else
work    resb    5684                    ; VX_UNPACK32F_WORK, the larger routine's
%endif
