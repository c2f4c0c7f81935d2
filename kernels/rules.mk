# kernels: the test kernels that the image carries and the simulator boots.
#
#   $(DEMO_SMALL_KERNEL)  the demo kernel alone: prints the registers it was
#                         entered with, then halts (kernels/demo/demo.S)
#   $(DEMO_KERNEL)        the demo kernel followed by generated contents that
#                         look like a kernel and its initramfs, to a realistic
#                         size; LZMA makes about a third of it
#   $(MIX_KERNEL)         the demo kernel followed by mostly already-compressed
#                         initramfs files; LZMA barely shrinks it
#
# All three start with the same code and are entered at their first byte.
# `make kernels` builds them; `make kernels-check` checks that the generator
# gives the same bytes on every run and the bytes it is known to give.

DEMO_SMALL_KERNEL := $(O)/kernels/demo-small.bin
DEMO_KERNEL := $(O)/kernels/demo.bin
MIX_KERNEL := $(O)/kernels/initramfs-mix.bin

# Sizes of the raw images, in bytes. The demo's odd size keeps the loader's
# copy and decode loops honest about tails that are not a whole word.
DEMO_KERNEL_SIZE := 15926561
MIX_KERNEL_SIZE := 12582912

PADGEN := $(O)/host/kernels/padgen

.PHONY: kernels kernels-check
kernels: $(DEMO_SMALL_KERNEL) $(DEMO_KERNEL) $(MIX_KERNEL)

$(O)/kernels/demo.elf: $(O)/target/kernels/demo/demo.o kernels/demo/demo.ld $(TARGET_LD_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(TLD) -EB $(BUILD_DEFSYMS) -T kernels/demo/demo.ld -o $@ $<

$(DEMO_SMALL_KERNEL): $(O)/kernels/demo.elf $(TARGET_OBJCOPY_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(TOBJCOPY) -O binary $< $@

$(PADGEN): $(O)/host/kernels/padgen.o
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -o $@ $<

# kernels/rules.mk is a prerequisite so that a new size rebuilds the image.
$(DEMO_KERNEL): $(PADGEN) $(DEMO_SMALL_KERNEL) kernels/rules.mk
	@mkdir -p $(dir $@)
	$(Q)$(PADGEN) kernel $(DEMO_KERNEL_SIZE) $(KERNEL_LOAD_ADDR) $@ $(DEMO_SMALL_KERNEL)

$(MIX_KERNEL): $(PADGEN) $(DEMO_SMALL_KERNEL) kernels/rules.mk
	@mkdir -p $(dir $@)
	$(Q)$(PADGEN) initramfs-mix $(MIX_KERNEL_SIZE) $(KERNEL_LOAD_ADDR) $@ $(DEMO_SMALL_KERNEL)

kernels-check: $(PADGEN) $(DEMO_SMALL_KERNEL)
	$(Q)kernels/check-padgen $(PADGEN) $(KERNEL_LOAD_ADDR) $(DEMO_SMALL_KERNEL) \
	    kernel:$(DEMO_KERNEL_SIZE) initramfs-mix:$(MIX_KERNEL_SIZE)
