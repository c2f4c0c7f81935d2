/* The console test program, linked at KERNEL_LOAD_ADDR (where the simulator
 * puts a raw image) with a small stack after it. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(console_program_start)
SECTIONS
{
	. = KERNEL_LOAD_ADDR;
	.text : { KEEP(*(.startup)) *(.text .text.*) }
	.rodata : { *(.rodata.messages) *(.rodata .rodata.*) }
	.bss (NOLOAD) : ALIGN(8) { *(.bss .bss.*) . = ALIGN(8); . += 4096; console_program_stack_top = .; }
	/DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.comment) *(.note*) *(.eh_frame) }
}
