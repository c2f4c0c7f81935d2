// UART output and console write, on the 16550-compatible UART as the boot
// firmware left it: only the line status register is read and only the
// transmit holding register is written, each with one 32-bit access.

#include "console/uart.h"

#include "hw/hw.h"

#ifndef UART_BASE
#error "UART_BASE must come from the build"
#endif

namespace {

// The registers are 32 bits wide at a 4-byte stride; UART_BASE is a KSEG1
// address, so every LSR read reaches the device.
constexpr std::uint32_t kUartBase = UART_BASE;
constexpr std::uint32_t kThrOffset = 0x00;  // transmit holding register, register 0
constexpr std::uint32_t kLsrOffset = 0x14;  // line status register, register 5
constexpr std::uint32_t kLsrThre = 0x20;    // LSR: transmit holding register empty

// No time-out: the console is the loader's only channel, so a UART that never
// drains has nobody to complain to.
void wait_until_thr_empty() {
    while ((hw::read32(kUartBase + kLsrOffset) & kLsrThre) == 0) {
    }
}

}  // namespace

extern "C" void uart_putc(std::int8_t character) {
    wait_until_thr_empty();
    // Only the low 8 bits reach the wire; the upper 24 are copies of bit 7.
    hw::write32(kUartBase + kThrOffset,
                static_cast<std::uint32_t>(static_cast<std::int32_t>(character)));
    wait_until_thr_empty();
}

extern "C" void console_write(std::uint32_t /*context*/, const char* buffer, std::int32_t length) {
    // The end-of-output call touches no register at all, not even LSR.
    if (length == 1 && buffer[0] == '\0') {
        return;
    }
    for (std::int32_t i = 0; i < length; ++i) {
        uart_putc(static_cast<std::int8_t>(buffer[i]));
        // The CR follows its LF: a line ending leaves as LF CR.
        if (buffer[i] == '\n') {
            uart_putc('\r');
        }
    }
}
