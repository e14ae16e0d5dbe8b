; TXEMPTY.COM N: waits until the UART of COM N has sent its last byte, so that DOSBox,
; which talux ends right after the DOS program, does not end with bytes still in the
; emulated UART. It waits for the line status register's "transmitter empty" bit
; (bit 6: holding and shift register both empty), 5 s at most, then two clock ticks
; more, in which DOSBox hands on what it gathers for a network link. A port that is
; not 1 to 4 or has no UART in the BIOS data area ends it at once.
; talux carries these bytes ready-made (src/station/txempty.h); tests/dosbox rebuilds
; them with
;   nasm -f bin -o TXEMPTY.COM txempty.asm
; and compares.
        cpu     8086
        org     100h

        mov     si, 81h                 ; the command tail: blanks, then the digit
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        sub     al, '1'
        cmp     al, 3
        ja      .done
        xor     ah, ah
        shl     ax, 1
        mov     bx, ax
        mov     ax, 40h                 ; the BIOS data area
        mov     es, ax
        mov     dx, [es:bx]             ; COM N's base address
        or      dx, dx
        jz      .done
        add     dx, 5                   ; the line status register
        mov     cx, [es:6Ch]            ; the clock, 18.2 ticks a second
.wait:  in      al, dx
        test    al, 40h
        jnz     .empty
        mov     ax, [es:6Ch]
        sub     ax, cx
        cmp     ax, 91
        jb      .wait
.empty: mov     cx, [es:6Ch]
.tick:  mov     ax, [es:6Ch]
        sub     ax, cx
        cmp     ax, 2
        jb      .tick
.done:  mov     ax, 4C00h
        int     21h
