# Builds the boot image from a kernel, the board simulator and the tests.
#
#   make                 the image: $(O)/loader.elf (and $(O)/loader.bin)
#   make run             build, then boot the image in the simulator
#   make test            every test; ends with "N passed, N failed"
#   make bench           instruction counts and compression figures
#   make fuzz            the fuzz targets, FUZZ_SECONDS each
#   make clean
#
# Variables: CROSS_COMPILE, O, V=1, KERNEL, STREAM, FORCE=1, BOARD_RAM,
# KERNEL_LOAD_ADDR, LOADER_LINK_ADDR, UART_BASE (see README.md).

O ?= build
CROSS_COMPILE ?= mips-linux-gnu-

# The board's fixed addresses. They reach the compiler (-D) and the linker
# (--defsym) from here alone.
KERNEL_LOAD_ADDR ?= 0x80060000
LOADER_LINK_ADDR ?= 0x81800000
UART_BASE ?= 0xB8020000
LOADER_VERSION ?= 1.0.0

ifeq ($(V),1)
Q :=
else
Q := @
endif

TCC := $(CROSS_COMPILE)gcc
TCXX := $(CROSS_COMPILE)g++
TLD := $(CROSS_COMPILE)ld
TOBJCOPY := $(CROSS_COMPILE)objcopy
HOSTCXX ?= g++
HOSTCC ?= gcc

BUILD_DEFINES := -DKERNEL_LOAD_ADDR=$(KERNEL_LOAD_ADDR) -DLOADER_LINK_ADDR=$(LOADER_LINK_ADDR) \
                 -DUART_BASE=$(UART_BASE)
BUILD_DEFSYMS := --defsym=KERNEL_LOAD_ADDR=$(KERNEL_LOAD_ADDR) \
                 --defsym=LOADER_LINK_ADDR=$(LOADER_LINK_ADDR) --defsym=UART_BASE=$(UART_BASE)

# The processor, no PIC and no small-data section: every address is an absolute
# link-time constant, and -mlong-calls makes every call load its target's link
# address into a register and jump through it.
TARGET_ARCH := -march=mips32r2 -EB -mno-abicalls -fno-pic -G0 -mno-shared -mlong-calls
TARGET_COMMON := $(TARGET_ARCH) $(BUILD_DEFINES) -I. -Ihw/target -Iboot/target \
    -ffreestanding -nostdlib \
    -ffunction-sections -fdata-sections \
    -fno-asynchronous-unwind-tables -fno-unwind-tables \
    -fno-jump-tables -fno-tree-switch-conversion \
    -Wall -Wextra -Werror
# -ffreestanding/-nostdlib: no C library; the loader supplies memcpy and memset.
# -ffunction-sections/-fdata-sections: the linker script places every state
#   word by name and refuses anything it does not place.
# -fno-*unwind-tables: no .eh_frame in the image.
# -fno-jump-tables/-fno-tree-switch-conversion: a switch made into a table
#   would put data beside the message block, which the link refuses.
TARGET_CFLAGS := $(TARGET_COMMON) -Os
TARGET_CXXFLAGS := $(TARGET_COMMON) -Os -std=c++17 \
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
# -fno-exceptions/-fno-rtti: no unwinder and no type information on bare metal.
# -fno-threadsafe-statics/-fno-use-cxa-atexit: no guard or exit-time calls into
#   a runtime that does not exist.
TARGET_ASFLAGS := $(TARGET_ARCH) $(BUILD_DEFINES) -I.

HOST_CXXFLAGS := -std=c++17 -O1 -g -Wall -Wextra -I. -Itests/fakes $(BUILD_DEFINES)
HOST_CFLAGS := -O1 -g -Wall -I. $(BUILD_DEFINES)
GTEST_LIBS := -lgtest -lgtest_main -pthread
# The host's stand-in for the hardware seam, linked into every host test.
HW_FAKE_OBJ := $(O)/host/tests/fakes/hw_fake.o

# Test binaries that `make test` runs, in order; each rules.mk adds its own.
HOST_TESTS :=
IMAGE_TESTS :=
BOOT_TESTS :=

.PHONY: all image run test bench fuzz clean deps
.DELETE_ON_ERROR:
all: image

deps:
	$(Q)scripts/install-deps

# stamp FILE,CONTENT: rewrites FILE only when CONTENT differs from what it
# holds, so that the rules depending on FILE rerun exactly when a setting does.
stamp = $(shell mkdir -p $(dir $(1)) && { [ "$$(cat $(1) 2>/dev/null)" = "$(2)" ] || echo "$(2)" > $(1); })

# Stamps of the compilers' flags (written below, once every flag is known).
TARGET_FLAGS := $(O)/target/flags
HOST_FLAGS := $(O)/host/flags

# kernels/ first: the default KERNEL is its demo kernel.
include kernels/rules.mk
include console/rules.mk
include boot/rules.mk
include sim/rules.mk
include tests/rules.mk
include bench/rules.mk
include fuzz/rules.mk

# After every rules.mk: the lists of tests are complete only here.
.PHONY: test-build
test-build: image $(HOST_TESTS) $(IMAGE_TESTS) $(BOOT_TESTS)

test: deps
	$(Q)$(MAKE) --no-print-directory test-build
	$(Q)if $(MAKE) --no-print-directory fuzz-smoke >$(O)/fuzz-smoke.log 2>&1; then \
	    echo "== fuzz smoke run: no finding ($(O)/fuzz-smoke.log)"; \
	else tail -n 60 $(O)/fuzz-smoke.log; echo "fuzz smoke run found a fault"; exit 1; fi
	$(Q)scripts/run-tests $(HOST_TESTS) $(IMAGE_TESTS) $(BOOT_TESTS)

# The compilers' flags go into stamps that change only when the flags do, so
# that a change of flags rebuilds every object built with them.
$(call stamp,$(TARGET_FLAGS),$(TCXX) $(TARGET_CXXFLAGS) $(TARGET_CFLAGS) $(TARGET_ASFLAGS) $(LZMA_OPT))
$(call stamp,$(HOST_FLAGS),$(HOSTCXX) $(HOST_CXXFLAGS) $(HOST_CFLAGS))

# Generic compile rules; objects mirror the source tree.
$(O)/target/%.o: %.cpp $(TARGET_FLAGS)
	@mkdir -p $(dir $@)
	$(Q)$(TCXX) $(TARGET_CXXFLAGS) -MMD -MP -c $< -o $@
$(O)/target/%.o: %.c $(TARGET_FLAGS)
	@mkdir -p $(dir $@)
	$(Q)$(TCC) $(TARGET_CFLAGS) -MMD -MP -c $< -o $@
$(O)/target/%.o: %.S $(TARGET_FLAGS)
	@mkdir -p $(dir $@)
	$(Q)$(TCC) $(TARGET_ASFLAGS) -MMD -MP -c $< -o $@
$(O)/host/%.o: %.cpp $(HOST_FLAGS)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) $(HOST_CXXFLAGS) -MMD -MP -c $< -o $@
$(O)/host/%.o: %.c $(HOST_FLAGS)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCC) $(HOST_CFLAGS) -MMD -MP -c $< -o $@

# The firmware's boot argument words for `make run`, in hex.
RUN_ARGS ?= 00000001,81f00000,81f00100,00000000

run: deps
	$(Q)$(MAKE) --no-print-directory image $(SIM_TOOL)
	$(Q)$(SIM_TOOL) --run-kernel --args $(RUN_ARGS) $(O)/loader.elf

clean:
	rm -rf $(O)

-include $(shell find $(O) -name '*.d' 2>/dev/null)
