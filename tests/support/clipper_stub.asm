; CLIPPER.COM for the DOSBox test: appends a line "<argument> <drive>:\<dir>"
; to D:\CLIPLOG.TXT, the directory being the one DOS holds as current, so the
; log shows where each line of a batch file compiled its object.
; Assemble: nasm -f bin -o CLIPPER.COM clipper_stub.asm
        org 100h
        cld
        ; The command tail: its length at 80h, its text from 81h (blanks first).
        mov si, 81h
        mov cl, [80h]
        xor ch, ch
        mov di, line
skip:   jcxz tail_done
        mov al, [si]
        cmp al, ' '
        je blank
        cmp al, 9
        jne copy
blank:  inc si
        dec cx
        jmp skip
copy:   jcxz tail_done
        lodsb
        dec cx
        cmp al, 0Dh
        je tail_done
        stosb
        jmp copy
tail_done:
        cmp di, line
        je trimmed
        cmp byte [di-1], ' '
        jne trimmed
        dec di
        jmp tail_done
trimmed:
        mov al, ' '
        stosb
        mov ah, 19h             ; current drive, 0 = A
        int 21h
        add al, 'A'
        stosb
        mov al, ':'
        stosb
        mov al, '\'
        stosb
        ; The current directory, without drive and leading '\', ends in a NUL.
        mov si, di
        mov ah, 47h
        xor dl, dl
        int 21h
        jc fail
        xor al, al
        mov cx, 65
        repne scasb
        dec di
        mov ax, 0A0Dh           ; CR then LF
        stosw
        sub di, line
        mov [length], di
        ; Open the log for writing, or create it; append at its end.
        mov dx, logname
        mov ax, 3D01h
        int 21h
        jnc opened
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc fail
opened: mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        jc fail
        mov ah, 40h
        mov cx, [length]
        mov dx, line
        int 21h
        jc fail
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C01h
        int 21h

logname db 'D:\CLIPLOG.TXT', 0
length  dw 0
line:
