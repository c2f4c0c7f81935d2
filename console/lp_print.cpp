// The format interpreter. It keeps nothing between calls: the slot cursor,
// the place in the format and the one field buffer live on the stack. Literal
// runs go to the console straight from the format, and each run and each field
// leaves in one console write.

#include "console/lp_print.h"

#include "boot/layout.h"
#include "console/format_number.h"
#include "console/uart.h"
#include "hw/hw.h"

namespace {

LOADER_TEXT const char kFatalMessage[] = "fatal error in lp_Print!";
// One NUL byte: console_write sends nothing for it. Every print that completes
// ends with it.
LOADER_TEXT const char kEndOfOutput[] = "";

// The longest literal run, the widest field and the size of the field buffer.
constexpr std::uint32_t kFieldLimit = 256;

enum class Conversion { kNumber, kCharacter, kString, kOther };

// The message has no line ending, and nothing follows it: the boot stops here.
[[noreturn]] void fatal() {
    console_write(0, kFatalMessage, sizeof kFatalMessage - 1);
    hw::halt();
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The fill of "c" and "s" fields is always the space.
void fill_spaces(char* to, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        to[i] = ' ';
    }
}

// `width` is at most kFieldLimit here; 0 means a field of one character.
std::int32_t build_character_field(char* field, char character, std::uint32_t width,
                                   std::uint32_t left_adjust) {
    const std::uint32_t length = width == 0 ? 1 : width;
    if (left_adjust != 0) {
        field[0] = character;
        fill_spaces(field + 1, length - 1);
    } else {
        fill_spaces(field, length - 1);
        field[length - 1] = character;
    }
    return static_cast<std::int32_t>(length);
}

// The string is measured only as far as the limit, so an over-long one is
// refused after reading at most kFieldLimit + 1 of its bytes and before any of
// it is copied.
std::int32_t build_string_field(char* field, const char* string, std::uint32_t width,
                                std::uint32_t left_adjust) {
    std::uint32_t string_length = 0;
    while (string_length <= kFieldLimit && string[string_length] != '\0') {
        ++string_length;
    }
    if (string_length > kFieldLimit) {
        fatal();
    }
    const std::uint32_t length = width > string_length ? width : string_length;
    const std::uint32_t fill = length - string_length;
    char* text = left_adjust != 0 ? field : field + fill;
    for (std::uint32_t i = 0; i < string_length; ++i) {
        text[i] = string[i];
    }
    fill_spaces(left_adjust != 0 ? field + string_length : field, fill);
    return static_cast<std::int32_t>(length);
}

}  // namespace

extern "C" void lp_Print(const char* format, const std::uint32_t* arguments) {
    char field[kFieldLimit];
    const std::uint32_t* slot = arguments;
    const char* p = format;

    for (;;) {
        // A literal run: up to the next "%" or the terminating NUL, checked
        // whole before any of it is sent.
        const char* run = p;
        while (*p != '\0' && *p != '%') {
            ++p;
        }
        const std::uint32_t run_length = static_cast<std::uint32_t>(p - run);
        if (run_length > kFieldLimit) {
            fatal();
        }
        console_write(0, run, static_cast<std::int32_t>(run_length));
        if (*p == '\0') {
            console_write(0, kEndOfOutput, 1);
            return;
        }
        ++p;  // the "%"

        // The elements are taken in this order only; a byte where the syntax
        // has no place for it is the conversion character.
        if (*p == 'l') {
            ++p;  // every argument is 32 bits wide already
        }
        std::uint32_t left_adjust = 0;
        if (*p == '-') {
            left_adjust = 1;
            ++p;
        }
        std::uint32_t pad = ' ';
        if (*p == '0') {
            pad = '0';
            ++p;
        }
        // The width stops growing once it is past the limit, so that no number
        // of digits can wrap it back into range; it stays above the limit.
        std::uint32_t width = 0;
        for (; is_digit(*p); ++p) {
            if (width <= kFieldLimit) {
                width = width * 10 + static_cast<std::uint32_t>(*p - '0');
            }
        }
        if (*p == '.') {  // a precision is parsed and has no effect
            ++p;
            while (is_digit(*p)) {
                ++p;
            }
        }

        // A conversion cut short by the end of the format prints nothing;
        // the next run is the empty one at the NUL.
        const char* conversion_at = p;
        if (*p == '\0') {
            continue;
        }
        ++p;

        std::uint32_t base = 10;
        std::uint32_t upper_case = 0;
        bool is_signed = false;
        Conversion conversion = Conversion::kNumber;
        switch (*conversion_at) {
        case 'b':
            base = 2;
            break;
        case 'd':
        case 'D':
            is_signed = true;
            break;
        case 'o':
        case 'O':
            base = 8;
            break;
        case 'u':
        case 'U':
            break;
        case 'x':
            base = 16;
            break;
        case 'X':
            base = 16;
            upper_case = 1;
            break;
        case 'c':
            conversion = Conversion::kCharacter;
            break;
        case 's':
            conversion = Conversion::kString;
            break;
        default:
            conversion = Conversion::kOther;
            break;
        }

        // Any other conversion character (so "%%" too) is printed as itself,
        // from the format, whatever width came before it.
        if (conversion == Conversion::kOther) {
            console_write(0, conversion_at, 1);
            continue;
        }

        // The width limit is checked before the slot is even read, so a wide
        // "s" field is refused whatever its slot holds.
        if (width > kFieldLimit) {
            fatal();
        }
        const std::uint32_t value = *slot++;
        std::int32_t length;
        if (conversion == Conversion::kCharacter) {
            length = build_character_field(field, static_cast<char>(value & 0xFF), width,
                                           left_adjust);
        } else if (conversion == Conversion::kString) {
            length = build_string_field(
                field, reinterpret_cast<const char*>(address_to_pointer(value)), width,
                left_adjust);
        } else {
            // A negative "d" goes as its magnitude, the two's-complement
            // negation: 0x80000000 stays 0x80000000 and prints as -2147483648.
            const bool negative = is_signed && static_cast<std::int32_t>(value) < 0;
            length = format_number(field, negative ? 0u - value : value, base, negative ? 1 : 0,
                                   static_cast<std::int32_t>(width), left_adjust, pad,
                                   upper_case);
        }
        console_write(0, field, length);
    }
}
