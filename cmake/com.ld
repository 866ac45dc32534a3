/* A flat .COM image: loaded at 100h in one segment shared by code, data and
   stack.  The start code (section .start) comes first. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    . = ALIGN(16);
    __bss_start = .;
    .bss : { *(.bss .bss.*) *(COMMON) }
    . = ALIGN(16);
    __bss_end = .;
    __stack_top = __bss_end + __stack_size;
    ASSERT(__stack_top <= 0xFFF0, "image, data and stack do not fit one segment")
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.group) }
}
