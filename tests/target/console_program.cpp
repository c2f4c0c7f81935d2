// Prints one line, then a literal run one byte over the console's limit: the
// console must send the line, then its fatal message, and halt.

#include "console/console.h"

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

}  // namespace

extern "C" [[noreturn]] void console_program_main() {
    console_printf(kFirst);
    console_printf(kTooLong);
    // Not reached: lp_Print halts on the run above.
    console_printf(kFirst);
    for (;;) {
    }
}
