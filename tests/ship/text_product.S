# TEXT.COM: the tests' own text product.  It sets no mode: it takes the
# screen as it is given, prints one line through DOS (int 21h AH=09h), waits
# for a key and keeps what it was given in SAVE\SCREEN.DAT, then ends with
# exit code 7.  The file holds, in order:
#
#   8 bytes     at the start: the video mode, the columns and the page
#               (int 10h AH=0Fh), 0, the cursor's place (AH=03h: column,
#               row) and its shape (end line, start line)
#   17 bytes    at the start: the palette registers and the overscan
#               register (AX=1009h)
#   768 bytes   at the start: the DAC's 256 colours (AX=1017h)
#   4000 bytes  after the line, once the key came: the 80 x 25 screen at
#               B800:0000 (character, colour)
#
#   as --32 -o text.o text_product.S && ld -m elf_i386 -Ttext=0x100 --oformat=binary -o TEXT.COM text.o
        .code16
        .text
        .globl _start
_start:
        mov     $0x0f, %ah              # mode, columns, page
        int     $0x10
        mov     %al, state
        mov     %ah, state + 1
        mov     %bh, state + 2
        mov     $0x03, %ah              # the cursor of that page
        int     $0x10
        mov     %dx, state + 4
        mov     %cx, state + 6
        mov     $0x1009, %ax            # palette registers to ES:DX
        mov     $palette, %dx
        int     $0x10
        mov     $0x1017, %ax            # the DAC to ES:DX
        xor     %bx, %bx
        mov     $256, %cx
        mov     $dac, %dx
        int     $0x10
        mov     $0x09, %ah
        mov     $hello, %dx
        int     $0x21
        xor     %ah, %ah                # wait for a key
        int     $0x16
        mov     $0x3c, %ah              # create SAVE\SCREEN.DAT
        xor     %cx, %cx
        mov     $name, %dx
        int     $0x21
        jc      done
        mov     %ax, %bx
        mov     $0x40, %ah              # the state, palette and DAC
        mov     $8 + 17 + 768, %cx
        mov     $state, %dx
        int     $0x21
        push    %ds
        mov     $0xb800, %ax
        mov     %ax, %ds
        mov     $0x40, %ah              # the screen
        mov     $4000, %cx
        xor     %dx, %dx
        int     $0x21
        pop     %ds
        mov     $0x3e, %ah
        int     $0x21
done:   mov     $0x4c07, %ax
        int     $0x21

name:   .asciz  "SAVE\\SCREEN.DAT"
hello:  .ascii  "TEXT: a line through DOS, on the screen it was given\r\n$"
state:  .byte   0, 0, 0, 0, 0, 0, 0, 0
palette: .skip  17
dac:    .skip   768
