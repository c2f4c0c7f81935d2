# The boot image: kernel stream, the loader's link, the raw image and its ELF
# container.

KERNEL ?= $(DEMO_KERNEL)
ROOM := $(shell echo $$(($(LOADER_LINK_ADDR) - $(KERNEL_LOAD_ADDR))))

# The compressed kernel has a stamp of its own, so that only another kernel
# or another room compresses again. A KERNEL that does not exist reaches
# compress-kernel, which refuses it like any other kernel it cannot boot.
ifneq ($(STREAM),)
IMAGE_STREAM := $(STREAM)
KERNEL_BYTES :=
else
IMAGE_STREAM := $(O)/kernel.lzma
KERNEL_BYTES := $$$$(wc -c < $(KERNEL))
$(KERNEL):
$(IMAGE_STREAM): $(KERNEL) scripts/compress-kernel $(call stamp,$(O)/kernel.config,KERNEL=$(KERNEL) ROOM=$(ROOM))
	@$(call drop_image,$(O))
	@echo "  LZMA    $@"
	$(Q)scripts/compress-kernel $(KERNEL) $@ $(ROOM)
endif

BOOT_SRCS := boot/startup.S boot/boot_main.cpp boot/stream.cpp boot/handoff.cpp \
    boot/enter_kernel.S boot/state.cpp boot/memory.cpp
BOOT_TARGET_OBJS := $(patsubst %,$(O)/target/%.o,$(basename $(BOOT_SRCS)))
LZMA_DIR := /usr/include/lzma
LZMA_TARGET_OBJ := $(O)/target/lzma/LzmaDec.o
# The decoder's own flags: 32-bit probability entries, and -Os, which `make
# bench` shows to be both the smallest and the one that executes the fewest
# instructions per output byte (see README.md).
LZMA_DEFINES := -D_LZMA_PROB32
LZMA_OPT ?= -Os

# The version reaches boot_main.o alone; the decoder's header and defines
# reach stream.o and the decoder, and its optimisation the decoder alone.
LOADER_VERSION_FLAGS := -DLOADER_VERSION='"$(LOADER_VERSION)"'
$(call object_flags,$(O)/target/boot/boot_main.o,TARGET_CXXFLAGS,LOADER_VERSION_FLAGS)
TARGET_LZMA_FLAGS := -I$(LZMA_DIR) $(LZMA_DEFINES)
$(call object_flags,$(O)/target/boot/stream.o,TARGET_CXXFLAGS,TARGET_LZMA_FLAGS)

$(LZMA_TARGET_OBJ): $(LZMA_DIR)/LzmaDec.c $(TARGET_C_STAMP) \
    $(call stamp,$(LZMA_TARGET_OBJ).flags,$(LZMA_DIR) $(LZMA_OPT) $(LZMA_DEFINES))
	@mkdir -p $(dir $@)
	$(Q)$(TCC) $(filter-out -Werror -Os,$(TARGET_CFLAGS)) $(LZMA_OPT) $(LZMA_DEFINES) -c $< -o $@

# Everything of the loader but its kernel stream.
LOADER_OBJS := $(BOOT_TARGET_OBJS) $(CONSOLE_TARGET_OBJS) $(LZMA_TARGET_OBJ)

# What check-image takes from the build, for every image: its environment and,
# as a stamp, what reruns the check when it changes.
IMAGE_SETTINGS := NM=$(TNM) KERNEL_LOAD_ADDR=$(KERNEL_LOAD_ADDR) LOADER_LINK_ADDR=$(LOADER_LINK_ADDR)

# image_rules DIR STREAM KERNEL_BYTES FORCE BOARD_RAM QUIET: an image in DIR
# from a kernel stream, the stream refused by check-stream unless FORCE is 1.
# With QUIET set, the checks' summary and warnings go to DIR/summary.txt and
# are shown only when a check fails.
#
# The loader's link keeps its symbols and a map (DIR/loader.linked.elf,
# DIR/loader.map) for tools and tests. The raw image and its container are
# made under DIR/.wrap, checked, and only then moved into place; each step
# first removes the image in DIR, so a refused build leaves none behind, even
# where an earlier build left one. A STREAM that does not exist reaches
# check-stream, which refuses it. The stamps DIR/stream.config and
# DIR/image.config hold the settings the checks and the container use. The
# binary input must be called loader.bin: its name gives the symbols
# _binary_loader_bin_start, _end and _size.
define image_rules
$(2):
$(1)/stream.checked: $(2) scripts/check-stream \
    $(call stamp,$(1)/stream.config,STREAM=$(abspath $(2)) ROOM=$(ROOM) FORCE=$(4))
	@mkdir -p $$(dir $$@) && $(call drop_image,$(1))
	$$(Q)$(call quietly,$(6),$(1),scripts/check-stream $(2) $$(ROOM) $(4))
	@touch $$@

$(1)/kernel_stream.o: boot/kernel_stream.S $(1)/stream.checked $$(TARGET_AS_STAMP)
	@$(call drop_image,$(1))
	$$(Q)$$(TCC) $$(TARGET_ASFLAGS) -DKERNEL_STREAM_FILE='"$$(abspath $(2))"' -c $$< -o $$@

$(1)/loader.linked.elf: $$(LOADER_OBJS) $(1)/kernel_stream.o boot/loader.ld $$(TARGET_LD_STAMP)
	@$(call drop_image,$(1))
	@$(if $(6),:,echo "  LD      $$@")
	$$(Q)$$(TLD) -EB -nostdlib --gc-sections $$(BUILD_DEFSYMS) -T boot/loader.ld \
	    -Map $(1)/loader.map -o $$@ $$(LOADER_OBJS) $(1)/kernel_stream.o

$(1)/loader.elf: $(1)/loader.linked.elf boot/wrap.ld scripts/check-image $$(TARGET_OBJCOPY_STAMP) \
    $(call stamp,$(1)/image.config,BOARD_RAM=$(5) $(IMAGE_SETTINGS))
	@$(call drop_image,$(1)) && rm -rf $(1)/.wrap && mkdir -p $(1)/.wrap
	$$(Q)$(call quietly,$(6),$(1),$$(IMAGE_SETTINGS) scripts/check-image $$< $(2) "$(3)" "$(5)")
	$$(Q)$$(TOBJCOPY) -O binary -j .text -j .messages -j .kernel_stream $$< $(1)/.wrap/loader.bin
	$$(Q)cd $(1)/.wrap && $$(TLD) -EB -z max-page-size=0x1000 --section-start=.text=$$(KERNEL_LOAD_ADDR) \
	    -T $$(abspath boot/wrap.ld) -b binary loader.bin -o loader.elf
	$$(Q)mv -f $(1)/.wrap/loader.bin $(1)/loader.bin
	$$(Q)mv -f $(1)/.wrap/loader.elf $$@
	@$(if $(6),:,echo "  IMAGE   $$@")
endef

# quietly QUIET DIR COMMAND: COMMAND as it is, or with its output kept in
# DIR/summary.txt and shown only if it fails.
quietly = $(if $(1),{ $(3); } >>$(2)/summary.txt 2>&1 || { cat $(2)/summary.txt; exit 1; },$(3))

$(eval $(call image_rules,$(O),$(IMAGE_STREAM),$(KERNEL_BYTES),$(FORCE),$(BOARD_RAM)))

image: $(O)/loader.elf
