# SCREEN.COM: keeps the text screen as the program before it left it, in
# SCREEN.DAT of the current folder: the BIOS's video mode (int 10h AH=0Fh),
# then the 4000 bytes of the 80 x 25 screen at B800:0000 (character, colour).
# Exit code 0, or 1 when the file could not be written.
#
#   as --32 -o screen.o screen_grab.S && ld -m elf_i386 -Ttext=0x100 --oformat=binary -o SCREEN.COM screen.o
        .code16
        .text
        .globl _start
_start:
        mov     $0x0f, %ah
        int     $0x10
        mov     %al, mode
        mov     $0x3c, %ah              # create SCREEN.DAT
        xor     %cx, %cx
        mov     $name, %dx
        int     $0x21
        jc      fail
        mov     %ax, %bx
        mov     $0x40, %ah              # the mode byte
        mov     $1, %cx
        mov     $mode, %dx
        int     $0x21
        jc      fail
        push    %ds
        mov     $0xb800, %ax
        mov     %ax, %ds
        mov     $0x40, %ah              # the screen, from B800:0000
        mov     $4000, %cx
        xor     %dx, %dx
        int     $0x21
        pop     %ds
        jc      fail
        cmp     $4000, %ax
        jne     fail
        mov     $0x3e, %ah
        int     $0x21
        jc      fail
        mov     $0x4c00, %ax
        int     $0x21
fail:   mov     $0x4c01, %ax
        int     $0x21

name:   .asciz  "SCREEN.DAT"
mode:   .byte   0
