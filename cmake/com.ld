/* A flat .COM image: loaded at 100h in one segment shared by code, data and
   stack.  The start code (section .start) comes first.  The link makes an
   ELF file, so that --gc-sections drops what nothing reaches; objcopy takes
   the flat image from it.  __image_budget (bytes of the .COM file) is set
   per program; a larger image fails the link. */
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __image_end = .;
    . = ALIGN(16);
    __bss_start = .;
    .bss : { *(.bss .bss.*) *(COMMON) }
    . = ALIGN(16);
    __bss_end = .;
    __stack_top = __bss_end + __stack_size;
    ASSERT(__image_end - 0x100 <= __image_budget, "the .COM image is larger than its budget")
    ASSERT(__stack_top <= 0xFFF0, "image, data and stack do not fit one segment")
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.group) }
}
