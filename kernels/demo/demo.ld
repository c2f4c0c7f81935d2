/*
 * The demo kernels' link layout: code first, at KERNEL_LOAD_ADDR (passed with
 * --defsym; there is no default), then the texts. The raw image is entered
 * at its first byte, so _start must be there.
 */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
	. = KERNEL_LOAD_ADDR;

	.text : {
		KEEP(*(.text.entry))
		*(.text .text.*)
		*(.rodata .rodata.*)
	}

	/* The raw image carries only .text; anything else would be lost or
	 * left uninitialised, so the assertion below refuses it. */
	.unexpected : {
		*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON)
	}

	/DISCARD/ : {
		*(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.comment)
		*(.note .note.*) *(.eh_frame) *(.mdebug.*)
	}
}

ASSERT(_start == KERNEL_LOAD_ADDR, "_start must be the kernel's first byte")
ASSERT(SIZEOF(.unexpected) == 0, "the demo kernel has code and texts only: no data or zeroed data")
