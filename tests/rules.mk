# The tests, by level: host unit tests, checks of the built image, and whole
# boots in the board simulator. `make test` runs them all through
# scripts/run-tests, which ends with "N passed, N failed".

LZMA_HOST_OBJ := $(O)/host/lzma/LzmaDec.o
LZMA_ENC_HOST_OBJS := $(O)/host/lzma/LzmaEnc.o $(O)/host/lzma/LzFind.o
# The SDK's sources, built for the host as for the board: 32-bit probability
# entries; the encoder (used by tests to make streams) single-threaded.
$(O)/host/lzma/%.o: $(LZMA_DIR)/%.c $(call stamp,$(O)/host/lzma/flags,$(HOSTCC) $(LZMA_DIR))
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCC) -O2 -g -D_LZMA_PROB32 -D_7ZIP_ST -c $< -o $@

HOST_BOOT_OBJS := $(O)/host/boot/stream.o $(O)/host/boot/handoff.o $(O)/host/boot/state.o \
    $(O)/host/tests/fakes/layout_fake.o $(HW_FAKE_OBJ) $(LZMA_HOST_OBJ)
HOST_LZMA_FLAGS := -I$(LZMA_DIR) -D_LZMA_PROB32
$(call object_flags,$(O)/host/boot/stream.o,HOST_CXXFLAGS,HOST_LZMA_FLAGS)
LZMA_ENCODER_FLAGS := -I$(LZMA_DIR) -D_LZMA_PROB32 -D_7ZIP_ST
$(call object_flags,$(O)/host/tests/support/lzma_stream.o,HOST_CXXFLAGS,LZMA_ENCODER_FLAGS)

LZMA_ALONE_DIR := tests/data/lzma-alone
LZMA_ALONE_FLAGS := -DLZMA_ALONE_DIR='"$(abspath $(LZMA_ALONE_DIR))"'
$(call object_flags,$(O)/host/tests/host/lzma_alone_test.o,HOST_CXXFLAGS,LZMA_ALONE_FLAGS)
BOOT_HOST_TEST_OBJS := $(O)/host/tests/host/lzma_alone_test.o $(O)/host/tests/image/elf_file.o \
    $(O)/host/tests/host/stream_test.o $(O)/host/tests/host/handoff_test.o  $(O)/host/tests/support/lzma_craft.o \
    $(O)/host/tests/support/lzma_stream.o
