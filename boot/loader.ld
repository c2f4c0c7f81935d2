/*
 * The loader's link layout. The build passes KERNEL_LOAD_ADDR and
 * LOADER_LINK_ADDR with --defsym; nothing here has a default.
 *
 *   LOADER_LINK_ADDR  code (startup first), message block, kernel stream:
 *                     the raw image, which ends with the stream's last byte
 *   next multiple of 8  zeroed data: the eight state words
 *                     stack, 8 KiB
 *   stack top         decoder workspace, upward, sized by the stream header
 */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

STACK_SIZE = 8192;

SECTIONS
{
	. = LOADER_LINK_ADDR;

	.text : {
		KEEP(*(.startup))
		*(.text .text.*)
	}

	/* Only the loader's texts, each NUL-ended and filled to a multiple of 4. */
	.messages : ALIGN(4) {
		message_block_start = .;
		KEEP(*(.rodata.messages))
	} =0

	.kernel_stream : ALIGN(4) {
		kernel_stream_start = .;
		KEEP(*(.kernel_stream))
		kernel_stream_end = .;
	} =0
	image_end = .;

	.zeroed (NOLOAD) : ALIGN(8) {
		zeroed_data_start = .;
		*(.bss.stream_left)
		*(.bss.stream_ptr)
		*(.bss.decoder_props)
		*(.bss.kernel_size)
		*(.bss.kernel_addr)
		zeroed_data_end = .;
	}

	.stack (NOLOAD) : {
		stack_bottom = .;
		. += STACK_SIZE;
		stack_top = .;
	}
	decoder_workspace = stack_top;
	kernel_load_area = KERNEL_LOAD_ADDR;

	/* Anything else the compiler might emit lands here, and the assertions
	 * below refuse it. */
	.unexpected_data : {
		*(.rodata .rodata.* .data .data.* .sdata .sdata.* .lit4 .lit8)
		*(.bss .bss.* .sbss .sbss.* COMMON)
	}
	.constructors : {
		*(.init_array* .ctors* .fini_array* .dtors* .preinit_array*)
	}

	/DISCARD/ : {
		*(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.comment)
		*(.note .note.*) *(.eh_frame) *(.mdebug.*)
	}
}

ASSERT(startup == LOADER_LINK_ADDR, "startup must be the image's first instruction")
ASSERT(SIZEOF(.constructors) == 0, "no static constructors allowed")
ASSERT(SIZEOF(.unexpected_data) == 0,
       "only the eight state words and the message texts may be data; move other data into the state words")
ASSERT(zeroed_data_end - zeroed_data_start == 32,
       "the zeroed data must be exactly the eight 32-bit state words")
ASSERT(zeroed_data_start == ALIGN(image_end, 8), "the zeroed data must follow the image at a multiple of 8")
