// Helpers for the console's host tests: what reached the line, and every call
// of console_write as it was made (the test binary is linked with
// --wrap=console_write, so even calls that touch no UART register are seen).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace console_test {

constexpr std::uint32_t kThr = UART_BASE + 0x00;
constexpr std::uint32_t kLsr = UART_BASE + 0x14;

constexpr char kFatalText[] = "fatal error in lp_Print!";

// One call of console_write. `bytes` is buffer[0] to buffer[length - 1], read
// only when length is positive.
struct Write {
    std::uint32_t context;
    const char* buffer;
    std::int32_t length;
    std::string bytes;
};

// A UART that is ready at every read, and no calls recorded.
void reset();

// Every console_write since reset(), in order.
const std::vector<Write>& writes();

// The bytes on the line: the low 8 bits of every store to THR, in order.
std::string line();

// True when every device access is a load from LSR or a store to THR.
bool only_lsr_loads_and_thr_stores();

// The 32-bit address of a string, for an "s" slot; fails the test if the
// string lies above 4 GiB.
std::uint32_t address_of(const char* string);

struct Printed {
    std::string line;
    bool halted;
};

// Runs lp_Print on a copy of `format` that ends at a guard page, with the slots
// likewise guarded, so reading past the NUL or past the last slot faults.
Printed print(const std::string& format, const std::vector<std::uint32_t>& slots = {});

}  // namespace console_test