$(O)/tests/boot_test: $(BOOT_HOST_TEST_OBJS) $(HOST_BOOT_OBJS) $(LZMA_ENC_HOST_OBJS) $(GTEST_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -o $@ $(filter %.o,$^) $(GTEST_LIBS)
HOST_TESTS += $(O)/tests/boot_test

include tests/support/lzma_craft.mk
include tests/boot/images.mk

# Image checks: the main image and the gap images, each with its stream.
IMAGE_CASES := {"main", "$(abspath $(O))", "$(abspath $(IMAGE_STREAM))"}, \
    {"gap0", "$(abspath $(IMG)/gap0)", "$(abspath $(IMG)/gap0.lzma)"}, \
    {"gap7", "$(abspath $(IMG)/gap7)", "$(abspath $(IMG)/gap7.lzma)"}, \
    {"small", "$(abspath $(IMG)/small)", "$(abspath $(IMG)/small.lzma)"}
# The images whose stream the build compressed, each with its kernel: the main
# image (unless STREAM gave it a stream of its own) and the small one.
BUILT_STREAM_CASES := $(if $(STREAM),,{"main", "$(abspath $(O))", "$(abspath $(KERNEL))"},) \
    {"small", "$(abspath $(IMG)/small)", "$(abspath $(DEMO_SMALL_KERNEL))"}
IMAGE_TEST_FLAGS := -DIMAGE_CASES='$(IMAGE_CASES)' -DBUILT_STREAM_CASES='$(BUILT_STREAM_CASES)' \
    -I$(LZMA_DIR) -D_LZMA_PROB32
$(call object_flags,$(O)/host/tests/image/image_test.o,HOST_CXXFLAGS,IMAGE_TEST_FLAGS)
$(O)/tests/image_test: $(O)/host/tests/image/image_test.o $(O)/host/tests/image/elf_file.o \
    $(O)/host/tests/support/lzma_stream.o $(LZMA_HOST_OBJ) $(LZMA_ENC_HOST_OBJS) $(GTEST_STAMP) \
    | $(O)/loader.elf $(IMG)/gap0/loader.elf $(IMG)/gap7/loader.elf $(IMG)/small/loader.elf
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -o $@ $(filter %.o,$^) $(GTEST_LIBS)
IMAGE_TESTS += $(O)/tests/image_test

# A bare program that runs the console on the board: its fatal path, and the
# shared table of prints (tests/support/console_cases.h).
CONSOLE_PROGRAM := $(O)/tests/console_program.bin
$(O)/tests/console_program.elf: $(O)/target/tests/target/console_program.o \
    $(O)/target/tests/target/console_program_start.o $(CONSOLE_TARGET_OBJS) $(O)/target/boot/memory.o \
    tests/target/console_program.ld $(TARGET_LD_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(TLD) -EB -nostdlib --gc-sections $(BUILD_DEFSYMS) -T tests/target/console_program.ld -o $@ \
	    $(filter %.o,$^)
$(CONSOLE_PROGRAM): $(O)/tests/console_program.elf $(TARGET_OBJCOPY_STAMP)
	$(Q)$(TOBJCOPY) -O binary $< $@

# Whole boots in the simulator, of the main image and the test images.
BOOT_TEST_FLAGS := -DBUILD_DIR='"$(abspath $(O))"' $(LOADER_VERSION_FLAGS)
$(call object_flags,$(O)/host/tests/boot/boot_test.o,HOST_CXXFLAGS,BOOT_TEST_FLAGS)
$(O)/tests/boot_e2e_test: $(O)/host/tests/boot/boot_test.o $(O)/host/tests/image/elf_file.o $(SIM_LIB) \
    $(GTEST_STAMP) $(SIM_LIBS_STAMP) \
    | $(O)/loader.elf $(TEST_IMAGES) $(DEMO_KERNEL) $(DEMO_SMALL_KERNEL) $(HEAD_KERNEL) $(CONSOLE_PROGRAM)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -o $@ $(filter %.o %.a,$^) $(GTEST_LIBS) $(SIM_LIBS)
BOOT_TESTS += $(O)/tests/boot_e2e_test

# The console test program on the board, against the host's expectations.
CONSOLE_BOARD_TEST_FLAGS := -DBUILD_DIR='"$(abspath $(O))"'
$(call object_flags,$(O)/host/tests/boot/console_board_test.o,HOST_CXXFLAGS,CONSOLE_BOARD_TEST_FLAGS)
$(O)/tests/console_board_test: $(O)/host/tests/boot/console_board_test.o $(O)/host/tests/image/elf_file.o \
    $(SIM_LIB) $(GTEST_STAMP) $(SIM_LIBS_STAMP) | $(CONSOLE_PROGRAM)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -o $@ $(filter %.o %.a,$^) $(GTEST_LIBS) $(SIM_LIBS)
BOOT_TESTS += $(O)/tests/console_board_test


# The build's refusals and settings, through its scripts and through make
# itself; images it builds are booted with the simulator tool.
BUILD_TEST_FLAGS := -DSOURCE_DIR='"$(CURDIR)"' -DBOARDSIM_TOOL='"$(abspath $(SIM_TOOL))"'
$(call object_flags,$(O)/host/tests/image/build_test.o,HOST_CXXFLAGS,BUILD_TEST_FLAGS)
$(O)/tests/build_test: $(O)/host/tests/image/build_test.o $(O)/host/tests/image/elf_file.o $(GTEST_STAMP) \
    | $(SIM_TOOL)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -o $@ $(filter %.o,$^) $(GTEST_LIBS)
IMAGE_TESTS += $(O)/tests/build_test
