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
# KERNEL_LOAD_ADDR, LOADER_LINK_ADDR, UART_BASE, LOADER_VERSION (see README.md).

O ?= build
CROSS_COMPILE ?= mips-linux-gnu-

# The board's fixed addresses. They reach the compiler (-D) and the linker
# (--defsym) from here alone.
KERNEL_LOAD_ADDR ?= 0x80060000
LOADER_LINK_ADDR ?= 0x81800000
UART_BASE ?= 0xB8020000
LOADER_VERSION ?= 1.0.0

# drop_image DIR: removes the image in DIR. Every step that remakes an image
# or checks one does this first, so that a refused or unfinished build never
# leaves an earlier image where the new one belongs.
drop_image = rm -f $(1)/loader.elf $(1)/loader.bin

# LOADER_VERSION is checked before anything expands it: make writes it as it
# was given, unexpanded, to a file that check-version reads, so that no shell
# command, compiler or expansion sees a version that has not passed. It is
# not exported until then, since exporting it would expand it.
unexport LOADER_VERSION
$(shell mkdir -p $(O))
$(file >$(O)/loader-version.raw,[$(value LOADER_VERSION)])
VERSION_REFUSAL := $(shell scripts/check-version $(O)/loader-version.raw)
ifneq ($(.SHELLSTATUS),0)
$(shell $(call drop_image,$(O)))
$(error $(or $(VERSION_REFUSAL),scripts/check-version failed))
endif
export LOADER_VERSION

ifeq ($(V),1)
Q :=
else
Q := @
endif

TCC := $(CROSS_COMPILE)gcc
TCXX := $(CROSS_COMPILE)g++
TLD := $(CROSS_COMPILE)ld
TOBJCOPY := $(CROSS_COMPILE)objcopy
TNM := $(CROSS_COMPILE)nm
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

# stamp FILE,CONTENT: FILE, rewritten only when CONTENT differs from what it
# holds, so that the rules that depend on FILE rerun exactly when a setting
# does. Make reads and writes it itself: no setting passes through a shell.
stamp = $(if $(and $(wildcard $(1)),$(call same,$(file <$(1)),$(2))),,$(shell mkdir -p $(dir $(1)))$(file >$(1),$(2)))$(1)
# same A,B: non-empty when the two texts are equal.
same = $(if $(1)$(2),$(and $(findstring $(1),$(2)),$(findstring $(2),$(1))),same)

# object_flags OBJECTS,VARIABLE,NAME: OBJECTS are compiled with the value of
# the variable NAME added to VARIABLE, and depend on a stamp of that value, so
# that a change of it rebuilds those objects alone. The value is passed by
# name, so that make never reads it as makefile text.
object_flags = $(eval $(1): $(2) += $$($(3)))$(eval $(1): $(call stamp,$(firstword $(1)).flags,$($(3))))

# Each kind of command has a stamp of the tool and the flags it runs with:
# a change rebuilds what that command made, and nothing else.
TARGET_CXX_STAMP := $(call stamp,$(O)/target/cxx.flags,$(TCXX) $(TARGET_CXXFLAGS))
TARGET_C_STAMP := $(call stamp,$(O)/target/c.flags,$(TCC) $(TARGET_CFLAGS))
TARGET_AS_STAMP := $(call stamp,$(O)/target/as.flags,$(TCC) $(TARGET_ASFLAGS))
TARGET_LD_STAMP := $(call stamp,$(O)/target/ld.flags,$(TLD) $(BUILD_DEFSYMS))
TARGET_OBJCOPY_STAMP := $(call stamp,$(O)/target/objcopy.flags,$(TOBJCOPY))
HOST_CXX_STAMP := $(call stamp,$(O)/host/cxx.flags,$(HOSTCXX) $(HOST_CXXFLAGS))
HOST_C_STAMP := $(call stamp,$(O)/host/c.flags,$(HOSTCC) $(HOST_CFLAGS))
GTEST_STAMP := $(call stamp,$(O)/host/gtest.flags,$(GTEST_LIBS))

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

# Generic compile rules; objects mirror the source tree.
$(O)/target/%.o: %.cpp $(TARGET_CXX_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(TCXX) $(TARGET_CXXFLAGS) -MMD -MP -c $< -o $@
$(O)/target/%.o: %.c $(TARGET_C_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(TCC) $(TARGET_CFLAGS) -MMD -MP -c $< -o $@
$(O)/target/%.o: %.S $(TARGET_AS_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(TCC) $(TARGET_ASFLAGS) -MMD -MP -c $< -o $@
$(O)/host/%.o: %.cpp $(HOST_CXX_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) $(HOST_CXXFLAGS) -MMD -MP -c $< -o $@
$(O)/host/%.o: %.c $(HOST_C_STAMP)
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
