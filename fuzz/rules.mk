# The fuzz targets: libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), over the host builds of the kernel stream and the format interpreter.
#
#   make fuzz          both targets, each for FUZZ_SECONDS (default 60), on a
#                      working copy of its corpus in $(O)/fuzz/corpus-work
#   make fuzz-smoke    each target briefly and deterministically (-seed=1) over
#                      the committed corpus
#   make fuzz-build    the two binaries only: $(O)/fuzz/stream_fuzz, print_fuzz
#
# A finding stops the run with a non-zero exit status; the input that caused it
# is saved as $(O)/fuzz/findings/TARGET-crash-... (or -timeout-, -oom-).
# The committed corpus (fuzz/corpus/) is only read.

FUZZ_SECONDS ?= 60
FUZZ_SMOKE_RUNS ?= 8000
# Longest a single input may run before it counts as a hang. The slowest
# legitimate stream input, a kernel of the full room, decodes in well under a
# second.
FUZZ_TIMEOUT ?= 25
FUZZ_CC ?= clang
FUZZ_CXX ?= clang++
# The smoke runs without address-space randomisation: the targets compare and
# print buffer addresses, and the comparisons feed the fuzzer's mutations, so
# a run repeats exactly only when every buffer lands where it did before.
FUZZ_FIXED_ADDRESSES ?= setarch -R
# boot/rules.mk sets the same value; this keeps the file usable on its own.
LZMA_DIR ?= /usr/include/lzma

FUZZ_OUT := $(O)/fuzz
FUZZ_WORK := $(FUZZ_OUT)/corpus-work
FUZZ_FINDINGS := $(FUZZ_OUT)/findings

# -fno-sanitize-recover: undefined behaviour stops the run like a crash does,
#   instead of a report the fuzzer would carry on past.
FUZZ_SANITIZE := -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -fno-omit-frame-pointer
FUZZ_CXXFLAGS = $(HOST_CXXFLAGS) $(FUZZ_SANITIZE)
# The decoder with the loader's flags: 32-bit probability entries.
# -fno-sanitize-coverage=trace-cmp: the decoder compares values it has computed
#   from the range coder, never input bytes the fuzzer could copy, and tracing
#   each comparison (its table initialisation alone is 3 million for lc+lp = 12)
#   made every input about three times slower for no new coverage.
FUZZ_CFLAGS := -O1 -g -D_LZMA_PROB32 $(FUZZ_SANITIZE) -fno-sanitize-coverage=trace-cmp

STREAM_FUZZ := $(FUZZ_OUT)/stream_fuzz
PRINT_FUZZ := $(FUZZ_OUT)/print_fuzz
STREAM_FUZZ_OBJS := $(addprefix $(FUZZ_OUT)/,fuzz/stream_fuzz.o boot/stream.o boot/state.o \
    tests/fakes/layout_fake.o tests/fakes/hw_fake.o lzma/LzmaDec.o)
PRINT_FUZZ_OBJS := $(addprefix $(FUZZ_OUT)/,fuzz/print_fuzz.o console/uart.o \
    console/format_number.o console/lp_print.o tests/fakes/hw_fake.o)

FUZZ_LZMA_FLAGS := -I$(LZMA_DIR) -D_LZMA_PROB32
$(call object_flags,$(FUZZ_OUT)/boot/stream.o $(FUZZ_OUT)/fuzz/stream_fuzz.o,FUZZ_CXXFLAGS,FUZZ_LZMA_FLAGS)

$(FUZZ_OUT)/%.o: %.cpp fuzz/rules.mk $(call stamp,$(FUZZ_OUT)/cxx.flags,$(FUZZ_CXX) $(FUZZ_CXXFLAGS))
	@mkdir -p $(dir $@)
	$(Q)$(FUZZ_CXX) $(FUZZ_CXXFLAGS) -MMD -MP -c $< -o $@
