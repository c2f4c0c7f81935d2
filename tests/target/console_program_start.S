/*
 * A bare program for the board that runs the console on the real processor:
 * it sets up a stack and calls console_program_main, passing on a0 and a1 as
 * the simulator set them. When that returns, it halts at
 * console_program_returned, which the tests look up to tell a print that came
 * back from one that halted inside the console.
 */
	.section .startup, "ax", @progbits
	.set	noreorder
	.globl	console_program_start
console_program_start:
	la	$sp, console_program_stack_top
	addiu	$sp, $sp, -16
	la	$t0, console_program_main
	jalr	$t0
	nop

	.globl	console_program_returned
console_program_returned:
	b	console_program_returned
	nop
