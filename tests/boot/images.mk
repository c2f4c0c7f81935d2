# Images that the image checks and the boot tests use, each in $(O)/img/NAME,
# built with the same loader objects as the main image and a stream of its
# own. Most start from the small demo kernel, so that their boots are quick.

IMG := $(O)/img
SMALL_STREAM := $(IMG)/small.lzma
MAKE_STREAM := tests/boot/make-stream

$(SMALL_STREAM): $(DEMO_SMALL_KERNEL) scripts/compress-kernel
	@mkdir -p $(dir $@)
	$(Q)scripts/compress-kernel $< $@ $(ROOM)

# The largest literal context the properties byte allows: lc 8, lp 4, pb 4.
$(IMG)/lc8lp4.lzma: $(DEMO_SMALL_KERNEL)
	@mkdir -p $(dir $@)
	$(Q)lzma_alone e $< $@.tmp -a1 -d23 -lc8 -lp4 -pb4 >/dev/null 2>&1 && mv -f $@.tmp $@

# An end marker after the data, with a size one byte larger than the data.
$(IMG)/eos.lzma: $(DEMO_SMALL_KERNEL)
	@mkdir -p $(dir $@)
	$(Q)lzma_alone e $< $@.tmp -a1 -d23 -lc1 -lp2 -pb2 -eos >/dev/null 2>&1 && \
	    $(MAKE_STREAM) size=$$(($$(wc -c < $<) + 1)) $@.tmp $@ && rm -f $@.tmp

# The first 64 KiB of the demo kernel, with its stream cut to 2 KiB: the data
# runs out after some thousands of bytes, fewer than the loaded image holds,
# so that what the decoder wrote, the rest of the image and the memory beyond
# it all lie in the load area when the error comes.
HEAD_KERNEL := $(IMG)/demo-head.bin
$(HEAD_KERNEL): $(DEMO_KERNEL)
	@mkdir -p $(dir $@)
	$(Q)head -c 65536 $< > $@.tmp && mv -f $@.tmp $@
$(IMG)/headcut.lzma: $(HEAD_KERNEL) $(MAKE_STREAM)
	$(Q)lzma_alone e $< $@.tmp -a1 -d23 -lc1 -lp2 -pb2 >/dev/null 2>&1 && \
	    $(MAKE_STREAM) keep=2048 $@.tmp $@ && rm -f $@.tmp

# name:edit pairs: each image's stream is the small stream with one edit.
CRAFTED := props225:props=225 props255:props=255 corrupt:first=1 truncated:cut=1 half:half \
    size0:size=0 sizebig:size=$(shell echo $$(($(ROOM) + 1))) sizeunknown:size=unknown
define crafted_stream
$(IMG)/$(1).lzma: $(SMALL_STREAM) $(MAKE_STREAM)
	$$(Q)$(MAKE_STREAM) $(2) $$< $$@
endef
$(foreach c,$(CRAFTED),$(eval $(call crafted_stream,$(word 1,$(subst :, ,$(c))),$(word 2,$(subst :, ,$(c))))))

# Streams padded so that the image ends 0 or 7 bytes before the zeroed data.
$(IMG)/gap%.lzma: $(SMALL_STREAM) $(O)/loader.linked.elf tests/boot/gap-pad $(MAKE_STREAM)
	$(Q)$(MAKE_STREAM) pad=$$(NM=$(TNM) tests/boot/gap-pad $(O)/loader.linked.elf $< $*) $< $@

TEST_IMAGE_NAMES := small lc8lp4 eos headcut gap0 gap7 $(foreach c,$(CRAFTED),$(word 1,$(subst :, ,$(c))))
$(foreach n,$(TEST_IMAGE_NAMES),$(eval $(call image_rules,$(IMG)/$(n),$(IMG)/$(n).lzma,,1,,quiet)))
TEST_IMAGES := $(foreach n,$(TEST_IMAGE_NAMES),$(IMG)/$(n)/loader.elf)

# One image for each of XZ Utils' .lzma test files, as they are.
LZMA_ALONE_FILES := $(basename $(notdir $(wildcard tests/data/lzma-alone/*.lzma)))
$(foreach f,$(LZMA_ALONE_FILES),$(eval $(call image_rules,$(IMG)/alone-$(f),tests/data/lzma-alone/$(f).lzma,,1,,quiet)))
TEST_IMAGES += $(foreach f,$(LZMA_ALONE_FILES),$(IMG)/alone-$(f)/loader.elf)

.PHONY: test-images
test-images: $(TEST_IMAGES)
