// The number formatter builds the field from its least significant end, then
// puts it into reading order with one reversal, so it needs no scratch space
// beyond the field itself.

#include "console/format_number.h"

namespace {

// Swaps buffer[i] and buffer[count - 1 - i] for every i in the first half.
void reverse(char* buffer, std::int32_t count) {
    for (std::int32_t i = 0, j = count - 1; i < j; ++i, --j) {
        const char held = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = held;
    }
}

}  // namespace

extern "C" std::int32_t format_number(char* buffer, std::uint32_t value, std::uint32_t base,
                                      std::uint32_t negative, std::int32_t width,
                                      std::uint32_t left_adjust, std::uint32_t pad,
                                      std::uint32_t upper_case) {
    // Base 0 admits no division and base 1 never reaches a quotient of 0.
    if (base < 2) {
        base = 2;
    }
    // Digit characters are computed, not looked up: a table would be data
    // outside the image's message block.
    const char first_letter = upper_case != 0 ? 'A' : 'a';

    // Digits, least significant first; the last one written is the one whose
    // dividend was already below the base.
    std::int32_t n = 0;
    for (;;) {
        const std::uint32_t digit = value % base;
        buffer[n++] = static_cast<char>(digit < 10 ? '0' + digit : first_letter + (digit - 10));
        if (value < base) {
            break;
        }
        value /= base;
    }
    if (negative != 0) {
        buffer[n++] = '-';
    }

    const std::int32_t length = n < width ? width : n;
    const char pad_char = static_cast<char>(pad & 0xFF);
    if (left_adjust != 0) {
        for (std::int32_t i = n; i < length; ++i) {
            buffer[i] = ' ';
        }
        reverse(buffer, n);
    } else if (negative != 0 && pad_char == '0') {
        // The zeros go between the sign and the digits: the first of them takes
        // the place of the "-", which moves to the far (most significant) end.
        for (std::int32_t i = n - 1; i < length - 1; ++i) {
            buffer[i] = '0';
        }
        buffer[length - 1] = '-';
        reverse(buffer, length);
    } else {
        for (std::int32_t i = n; i < length; ++i) {
            buffer[i] = pad_char;
        }
        reverse(buffer, length);
    }
    return length;
}
