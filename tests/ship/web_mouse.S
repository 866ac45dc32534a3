# MOUSE.COM: the web page tests' product that uses the mouse.  It resets
# the mouse driver (int 33h) and keeps SAVE\MOUSE.DAT (12 bytes: "MS", the
# driver's answer to the reset (FFFFh: a mouse), then where the left and the
# right button were last pressed, x and y as the driver gives them: 0 to 639
# across, 0 to 199 down in text mode), written at start and on each press.
# It ends with exit code 0 when the right button is let go, or on Esc; with
# no mouse at all, at once.
#
#   as --32 -o mouse.o web_mouse.S && ld -m elf_i386 -Ttext=0x100 --oformat=binary -o MOUSE.COM mouse.o
        .code16
        .text
        .globl _start
_start:
        mov     $0x0003, %ax            # text mode 3, whatever the show left
        int     $0x10
        mov     $0x09, %ah
        mov     $hello, %dx
        int     $0x21
        xor     %ax, %ax                # reset the mouse driver
        int     $0x33
        mov     %ax, save + 2
        call    keep
        cmpw    $0xffff, save + 2
        jne     done
look:   mov     $0x01, %ah              # a key waiting?
        int     $0x16
        jz      1f
        xor     %ah, %ah
        int     $0x16
        cmp     $0x01, %ah              # Esc
        je      done
        # The driver counts presses and releases between two looks, with where
        # the last press was: a click shorter than one look is not missed.
1:      mov     $0x0005, %ax            # the left button's presses
        xor     %bx, %bx
        int     $0x33
        test    %bx, %bx
        jz      2f
        mov     %cx, save + 4
        mov     %dx, save + 6
        call    keep
2:      mov     $0x0005, %ax            # the right button's presses
        mov     $1, %bx
        int     $0x33
        test    %bx, %bx
        jz      3f
        mov     %cx, save + 8
        mov     %dx, save + 10
        call    keep
        movb    $1, right
3:      mov     $0x0006, %ax            # the right button's releases
        mov     $1, %bx
        int     $0x33
        cmpb    $0, right               # a release after a press ends it
        je      look
        test    %bx, %bx
        jz      look
done:   mov     $0x4c00, %ax
        int     $0x21

# save -> SAVE\MOUSE.DAT, every register kept
keep:   push    %ax
        push    %bx
        push    %cx
        push    %dx
        mov     $0x3c, %ah
        xor     %cx, %cx
        mov     $name, %dx
        int     $0x21
        jc      1f
        mov     %ax, %bx
        mov     $0x40, %ah
        mov     $12, %cx
        mov     $save, %dx
        int     $0x21
        mov     $0x3e, %ah
        int     $0x21
1:      pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        ret

# the data, in the one segment of a .COM
name:   .asciz  "SAVE\\MOUSE.DAT"
hello:  .ascii  "MOUSE: press the buttons; the right one ends\r\n$"
right:  .byte   0
save:   .ascii  "MS"
        .word   0, 0xffff, 0xffff, 0xffff, 0xffff
