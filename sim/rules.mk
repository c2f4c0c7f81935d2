# sim: the board simulator, a library on the Unicorn CPU emulator, and the
# boardsim tool that boots an image on it.
#
#   $(SIM_LIB)   libboardsim.a; link it with $(SIM_LIBS)
#   $(SIM_TOOL)  boardsim [options] IMAGE.elf (see sim/main.cpp)
#
# The simulator's own objects are optimised (-O2): every boot runs through
# its hook callbacks.

SIM_LIB := $(O)/sim/libboardsim.a
SIM_LIBS := -lunicorn -pthread
SIM_TOOL := $(O)/sim/boardsim

SIM_LIB_SRCS := sim/board.cpp sim/elf.cpp sim/layout.cpp sim/report.cpp
SIM_LIB_OBJS := $(patsubst %.cpp,$(O)/%.o,$(SIM_LIB_SRCS))
SIM_CXXFLAGS := -std=c++17 -O2 -g -Wall -Wextra -I.
SIM_CXX_STAMP := $(call stamp,$(O)/sim/cxx.flags,$(HOSTCXX) $(SIM_CXXFLAGS))
SIM_LIBS_STAMP := $(call stamp,$(O)/sim/libs.flags,$(SIM_LIBS))

$(O)/sim/%.o: sim/%.cpp $(SIM_CXX_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) $(SIM_CXXFLAGS) -MMD -MP -c $< -o $@

$(SIM_LIB): $(SIM_LIB_OBJS) $(call stamp,$(O)/sim/ar.flags,$(AR))
	@mkdir -p $(dir $@)
	$(Q)rm -f $@ && $(AR) rcs $@ $(SIM_LIB_OBJS)

$(SIM_TOOL): $(O)/sim/main.o $(SIM_LIB) $(SIM_LIBS_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -o $@ $(filter %.o %.a,$^) $(SIM_LIBS)

# The simulator's own tests: small hand-encoded programs, and the tool run
# as a command.
SIM_TEST_OBJS := $(patsubst %.cpp,$(O)/host/%.o,$(wildcard tests/host/sim_*.cpp))
SIM_CLI_TEST_FLAGS := -DBOARDSIM_TOOL='"$(abspath $(SIM_TOOL))"'
$(call object_flags,$(O)/host/tests/host/sim_cli_test.o,HOST_CXXFLAGS,SIM_CLI_TEST_FLAGS)
$(O)/tests/sim_test: $(SIM_TEST_OBJS) $(SIM_LIB) $(GTEST_STAMP) $(SIM_LIBS_STAMP) | $(SIM_TOOL)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -o $@ $(SIM_TEST_OBJS) $(SIM_LIB) $(GTEST_LIBS) $(SIM_LIBS)

HOST_TESTS += $(O)/tests/sim_test
