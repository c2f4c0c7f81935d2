# The LZMA1 crafting library for host tests, and its own test against the
# SDK's decoder. Included from tests/rules.mk.

LZMA_CRAFT_SRCS := tests/support/lzma_craft.cpp
LZMA_CRAFT_OBJS := $(patsubst %.cpp,$(O)/host/%.o,$(LZMA_CRAFT_SRCS))
LZMA_DIR ?= /usr/include/lzma

# The decoder built for the host, unless tests/rules.mk already does.
ifndef LZMA_HOST_OBJ
LZMA_HOST_OBJ := $(O)/host/lzma/LzmaDec.o
$(LZMA_HOST_OBJ): $(LZMA_DIR)/LzmaDec.c
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCC) $(HOST_CFLAGS) -D_LZMA_PROB32 -I$(LZMA_DIR) -c $< -o $@
endif

# The test calls the decoder directly: its header, with the same
# probability width as the decoder object.
$(O)/host/tests/host/lzma_craft_test.o: HOST_CXXFLAGS += -I$(LZMA_DIR) -D_LZMA_PROB32

$(O)/tests/lzma_craft_test: $(O)/host/tests/host/lzma_craft_test.o $(LZMA_CRAFT_OBJS) $(LZMA_HOST_OBJ)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -o $@ $^ $(GTEST_LIBS)
HOST_TESTS += $(O)/tests/lzma_craft_test
