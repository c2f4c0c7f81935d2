# make bench: instruction counts of the boot's phases in the simulator, for
# the demo kernel and a kernel of another kind, with the decoder built for
# size and for speed; and the stream sizes and compression times of the
# image's encoder settings beside plain lzma_alone and xz.

BENCH_TOOL := $(O)/bench/boot_bench
BENCH := $(O)/bench

$(O)/bench/boot_bench.o: bench/boot_bench.cpp $(SIM_CXX_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) $(SIM_CXXFLAGS) -MMD -MP -c $< -o $@
$(BENCH_TOOL): $(O)/bench/boot_bench.o $(SIM_LIB) $(SIM_LIBS_STAMP)
	$(Q)$(HOSTCXX) -o $@ $(filter %.o %.a,$^) $(SIM_LIBS)

# The kernel of another kind: mostly already-compressed initramfs.
$(BENCH)/mix.lzma: $(MIX_KERNEL) scripts/compress-kernel
	@mkdir -p $(dir $@)
	$(Q)scripts/compress-kernel $< $@ $(ROOM)
$(eval $(call image_rules,$(BENCH)/mix,$(BENCH)/mix.lzma,,,,quiet))

# The same images with the decoder at other optimisation levels: each is a
# whole build of its own in $(BENCH)/LEVEL, reusing the streams.
BENCH_LEVELS := -O2 -O3
bench-levels: image $(BENCH)/mix.lzma
	$(Q)for level in $(BENCH_LEVELS); do \
	    for kind in demo mix; do \
	        stream=$(abspath $(IMAGE_STREAM)); [ $$kind = mix ] && stream=$(abspath $(BENCH)/mix.lzma); \
	        $(MAKE) --no-print-directory O=$(abspath $(BENCH))/$$kind$$level LZMA_OPT=$$level \
	            STREAM=$$stream image >/dev/null || exit 1; \
	    done; \
	done

bench: deps
	$(Q)$(MAKE) --no-print-directory image $(BENCH_TOOL) $(BENCH)/mix/loader.elf bench-levels
	@echo "== boot, decoder at $(LZMA_OPT) (the image's setting)"
	$(Q)$(BENCH_TOOL) $(O) $(DEMO_KERNEL) $(BENCH)/mix $(MIX_KERNEL)
	$(Q)for level in $(BENCH_LEVELS); do \
	    echo "== boot, decoder at $$level"; \
	    $(BENCH_TOOL) $(BENCH)/demo$$level $(DEMO_KERNEL) $(BENCH)/mix$$level $(MIX_KERNEL) || exit 1; \
	done
	@echo "== compression"
	$(Q)bench/compare-compression $(BENCH)/compression $(DEMO_KERNEL) $(MIX_KERNEL)

.PHONY: bench bench-levels
