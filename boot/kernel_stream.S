/* The kernel stream, byte for byte, as the last part of the image. */
	.section .kernel_stream, "a", @progbits
	.incbin KERNEL_STREAM_FILE
