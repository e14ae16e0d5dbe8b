; TALUX.COM for the tests with real TNC software (a sound-card modem program, a
; networked serial port): a stand-in for GP's TNC driver that speaks KISS both ways
; at once. Called as "TALUX -N ..." or "TALUX +N ...", it programs the UART of COM
; N itself (its base address from the BIOS data area, 1200 baud for -N and 9600 for
; +N, 8 data bits, no parity, 1 stop bit, polled), then in one loop sends the bytes
; of SEND.BIN as fast as the UART takes them and keeps every byte that comes.
; SEND.BIN: a word (low byte first), the number of KISS frames to wait for, then
; the bytes to send. It ends once everything is sent and that many frames came (a
; frame ends at a FEND after a byte that is none), or when nothing came for 15 s
; after the last byte sent or received. It writes the bytes that came to RECV.BIN
; and one CR LF line to TALUX.LOG in the current directory:
;   PORT=N DIVISOR=d SENT=<bytes> RECEIVED=<bytes> FRAMES=<frames> END=ALL|QUIET
; or NO SEND.BIN, NO PORT, BAD ARGUMENTS. It ends right after its last write to the
; UART, as a driver does.
; Assemble: nasm -f bin -o TALUX.COM kiss.asm
        cpu     8086
        org     100h

bufmax  equ     16384
quiet   equ     273                     ; 15 s of 18.2 timer ticks

start:  cld
        mov     si, 81h                 ; the first word of the tail is [-+]digit
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        mov     word [divisor], 96      ; 115200 / 1200
        cmp     al, '-'
        je      .digit
        mov     word [divisor], 12      ; 115200 / 9600
        cmp     al, '+'
        jne     bad_args
.digit: lodsb
        sub     al, '1'
        cmp     al, 3
        ja      bad_args
        mov     [portnr], al
        xor     ah, ah
        shl     ax, 1
        mov     bx, ax
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     dx, [bx]                ; the base address of COM N
        pop     ds
        or      dx, dx
        jz      no_port
        mov     [base], dx

        mov     dx, sendname            ; SEND.BIN into sendbuf
        mov     ax, 3D00h
        int     21h
        jc      no_send
        mov     bx, ax
        mov     dx, want
        mov     cx, bufmax + 2
        mov     ah, 3Fh
        int     21h
        jc      no_send
        sub     ax, 2
        jb      no_send
        mov     [sendlen], ax
        mov     ah, 3Eh
        int     21h

        call    program
        call    restart_quiet
        mov     si, sendbuf             ; the next byte to send
        mov     di, recvbuf             ; where the next byte that comes goes
        xor     bp, bp                  ; frames that came
        mov     bl, 0C0h                ; the byte that came before (none yet)

run:    mov     dx, [base]
        add     dx, 5                   ; LSR
        in      al, dx
        mov     ah, al
        test    ah, 01h                 ; data ready
        jz      .send
        mov     dx, [base]
        in      al, dx
        cmp     di, recvbuf + bufmax
        jae     .counted
        stosb
.counted:
        cmp     al, 0C0h
        jne     .other
        cmp     bl, 0C0h
        je      .other
        inc     bp                      ; a FEND after a byte that is none
.other: mov     bl, al
        call    restart_quiet
.send:  mov     cx, sendbuf
        add     cx, [sendlen]
        cmp     si, cx
        jae     .all_sent
        test    ah, 20h                 ; THRE
        jz      run
        mov     dx, [base]
        lodsb
        out     dx, al
        cmp     si, cx
        jne     run
        call    restart_quiet
        jmp     run
.all_sent:
        cmp     bp, [want]
        jae     .all
        call    late
        jnc     run
        mov     word [ending], s_quiet
        jmp     report
.all:   mov     word [ending], s_all

report: mov     [frames], bp
        sub     di, recvbuf
        mov     [received], di
        sub     si, sendbuf
        mov     [sent], si
        mov     dx, recvname            ; RECV.BIN: the bytes that came
        call    create
        jc      .log
        mov     si, recvbuf
        mov     cx, [received]
        call    putn
        call    close
