// One table of console prints, run by the host tests on the host build and by
// the console test program (tests/target/console_program.cpp) on the board, so
// that both builds of the console must send the same bytes: a difference of the
// target compiler (char signedness, argument passing, integer promotion) shows
// as a case that passes on one and fails on the other.
//
// Freestanding: the board program has no C++ library, so the table is plain
// constant data and the runner uses nothing but the console itself.
#pragma once

#include <cstdint>

#include "boot/layout.h"
#include "console/console.h"
#include "console/lp_print.h"

namespace console_cases {

// The words that the console test program takes in a0 and a1 from the board
// simulator's Config::args.
enum Program : std::uint32_t {
    kLiteralRunOverTheLimit = 0,  // a line, then a 257-byte literal run
    kOneCase = 1,                 // kCases[a1]
};

constexpr unsigned kMaxSlots = 8;

// One argument slot: a 32-bit value, or the address of a string.
struct Slot {
    constexpr Slot() = default;
    constexpr Slot(std::uint32_t v) : value(v) {}
    constexpr Slot(std::int32_t v) : value(static_cast<std::uint32_t>(v)) {}
    constexpr Slot(const char* s) : string(s) {}

    std::uint32_t word() const { return string != nullptr ? pointer_to_address(string) : value; }

    std::uint32_t value = 0;
    const char* string = nullptr;
};

struct Case {
    const char* name;
    const char* format;
    Slot slots[kMaxSlots];
    const char* line;  // the bytes that reach the wire, each LF followed by CR
    bool halts = false;  // lp_Print ends on its fatal path and never returns
    // Printed by print_several_arguments rather than by lp_Print with the slots.
    bool through_console_printf = false;
};

// console_printf with nine parameters. Called through a volatile pointer it
// cannot be inlined, so on the board the format and the first three arguments
// travel in a0-a3 and the other five on the stack. The character goes as a
// signed char widened to 32 bits does, 0xE9 as 0xFFFFFFE9.
inline void print_several_arguments(const char* format) {
    using Call = void (*)(const char*, const char*, std::int32_t, std::uint32_t, std::int32_t,
                          std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    const volatile Call call = console_printf;
    call(format, "several", -7, 0xABCu, -23, 42u, 8u, 5u, 0xDEADBEEFu);
}

inline constexpr Case kCases[] = {
    // Each conversion character.
    {"Binary", "[%b]", {5}, "[101]"},
    {"BinaryAllOnes", "[%b]", {0xFFFFFFFFu}, "[11111111111111111111111111111111]"},
    {"Decimal", "[%d]", {42}, "[42]"},
    {"NegativeDecimal", "[%d]", {-42}, "[-42]"},
    {"UpperDMostNegative", "[%D]", {0x80000000u}, "[-2147483648]"},
    {"Octal", "[%o]", {8}, "[10]"},
    {"UpperOAllOnes", "[%O]", {0xFFFFFFFFu}, "[37777777777]"},
    {"UnsignedOfNegative", "[%u]", {-42}, "[4294967254]"},
    {"UpperUTopBit", "[%U]", {0x80000000u}, "[2147483648]"},
    {"Hex", "[%x]", {0x89ABCDEFu}, "[89abcdef]"},
    {"UpperHex", "[%X]", {0x89ABCDEFu}, "[89ABCDEF]"},
    {"Character", "[%c]", {0x12345641u}, "[A]"},
    {"String", "[%s]", {"a\nb"}, "[a\n\rb]"},
    // Widths, flags and the elements that change nothing.
    {"KernelEntryMessage", "Starting kernel at %08x...\n\n", {0x80060000u},
     "Starting kernel at 80060000...\n\r\n\r"},
    {"Width", "[%5d]", {42}, "[   42]"},
    {"ZeroFilled", "[%08x]", {0xABC}, "[00000abc]"},
    {"LeftAdjusted", "[%-5d]", {42}, "[42   ]"},
    {"ZeroFilledNegative", "[%05d]", {-42}, "[-0042]"},
    {"LeftAdjustedIgnoresZero", "[%-05x]", {0xAB}, "[ab   ]"},
    {"LongMarker", "[%lu]", {0xFFFFFFFFu}, "[4294967295]"},
    {"LongLeftAdjustedUpperHex", "[%l-8X]", {0xAB}, "[AB      ]"},
    {"PrecisionIgnored", "[%5.2d]", {7}, "[    7]"},
    {"FlagsOutOfOrder", "[%0-5d]", {7}, "[-5d]"},
    {"CharacterWidths", "[%3c|%-3c|%03c]", {0x41, 0x42, 0x43}, "[  A|B  |  C]"},
    {"StringWidths", "[%8s|%-8s]", {"hello", "hello"}, "[   hello|hello   ]"},
    {"EightSlots", "%x %X %o %b %u %d %c %s", {255, 255, 8, 5, 7, -7, 0x21, "s"},
     "ff FF 10 101 7 -7 ! s"},
    // Bytes from 0x80 up, as literal text, as characters and after "%".
    {"HighBytes", "\x80[%c]\xFF", {0xE9}, "\x80[\xE9]\xFF"},
    {"CharacterOfSignExtendedByte", "[%c]", {-23}, "[\xE9]"},
    {"StringOfHighBytes", "[%s]", {"\xC3\xA9\x7F"}, "[\xC3\xA9\x7F]"},
    {"UnrecognisedHighByte", "[%\xE9]", {}, "[\xE9]"},
    // Conversion characters that print themselves and take no slot.
    {"Percent", "[%%]", {}, "[%]"},
    {"Unrecognised", "[%q%d]", {5}, "[q5]"},
    {"UnrecognisedIgnoresWidth", "[%300q]", {}, "[q]"},
    // console_printf, its arguments past a0-a3 on the stack.
    {"ConsolePrintfNineParameters", "[%s|%d|%x|%c|%u|%o|%b|%X]", {},
     "[several|-7|abc|\xE9|42|10|101|DEADBEEF]", false, true},
    // A field over the limit: what came before, then the fatal message.
    {"NumberFieldOverTheLimit", "[%257d]", {7}, "[fatal error in lp_Print!", true},
    {"StringFieldOverTheLimit", "[%-257s]", {"x"}, "[fatal error in lp_Print!", true},
};

constexpr std::uint32_t kCaseCount = sizeof kCases / sizeof kCases[0];

// Prints one case; on its fatal path lp_Print does not return.
inline void print_case(const Case& c) {
    if (c.through_console_printf) {
        print_several_arguments(c.format);
        return;
    }
    std::uint32_t slots[kMaxSlots];
    for (unsigned i = 0; i < kMaxSlots; ++i) {
        slots[i] = c.slots[i].word();
    }
    lp_Print(c.format, slots);
}

}  // namespace console_cases
