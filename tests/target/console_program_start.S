/*
 * A bare program for the board that exercises the console's fatal path on the
 * real processor: it sets up a stack and calls console_program_main, which
 * never returns.
 */
	.section .startup, "ax", @progbits
	.set	noreorder
	.globl	console_program_start
console_program_start:
	la	$sp, console_program_stack_top
	addiu	$sp, $sp, -16
	la	$t0, console_program_main
	jr	$t0
	nop