$(FUZZ_OUT)/lzma/LzmaDec.o: $(LZMA_DIR)/LzmaDec.c fuzz/rules.mk \
    $(call stamp,$(FUZZ_OUT)/lzma/LzmaDec.o.flags,$(FUZZ_CC) $(FUZZ_CFLAGS) $(LZMA_DIR))
	@mkdir -p $(dir $@)
	$(Q)$(FUZZ_CC) $(FUZZ_CFLAGS) -c $< -o $@

# --wrap=LzmaDecode: the harness sees the loader's decoder call and its answer.
$(STREAM_FUZZ): $(STREAM_FUZZ_OBJS)
	@echo "  FUZZ    $@"
	$(Q)$(FUZZ_CXX) $(FUZZ_SANITIZE) -Wl,--wrap=LzmaDecode -o $@ $^
# --wrap=console_write: the harness sees every console write, even the ones
#   that reach no UART register.
$(PRINT_FUZZ): $(PRINT_FUZZ_OBJS)
	@echo "  FUZZ    $@"
	$(Q)$(FUZZ_CXX) $(FUZZ_SANITIZE) -Wl,--wrap=console_write -o $@ $^

# Options per target; the format interpreter's tokens guide its mutations.
FUZZ_OPTIONS_stream :=
FUZZ_OPTIONS_print := -dict=fuzz/print.dict

# fuzz_run_rules NAME BINARY: fuzz-NAME runs BINARY for FUZZ_SECONDS; new
# inputs go to the working corpus, which starts as a copy of the committed one
# and keeps what earlier runs found. fuzz-smoke-NAME runs FUZZ_SMOKE_RUNS
# inputs, the committed corpus first, writing new ones to a scratch folder.
#
# -entropic_scale_per_exec_time=1: the long runs favour fast inputs. A stream
#   whose header asks for lc + lp = 12 or a kernel of megabytes takes
#   milliseconds, up to a thousand times a typical input; scaled, the stream target
#   ran ten times as many inputs a second and reached more features. It makes
#   a run depend on timing, so the smoke runs, which must repeat exactly, go
#   without it.
# -reload=0: the smoke runs do not reread their scratch folder once a second,
#   which would also make them depend on timing.
define fuzz_run_rules
.PHONY: fuzz-$(1) fuzz-smoke-$(1)
fuzz-$(1): $(2)
	@mkdir -p $(FUZZ_WORK)/$(1) $(FUZZ_FINDINGS)
	$(Q)cp -f fuzz/corpus/$(1)/* $(FUZZ_WORK)/$(1)/
	$(Q)$(2) $(FUZZ_WORK)/$(1) $(FUZZ_OPTIONS_$(1)) -max_total_time=$(FUZZ_SECONDS) \
	    -entropic_scale_per_exec_time=1 -timeout=$(FUZZ_TIMEOUT) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_FINDINGS)/$(1)-

fuzz-smoke-$(1): $(2)
	@rm -rf $(FUZZ_OUT)/smoke/$(1) && mkdir -p $(FUZZ_OUT)/smoke/$(1) $(FUZZ_FINDINGS)
	$(Q)$(FUZZ_FIXED_ADDRESSES) $(2) $(FUZZ_OUT)/smoke/$(1) fuzz/corpus/$(1) $(FUZZ_OPTIONS_$(1)) -seed=1 \
	    -runs=$(FUZZ_SMOKE_RUNS) -reload=0 -timeout=$(FUZZ_TIMEOUT) -artifact_prefix=$(FUZZ_FINDINGS)/$(1)-
endef
$(eval $(call fuzz_run_rules,stream,$(STREAM_FUZZ)))
$(eval $(call fuzz_run_rules,print,$(PRINT_FUZZ)))

.PHONY: fuzz fuzz-smoke fuzz-build
fuzz: fuzz-stream fuzz-print
fuzz-smoke: fuzz-smoke-stream fuzz-smoke-print
fuzz-build: $(STREAM_FUZZ) $(PRINT_FUZZ)
