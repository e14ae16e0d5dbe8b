; TALUX.COM, a stand-in for GP's TNC driver in the DOSBox tests: called as
; "TALUX -N ..." or "TALUX +N ...", it programs the UART of COM N itself, as TNC
; drivers do (its base address from the BIOS data area, 1200 baud for -N and 9600
; for +N, 8 data bits, no parity, 1 stop bit), sends the line "TALUX" and its
; command tail, ended by CR, and reads a reply line ended by CR (5 s at most).
; Then comes a block: its length (two bytes, low first), then that many bytes, each
; sent back as it comes, the last one only after the log is written: the program
; ends right after its last write to the UART, as a driver that takes the TNC out of
; KISS mode does, without waiting for the UART to have sent it.
; It writes what it found to TALUX.LOG in the current directory, one CR LF line
; each, and the block as it came to RECV.BIN:
;   ARGS=<the command tail>
;   CWD=<the current drive and directory>
;   USER=yes|no          (a sub-directory USER in the current directory)
;   PORT=N BASE=hhhh DIVISOR=d
;   REPLY=<the reply>    or REPLY TIMEOUT, NO PORT, BAD ARGUMENTS (and the log ends)
;   BLOCK=<its length> RECEIVED=<bytes that came>   (fewer when they stopped coming)
; Assemble: nasm -f bin -o TALUX.COM talux.asm
        cpu     8086
        org     100h

start:  cld
        mov     dx, dta                 ; the DTA away from the command tail at 80h
        mov     ah, 1Ah
        int     21h
        mov     dx, logname             ; create TALUX.LOG
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jnc     .opened
        mov     ax, 4C03h
        int     21h
.opened:
        mov     [handle], ax

        ; ARGS=: the command tail, from after its first blank
        mov     si, s_args
        call    putz
        mov     cl, [80h]
        xor     ch, ch
        mov     si, 81h
        cmp     cx, 0
        je      .args_end
        cmp     byte [si], ' '
        jne     .args_put
        inc     si
        dec     cx
.args_put:
        call    putn
.args_end:
        call    newline

        ; CWD=: drive letter, ":\", the current directory of that drive
        mov     si, s_cwd
        call    putz
        mov     ah, 19h
        int     21h
        add     al, 'A'
        mov     [curdir], al
        mov     si, curdir + 3
        xor     dl, dl
        mov     ah, 47h
        int     21h
        mov     si, curdir
        call    putz
        call    newline

        ; USER=: find a directory entry USER with the directory attribute
        mov     si, s_user
        call    putz
        mov     dx, username
        mov     cx, 10h
        mov     ah, 4Eh
        int     21h
        mov     si, s_no
        jc      .user_put
        test    byte [dta + 15h], 10h   ; the attribute of the entry found
        jz      .user_put
        mov     si, s_yes
.user_put:
        call    putz
        call    newline

        ; the port: the first word of the tail after blanks is [-+]digit
        mov     si, 81h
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
        mov     [base], dx

        mov     si, s_port
        call    putz
        mov     al, [portnr]
        add     al, '1'
        call    putc
        mov     si, s_base
        call    putz
        mov     ax, [base]
        call    puthex
        mov     si, s_divisor
        call    putz
        mov     ax, [divisor]
        call    putdec
        call    newline

        cmp     word [base], 0
        jne     .program
        mov     si, s_noport
        jmp     finish

.program:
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
        inc     dx                      ; IER: no interrupts, the UART is polled
        xor     al, al
        out     dx, al
        add     dx, 3                   ; MCR: DTR, RTS, OUT2
        mov     al, 0Bh
        out     dx, al
        call    drain

        mov     si, s_hello             ; "TALUX" and the tail, then CR
        call    sendz
        mov     cl, [80h]
        xor     ch, ch
        mov     si, 81h
.send:  jcxz    .sent
        lodsb
        cmp     al, 0Dh
        je      .sent
        call    sendc
        jc      .timeout
        dec     cx
        jmp     .send
.sent:  mov     al, 0Dh
        call    sendc
        jc      .timeout

        mov     di, reply               ; the reply up to CR
.recv:  call    recvc
        jc      .timeout
        cmp     al, 0Dh
        je      .got
        cmp     al, 0Ah
        je      .recv
        cmp     di, reply + 120
        jae     .recv
        stosb
        jmp     .recv
.got:   mov     byte [di], 0
        mov     si, s_reply
        call    putz
        mov     si, reply
        call    putz
        call    newline
        jmp     block
.timeout:
        mov     si, s_timeout
        jmp     finish

bad_args:
        mov     si, s_badargs
finish: call    putz
        call    newline
        call    close
        mov     ax, 4C00h
        int     21h

