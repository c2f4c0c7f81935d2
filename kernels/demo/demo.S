/*
 * The demo kernel: reports the registers the loader handed over and halts.
 *
 * Entered at its first byte with the boot firmware's a0-a3, t9 = the entry
 * address and sp = the loader's stack top - 16. It writes exactly one line
 * on the console:
 *
 *   "demo kernel: a0=XXXXXXXX a1=XXXXXXXX a2=XXXXXXXX a3=XXXXXXXX t9=XXXXXXXX sp=XXXXXXXX\n"
 *
 * each XXXXXXXX the register's value at entry as 8 lower-case hex digits,
 * and the "\n" sent as LF followed by CR, the console convention of this
 * system: the line's bytes end 0x0a 0x0d. Then it halts with a
 * branch-to-itself.
 *
 * It touches no memory but its own code and texts and the UART: the six
 * values stay in s0-s5, and the two subroutines are leaves as far as the
 * stack goes (put_field keeps its return address in t8), so it needs no
 * stack and leaves the one it was given alone.
 */
#ifndef UART_BASE
#error "UART_BASE must come from the build (-DUART_BASE=...)"
#endif

/* The 16550 at KSEG1 UART_BASE, one register per 32-bit word. */
#define UART_THR	0x00		/* transmit holding register, write */
#define UART_LSR	0x14		/* line status register, read */
#define UART_LSR_THRE	0x20		/* THR empty: the next byte may go */

	.section .text.entry, "ax", @progbits
	.set	noreorder
	.globl	_start
	.type	_start, @function
_start:
	/* Save the hand-over registers before anything writes them. */
	move	$s0, $a0
	move	$s1, $a1
	move	$s2, $a2
	move	$s3, $a3
	move	$s4, $t9
	move	$s5, $sp

	li	$s6, UART_BASE		/* s6 = UART base, for uart_putc */

	/* One field per register; each value goes in the call's delay slot. */
	la	$a0, .Lfield_a0
	bal	put_field
	move	$a1, $s0
	la	$a0, .Lfield_a1
	bal	put_field
	move	$a1, $s1
	la	$a0, .Lfield_a2
	bal	put_field
	move	$a1, $s2
	la	$a0, .Lfield_a3
	bal	put_field
	move	$a1, $s3
	la	$a0, .Lfield_t9
	bal	put_field
	move	$a1, $s4
	la	$a0, .Lfield_sp
	bal	put_field
	move	$a1, $s5

	bal	uart_putc
	li	$a0, '\n'		/* delay slot: the end of the line */

	/* Nothing more to do; the simulator and debuggers take this as a halt. */
.Lhalt:
	b	.Lhalt
	nop
	.size	_start, . - _start

/*
 * put_field: a0 = NUL-ended text, a1 = value. Sends the text, then the value
 * as 8 lower-case hex digits, most significant first.
 * t7 = next text byte, t4 = digits left, t8 = our return address (uart_putc
 * takes ra). Also uses a0, a1 and what uart_putc uses.
 */
	.type	put_field, @function
put_field:
	move	$t8, $ra
	move	$t7, $a0
.Ltext_loop:
	lbu	$a0, 0($t7)
	beqz	$a0, .Ltext_done
	addiu	$t7, $t7, 1		/* delay slot: harmless when leaving */
	bal	uart_putc
	nop
	b	.Ltext_loop
	nop
.Ltext_done:
	li	$t4, 8
.Lhex_loop:
	/* The top nibble of a1 is the next digit; a1 moves up by 4. */
	srl	$a0, $a1, 28
	sll	$a1, $a1, 4
	sltiu	$t0, $a0, 10
	bnez	$t0, .Lhex_send
	addiu	$a0, $a0, '0'		/* delay slot: '0'..'9' */
	addiu	$a0, $a0, 'a' - '0' - 10	/* 10..15 become 'a'..'f' */
.Lhex_send:
	bal	uart_putc
	addiu	$t4, $t4, -1		/* delay slot */
	bnez	$t4, .Lhex_loop
	nop
	jr	$t8
	nop
	.size	put_field, . - put_field

/*
 * uart_putc: a0 = the byte to send. Waits for THRE before each store; an LF
 * goes out as LF then CR. Returns through ra. Uses t0, t1 and a0; s6 = UART
 * base.
 */
	.type	uart_putc, @function
uart_putc:
	lw	$t0, UART_LSR($s6)
	andi	$t0, $t0, UART_LSR_THRE
	beqz	$t0, uart_putc
	nop
	sw	$a0, UART_THR($s6)
	li	$t1, '\n'
	bne	$a0, $t1, .Lputc_done
	nop
	b	uart_putc		/* the LF is out: now the CR */
	li	$a0, '\r'		/* delay slot */
.Lputc_done:
	jr	$ra
	nop
	.size	uart_putc, . - uart_putc

	.section .rodata.demo, "a", @progbits
.Lfield_a0:	.asciz	"demo kernel: a0="
.Lfield_a1:	.asciz	" a1="
.Lfield_a2:	.asciz	" a2="
.Lfield_a3:	.asciz	" a3="
.Lfield_t9:	.asciz	" t9="
.Lfield_sp:	.asciz	" sp="
