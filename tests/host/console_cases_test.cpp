// The shared table of console prints (tests/support/console_cases.h) on the
// host build; tests/boot/console_board_test.cpp runs the same table on the
// board and expects the same bytes.

#include <gtest/gtest.h>

#include <string>

#include "hw/hw.h"
#include "tests/host/console_line.h"
#include "tests/support/console_cases.h"

namespace {

using console_cases::kCases;

class SharedConsoleCase : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SharedConsoleCase, SendsTheTablesLineAndHaltsOnlyOnTheFatalPath) {
    const console_cases::Case& c = kCases[GetParam()];
    console_test::reset();
    bool halted = false;
    try {
        console_cases::print_case(c);
    } catch (const hw::Halted&) {
        halted = true;
    }
    EXPECT_EQ(console_test::line(), c.line);
    EXPECT_EQ(halted, c.halts);
}

INSTANTIATE_TEST_SUITE_P(Table, SharedConsoleCase, ::testing::Range(0u, console_cases::kCaseCount),
                         [](const auto& info) { return std::string(kCases[info.param].name); });

}  // namespace