; The block: each byte sent back as it comes, but the last.
block:  mov     di, blockbuf
        mov     word [blocklen], 0
        call    recvc
        jc      .counted
        mov     [blocklen], al
        call    recvc
        jc      .counted
        mov     [blocklen + 1], al
        cmp     word [blocklen], blockmax
        jbe     .take
        mov     word [blocklen], blockmax
.take:
.next:  mov     ax, di
        sub     ax, blockbuf
        cmp     ax, [blocklen]
        jae     .counted
        call    recvc
        jc      .counted
        stosb
        mov     bx, di
        sub     bx, blockbuf
        cmp     bx, [blocklen]
        jae     .counted                ; the last byte waits for the log
        call    sendc
        jnc     .next
.counted:
        sub     di, blockbuf
        mov     [received], di
        mov     si, s_block
        call    putz
        mov     ax, [blocklen]
        call    putdec
        mov     si, s_received
        call    putz
        mov     ax, [received]
        call    putdec
        call    newline
        call    close
        mov     dx, recvname            ; RECV.BIN: the bytes that came
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .send_last
        mov     [handle], ax
        mov     si, blockbuf
        mov     cx, [received]
        call    putn
        call    close
.send_last:
        mov     cx, [received]
        jcxz    .end
        cmp     cx, [blocklen]
        jne     .end
        mov     si, blockbuf - 1
        add     si, cx
        mov     al, [si]
        call    sendc                   ; and ends at once
.end:   mov     ax, 4C00h
        int     21h

close:  mov     bx, [handle]
        mov     ah, 3Eh
        int     21h
        ret

; ---------------------------------------------------------------- the UART

; Sets the deadline 5 s (91 timer ticks) from now.
deadline:
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        add     ax, 91
        mov     [deadline_at], ax
        ret

; CF set when the deadline has passed.
late:   push    ax
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        sub     ax, [deadline_at]
        cmp     ax, 8000h               ; now - deadline_at below 8000h: passed
        pop     ax
        ret

; Sends AL; CF set when the transmitter did not get free in time.
sendc:  push    ax
        push    dx
        push    ax
        call    deadline
        mov     dx, [base]
        add     dx, 5                   ; LSR
.wait:  in      al, dx
        test    al, 20h                 ; THRE
        jnz     .free
        call    late
        jnc     .wait
        pop     ax
        pop     dx
        pop     ax
        stc
        ret
.free:  pop     ax
        mov     dx, [base]
        out     dx, al
        pop     dx
        pop     ax
        clc
        ret

; Sends the zero-ended string at SI.
sendz:  lodsb
        or      al, al
        jz      .done
        call    sendc
        jmp     sendz
.done:  ret

; Reads a byte into AL; CF set when none came in time.
recvc:  push    dx
        call    deadline
        mov     dx, [base]
        add     dx, 5
.wait:  in      al, dx
        test    al, 01h                 ; data ready
        jnz     .ready
        call    late
        jnc     .wait
        pop     dx
        stc
        ret
.ready: mov     dx, [base]
        in      al, dx
        pop     dx
        clc
        ret

; Reads and drops whatever the UART holds.
drain:  mov     dx, [base]
        add     dx, 5
        in      al, dx
        test    al, 01h
        jz      .done
        mov     dx, [base]
        in      al, dx
        jmp     drain
.done:  ret

; ---------------------------------------------------------------- the log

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

newline:
        mov     si, s_crlf
        jmp     putz

; Writes AX as four hex digits.
puthex: mov     cx, 4
.digit: push    cx
        mov     cl, 4
        rol     ax, cl
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:   call    putc
        pop     ax
        pop     cx
        loop    .digit
        ret

; Writes AX in decimal.
putdec: xor     cx, cx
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

logname   db 'TALUX.LOG', 0
recvname  db 'RECV.BIN', 0
username  db 'USER', 0
s_args    db 'ARGS=', 0
s_cwd     db 'CWD=', 0
s_user    db 'USER=', 0
s_yes     db 'yes', 0
s_no      db 'no', 0
s_port    db 'PORT=', 0
s_base    db ' BASE=', 0
s_divisor db ' DIVISOR=', 0
s_reply   db 'REPLY=', 0
s_timeout db 'REPLY TIMEOUT', 0
s_noport  db 'NO PORT', 0
s_badargs db 'BAD ARGUMENTS', 0
s_hello   db 'TALUX', 0
s_block   db 'BLOCK=', 0
s_received db ' RECEIVED=', 0
s_crlf    db 13, 10, 0
curdir       db 'C:', 5Ch
          times 65 db 0

section .bss
handle    resw 1
base      resw 1
divisor   resw 1
deadline_at resw 1
portnr    resb 1
onechar   resb 1
reply     resb 122
dta       resb 128
blocklen  resw 1
received  resw 1
blockmax  equ 4096
blockbuf  resb blockmax
