# The LZMA1 crafting library for host tests, and its own test against the
# SDK's decoder. Included from tests/rules.mk.

LZMA_CRAFT_SRCS := tests/support/lzma_craft.cpp
LZMA_CRAFT_OBJS := $(patsubst %.cpp,$(O)/host/%.o,$(LZMA_CRAFT_SRCS))
LZMA_DIR ?= /usr/include/lzma

# The decoder built for the host, unless tests/rules.mk already does.
ifndef LZMA_HOST_OBJ
LZMA_HOST_OBJ := $(O)/host/lzma/LzmaDec.o
$(LZMA_HOST_OBJ): $(LZMA_DIR)/LzmaDec.c $(HOST_C_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCC) $(HOST_CFLAGS) -D_LZMA_PROB32 -I$(LZMA_DIR) -c $< -o $@
endif

# The test calls the decoder directly: its header, with the same
# probability width as the decoder object.
LZMA_CRAFT_TEST_FLAGS := -I$(LZMA_DIR) -D_LZMA_PROB32
$(call object_flags,$(O)/host/tests/host/lzma_craft_test.o,HOST_CXXFLAGS,LZMA_CRAFT_TEST_FLAGS)

$(O)/tests/lzma_craft_test: $(O)/host/tests/host/lzma_craft_test.o $(LZMA_CRAFT_OBJS) $(LZMA_HOST_OBJ) \
    $(GTEST_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -o $@ $(filter %.o,$^) $(GTEST_LIBS)
HOST_TESTS += $(O)/tests/lzma_craft_test
