/*
 * The ELF container: the raw image, given as the binary input file
 * loader.bin, becomes the one section .text in one read-and-execute segment
 * at KERNEL_LOAD_ADDR (set with --section-start=.text=...), entered at its
 * first byte. The binary input supplies _binary_loader_bin_start, _end and
 * _size.
 */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

PHDRS
{
	image PT_LOAD FLAGS(5);
}

SECTIONS
{
	.text : {
		startup = .;
		*(.data)
	} :image

	/DISCARD/ : { *(*) }
}
