# The serial console: UART output and console write, the number formatter and
# the format interpreter. The front end, console_printf, is a template in
# console/console.h and has no object of its own.
#
#   make console-target      the console's objects for the board, alone
#   $(O)/tests/console_test  its host unit tests

CONSOLE_SRCS := console/uart.cpp console/format_number.cpp console/lp_print.cpp
CONSOLE_TARGET_OBJS := $(CONSOLE_SRCS:%.cpp=$(O)/target/%.o)
CONSOLE_HOST_OBJS := $(CONSOLE_SRCS:%.cpp=$(O)/host/%.o)

$(CONSOLE_TARGET_OBJS): console/rules.mk

CONSOLE_TEST_SRCS := $(wildcard tests/host/console_*.cpp)
CONSOLE_TEST_OBJS := $(CONSOLE_TEST_SRCS:%.cpp=$(O)/host/%.o)

# -no-pie: "s" slots hold 32-bit addresses, so the tests' static strings must
#   lie below 4 GiB.
# --wrap=console_write: the tests see every call that lp_Print makes, even the
#   ones that reach no UART register (empty runs, the end-of-output call).
$(O)/tests/console_test: $(CONSOLE_TEST_OBJS) $(CONSOLE_HOST_OBJS) $(HW_FAKE_OBJ) $(GTEST_STAMP)
	@mkdir -p $(dir $@)
	$(Q)$(HOSTCXX) -no-pie -Wl,--wrap=console_write -o $@ $(filter %.o,$^) $(GTEST_LIBS)
HOST_TESTS += $(O)/tests/console_test

.PHONY: console-target
console-target: $(CONSOLE_TARGET_OBJS)
