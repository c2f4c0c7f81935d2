// The bottom of the serial console: one character into the UART's transmit
// holding register, and a buffer of characters with CR sent after every LF.
#pragma once

#include <cstdint>

extern "C" {

// Waits until the transmit holding register is empty, stores the character
// (sign-extended to 32 bits) into it and waits until it is empty again, so
// that on return the character has left the holding register.
void uart_putc(std::int8_t character);

// Sends buffer[0] to buffer[length - 1] in order, each LF followed by a CR.
// A length of 0 or less sends nothing, and so does a buffer of length 1 whose
// byte is NUL: that is the format interpreter's end-of-output call. The context
// is ignored.
void console_write(std::uint32_t context, const char* buffer, std::int32_t length);

}  // extern "C"
