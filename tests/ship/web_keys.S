# KEYS.COM: the web page tests' own product.  It keeps SAVE\KEYS.DAT
# (8 bytes: "KY", runs, keys as 16-bit counts, then the last key's scan
# code and character), read at start and written at start and on each key;
# each key is shown as a line "key SS CC, NNNN keys" in hex and sounds a
# 1 kHz tone on the PC speaker for about 0.2 s.  Esc ends it with exit
# code 0.
#
#   as --32 -o keys.o web_keys.S && ld -m elf_i386 -Ttext=0x100 --oformat=binary -o KEYS.COM keys.o
        .code16
        .text
        .globl _start
_start:
        mov     $0x0003, %ax            # text mode 3, whatever the show left
        int     $0x10
        mov     $0x3d00, %ax            # open SAVE\KEYS.DAT for reading
        mov     $name, %dx
        int     $0x21
        jc      1f
        mov     %ax, %bx
        mov     $0x3f, %ah
        mov     $8, %cx
        mov     $save, %dx
        int     $0x21
        mov     $0x3e, %ah
        int     $0x21
1:      movw    $0x594b, save           # "KY"
        incw    save + 2
        call    keep
        mov     $0x09, %ah
        mov     $hello, %dx
        int     $0x21
next:   xor     %ah, %ah                # wait for a key
        int     $0x16
        cmp     $0x01, %ah
        je      done
        incw    save + 4
        xchg    %al, %ah
        mov     %ax, save + 6           # scan code first, then the character
        call    keep
        mov     save + 6, %al
        mov     $line + 4, %di
        call    hex
        mov     save + 7, %al
        mov     $line + 7, %di
        call    hex
        mov     save + 5, %al
        mov     $line + 11, %di
        call    hex
        mov     save + 4, %al
        mov     $line + 13, %di
        call    hex
        mov     $0x09, %ah
        mov     $line, %dx
        int     $0x21
        call    tone
        jmp     next
done:   mov     $0x4c00, %ax
        int     $0x21

# save -> SAVE\KEYS.DAT
keep:   mov     $0x3c, %ah
        xor     %cx, %cx
        mov     $name, %dx
        int     $0x21
        jc      1f
        mov     %ax, %bx
        mov     $0x40, %ah
        mov     $8, %cx
        mov     $save, %dx
        int     $0x21
        mov     $0x3e, %ah
        int     $0x21
1:      ret

# al as two hex digits at di
hex:    mov     %al, %ah
        shr     $4, %al
        call    1f
        mov     %ah, %al
1:      and     $0x0f, %al
        add     $'0', %al
        cmp     $'9', %al
        jbe     2f
        add     $7, %al
2:      mov     %al, (%di)
        inc     %di
        ret

# 1 kHz through PIT channel 2 and the speaker gate, for four timer ticks
tone:   mov     $0xb6, %al
        out     %al, $0x43
        mov     $1193, %ax
        out     %al, $0x42
        mov     %ah, %al
        out     %al, $0x42
        in      $0x61, %al
        or      $3, %al
        out     %al, $0x61
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        mov     0x6c, %dx
        add     $4, %dx
1:      cmp     0x6c, %dx
        jne     1b
        pop     %ds
        in      $0x61, %al
        and     $0xfc, %al
        out     %al, $0x61
        ret

# the data, in the one segment of a .COM
name:   .asciz  "SAVE\\KEYS.DAT"
hello:  .ascii  "KEYS: press keys, Esc ends\r\n$"
line:   .ascii  "key SS CC, NNNN keys\r\n$"
save:   .word   0, 0, 0, 0
