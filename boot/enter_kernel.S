/*
 * enter_kernel(entry, a0, a1, a2, a3): the arguments arrive as entry in a0,
 * the boot argument words in a1, a2, a3 and at 16(sp). Each word moves to the
 * register it came in from the firmware; t9 = entry, as a call through a
 * pointer leaves it; sp = the stack the loader started with. A plain jump: no
 * return address, nothing of the loader runs again.
 */
	.text
	.set	noreorder
	.globl	enter_kernel
	.type	enter_kernel, @function
enter_kernel:
	move	$t9, $a0
	move	$a0, $a1
	move	$a1, $a2
	move	$a2, $a3
	lw	$a3, 16($sp)
	la	$sp, stack_top
	jr	$t9
	addiu	$sp, $sp, -16		/* delay slot */
	.size	enter_kernel, . - enter_kernel
