// A bare program that runs the console on the board. The simulator hands it
// two words in a0 and a1 (tests/support/console_cases.h): either it prints one
// line, then a literal run one byte over the console's limit, so the console
// must send the line, then its fatal message, and halt; or it prints one case
// of the shared table and returns, unless the case ends on the fatal path.

#include "console/console.h"
#include "tests/support/console_cases.h"

namespace {

LOADER_TEXT const char kFirst[] = "before the limit\n";
// 257 bytes of literal text.
LOADER_TEXT const char kTooLong[] =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    "!";
static_assert(sizeof kTooLong == 258, "257 bytes and the NUL");

[[noreturn]] void print_literal_run_over_the_limit() {
    console_printf(kFirst);
    console_printf(kTooLong);
    // Not reached: lp_Print halts on the run above.
    console_printf(kFirst);
    for (;;) {
    }
}

}  // namespace

// Returns to console_program_start, which halts where the tests can see that
// the print came back.
extern "C" void console_program_main(std::uint32_t program, std::uint32_t which) {
    if (program == console_cases::kLiteralRunOverTheLimit) {
        print_literal_run_over_the_limit();
    }
    if (program == console_cases::kOneCase && which < console_cases::kCaseCount) {
        console_cases::print_case(console_cases::kCases[which]);
    }
}