.log:   mov     dx, logname
        call    create
        jc      .end
        mov     si, s_port
        call    putz
        mov     al, [portnr]
        add     al, '1'
        call    putc
        mov     si, s_divisor
        mov     ax, [divisor]
        call    field
        mov     si, s_sent
        mov     ax, [sent]
        call    field
        mov     si, s_received
        mov     ax, [received]
        call    field
        mov     si, s_frames
        mov     ax, [frames]
        call    field
        mov     si, [ending]
        call    putz
        call    close
.end:   mov     ax, 4C00h
        int     21h

no_port:
        mov     si, s_noport
        jmp     say
no_send:
        mov     si, s_nosend
        jmp     say
bad_args:
        mov     si, s_badargs
say:    push    si
        mov     dx, logname
        call    create
        pop     si
        jc      .end
        call    putz
        call    close
.end:   mov     ax, 4C00h
        int     21h

; ---------------------------------------------------------------- the UART

; COM N at the divisor's speed, 8N1, no interrupts, DTR RTS OUT2; what it held is
; dropped.
program:
        mov     dx, [base]
        add     dx, 3                   ; LCR: divisor latch on
        mov     al, 80h
        out     dx, al
        mov     dx, [base]              ; DLL, DLM
        mov     ax, [divisor]
        out     dx, al
        inc     dx
        mov     al, ah
        out     dx, al
        add     dx, 2                   ; LCR: 8 data bits, no parity, 1 stop bit
        mov     al, 03h
        out     dx, al
        mov     dx, [base]
        inc     dx                      ; IER: none
        xor     al, al
        out     dx, al
        add     dx, 3                   ; MCR: DTR, RTS, OUT2
        mov     al, 0Bh
        out     dx, al
.drop:  mov     dx, [base]
        add     dx, 5
        in      al, dx
        test    al, 01h
        jz      .done
        mov     dx, [base]
        in      al, dx
        jmp     .drop
.done:  ret

; The quiet time starts again now.
restart_quiet:
        push    ax
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        add     ax, quiet
        mov     [quiet_end], ax
        pop     ax
        ret

; CF set when the quiet time has passed.
late:   push    ax
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        sub     ax, [quiet_end]
        cmp     ax, 8000h               ; now - quiet_end below 8000h: passed
        pop     ax
        ret

; ---------------------------------------------------------------- the files

; Creates the file named at DX as [handle]; CF set when it cannot.
create: xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .done
        mov     [handle], ax
.done:  ret

close:  mov     bx, [handle]
        mov     ah, 3Eh
        int     21h
        ret

; Writes CX bytes at SI.
putn:   jcxz    .done
        mov     dx, si
        mov     bx, [handle]
        mov     ah, 40h
        int     21h
.done:  ret

; Writes the zero-ended string at SI.
putz:   push    si
        xor     cx, cx
.len:   lodsb
        or      al, al
        jz      .put
        inc     cx
        jmp     .len
.put:   pop     si
        jmp     putn

putc:   mov     [onechar], al
        mov     si, onechar
        mov     cx, 1
        jmp     putn

; Writes the string at SI, then AX in decimal.
field:  push    ax
        call    putz
        pop     ax
        xor     cx, cx
        mov     bx, 10
.div:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .div
.put:   pop     ax
        add     al, '0'
        push    cx
        call    putc
        pop     cx
        loop    .put
        ret

logname    db 'TALUX.LOG', 0
recvname   db 'RECV.BIN', 0
sendname   db 'SEND.BIN', 0
s_port     db 'PORT=', 0
s_divisor  db ' DIVISOR=', 0
s_sent     db ' SENT=', 0
s_received db ' RECEIVED=', 0
s_frames   db ' FRAMES=', 0
s_all      db ' END=ALL', 13, 10, 0
s_quiet    db ' END=QUIET', 13, 10, 0
s_noport   db 'NO PORT', 13, 10, 0
s_nosend   db 'NO SEND.BIN', 13, 10, 0
s_badargs  db 'BAD ARGUMENTS', 13, 10, 0

section .bss
handle    resw 1
base      resw 1
divisor   resw 1
quiet_end resw 1
sendlen   resw 1
sent      resw 1
received  resw 1
frames    resw 1
ending    resw 1
portnr    resb 1
onechar   resb 1
want      resw 1                        ; SEND.BIN's first word, read with it
sendbuf   resb bufmax
recvbuf   resb bufmax
