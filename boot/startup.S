/*
 * The loader's entry: the first instruction of the image. The boot firmware
 * jumps here where it placed the image, with its arguments for the kernel in
 * a0-a3, which nothing here touches. There is no stack yet; every working
 * value lives in a t register.
 *
 * Every branch up to the final jump is PC-relative, so this runs correctly
 * wherever the image lies; every data address is an absolute link-time
 * constant, so the stores always reach the link addresses.
 */

#define CP0_COMPARE  $11
#define CP0_COUNT    $9
#define CP0_STATUS   $12
#define CP0_CAUSE    $13
#define CP0_CONFIG   $16
#define CP0_WATCHLO  $18
#define CP0_WATCHHI  $19

/* Status: CU0 set; KSU, ERL, EXL and IE (bits 4..0) cleared. */
#define STATUS_SET   0x1000001f
#define STATUS_FLIP  0x1f
/* Config.K0 = 3: KSEG0 cacheable, non-coherent, write-back, write-allocate. */
#define CONFIG_K0_WB 3

/* CACHE operations: primary data, hit write-back and invalidate; primary
 * instruction, hit invalidate. */
#define HIT_WRITEBACK_INV_D 0x15
#define HIT_INVALIDATE_I    0x10
#define CACHE_LINE          32

	.section .startup, "ax", @progbits
	.set	noreorder
	.set	noat
	.globl	startup
	.type	startup, @function
startup:
	/* Processor state: watchpoint, pending software interrupts and the
	 * timer cleared, kernel mode with interrupts off, KSEG0 write-back. */
	mtc0	$zero, CP0_WATCHLO, 0
	mtc0	$zero, CP0_WATCHHI, 0
	mtc0	$zero, CP0_CAUSE, 0
	mfc0	$t0, CP0_STATUS, 0
	li	$t1, STATUS_SET
	or	$t0, $t0, $t1
	xori	$t0, $t0, STATUS_FLIP
	mtc0	$t0, CP0_STATUS, 0
	ehb				/* the new Status is in force from here on */
	mfc0	$t0, CP0_CONFIG, 0
	li	$t1, CONFIG_K0_WB
	ins	$t0, $t1, 0, 3
	mtc0	$t0, CP0_CONFIG, 0
	mtc0	$zero, CP0_COUNT, 0
	mtc0	$zero, CP0_COMPARE, 0
	ehb				/* one barrier for Config, Count and Compare,
					   before the first load of the copy */

	/* Run address: ra = where .Lprobe runs; t1 = run offset, the
	 * difference from its link address modulo 2^32. */
	bal	.Lprobe
	nop
.Lprobe:
	la	$t1, .Lprobe
	subu	$t1, $ra, $t1
	beqz	$t1, .Lzero_fill		/* already at the link address: no copy */
	nop

	/* Copy, word by word, ascending, the end tested after each word:
	 * t2 = destination, t3 = source, t4 = end (the zeroed data). The
	 * startup_* labels are local symbols that let profiles tell the
	 * phases apart. */
startup_copy:
	la	$t2, startup
	addu	$t3, $t2, $t1
	la	$t4, zeroed_data_start
.Lcopy:
	lw	$t5, 0($t3)
	addiu	$t3, $t3, 4
	sw	$t5, 0($t2)
	addiu	$t2, $t2, 4
	sltu	$t6, $t2, $t4
	bnez	$t6, .Lcopy
	nop

	/* Make the copy visible to instruction fetch: every line written back
	 * and invalidated in the data cache, then invalidated in the
	 * instruction cache. t2 = line, t4 = end line; both are line
	 * boundaries, so the inequality test visits each line once. */
startup_cache:
	la	$t2, startup
	la	$t4, zeroed_data_start
	li	$t6, ~(CACHE_LINE - 1)
	and	$t2, $t2, $t6
	and	$t4, $t4, $t6
.Lcache:
	beq	$t2, $t4, .Lcache_done
	nop
	cache	HIT_WRITEBACK_INV_D, 0($t2)
	cache	HIT_INVALIDATE_I, 0($t2)
	b	.Lcache
	addiu	$t2, $t2, CACHE_LINE	/* delay slot: next line */
.Lcache_done:
	sync				/* the write-backs complete before the copy runs */

	/* Zero fill, at the link addresses, on both paths; the end is tested
	 * before each word. t2 = word, t4 = end. */
.Lzero_fill:
startup_zero_fill:
	la	$t2, zeroed_data_start
	la	$t4, zeroed_data_end
.Lzero:
	beq	$t2, $t4, .Lzero_done
	nop
	sw	$zero, 0($t2)
	b	.Lzero
	addiu	$t2, $t2, 4		/* delay slot: next word */
.Lzero_done:

	/* Stack, then an absolute jump: a PC-relative branch would stay in the
	 * copy the firmware loaded. A jump, not a call: nothing returns here. */
	la	$sp, stack_top
	addiu	$sp, $sp, -16
	la	$t0, boot_main
	jr	$t0
	nop
	.size	startup, . - startup
