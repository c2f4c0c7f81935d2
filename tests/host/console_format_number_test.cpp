// format_number: field contents, length, and that nothing past the field is
// touched.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "console/format_number.h"

namespace {

// One call of format_number and the field it must write. The flags and the pad are full 32-bit
// words, not bool or char, so that a case can set bits above the low byte.
struct NumberCase {
    std::uint32_t value;
    std::uint32_t base;
    std::uint32_t negative;
    std::int32_t width;
    std::uint32_t left_adjust;
    std::uint32_t pad;
    std::uint32_t upper_case;
    std::string field;
};

// googletest calls this to show a failing case's parameters. std::hex stays in force until
// changed, so the stream goes back to decimal before the base and the width; in hexadecimal a
// width of -3 would read fffffffd. It ends in decimal for whatever is printed next.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << std::hex << "value 0x" << c.value << std::dec << " base " << c.base << " negative 0x"
        << std::hex << c.negative << std::dec << " width " << c.width << std::hex << " left 0x"
        << c.left_adjust << " pad 0x" << c.pad << " upper 0x" << c.upper_case << std::dec;
}

// Shorthand that keeps each case on one line. `no` is the number 0, while `zero` is the character
// '0' (0x30) used as a pad.
constexpr std::uint32_t no = 0;
constexpr std::uint32_t yes = 1;
constexpr std::uint32_t sp = ' ';
constexpr std::uint32_t zero = '0';

class FormatNumber : public ::testing::TestWithParam<NumberCase> {};

// Each case makes one call on a buffer filled with a marker byte, then checks the returned length,
// the field itself and every byte behind it.
TEST_P(FormatNumber, WritesTheFieldReturnsItsLengthAndLeavesTheBytesAfterItAlone) {
    const NumberCase& c = GetParam();
    // Must exceed the widest field in the tables, 256 characters, so that 44 marker bytes still
    // follow it.
    constexpr std::size_t kBufferSize = 300;
    // A value that is no digit, sign, pad or NUL used here, so any stray write shows up.
    constexpr unsigned char kUntouched = 0xA5;
    char buffer[kBufferSize];
    std::memset(buffer, kUntouched, sizeof buffer);

    // The arguments follow the order of the fields in NumberCase.
    const std::int32_t length = format_number(buffer, c.value, c.base, c.negative, c.width,
                                              c.left_adjust, c.pad, c.upper_case);

    // A wrong length ends the test here, since the checks below take the field's size from the
    // case.
    ASSERT_EQ(length, static_cast<std::int32_t>(c.field.size()));
    // The string is built with an explicit size because format_number writes no NUL: the loop
    // below would report a terminator as a changed byte.
    EXPECT_EQ(std::string(buffer, c.field.size()), c.field);
    // Starts at the first byte after the field; for "  -42" that is buffer[5].
    for (std::size_t i = c.field.size(); i < kBufferSize; ++i) {
        // The cast matters where char is signed: 0xA5 would then read as -91 and never equal 165.
        // ASSERT stops at the first changed byte instead of reporting up to 300.
        ASSERT_EQ(static_cast<unsigned char>(buffer[i]), kUntouched) << "byte " << i;
    }
}

// value, base, negative, width, left adjust, pad, upper case, field
INSTANTIATE_TEST_SUITE_P(
    Reference, FormatNumber,
    ::testing::Values(NumberCase{0x80060000, 16, no, 8, no, zero, no, "80060000"},
                      NumberCase{0x80060000, 16, no, 9, no, zero, no, "080060000"},
                      NumberCase{42, 10, yes, 5, no, sp, no, "  -42"},
                      NumberCase{42, 10, yes, 5, no, zero, no, "-0042"},
                      NumberCase{42, 10, yes, 4, no, zero, no, "-042"},
                      NumberCase{42, 10, yes, 3, no, zero, no, "-42"},
                      NumberCase{42, 10, yes, 2, no, zero, no, "-42"},
                      NumberCase{42, 10, yes, 5, yes, zero, no, "-42  "},
                      NumberCase{42, 10, yes, 5, yes, sp, no, "-42  "},
                      NumberCase{42, 10, no, 5, no, zero, no, "00042"},
                      NumberCase{42, 10, no, 5, yes, zero, no, "42   "},
                      NumberCase{42, 10, no, 5, no, sp, no, "   42"},
                      NumberCase{255, 16, no, 0, no, sp, yes, "FF"},
                      NumberCase{255, 16, no, 0, no, sp, no, "ff"},
                      NumberCase{0xABC, 16, no, 8, yes, sp, no, "abc     "},
                      NumberCase{5, 2, no, 8, no, zero, no, "00000101"},
                      NumberCase{8, 8, no, 0, no, sp, no, "10"},
                      NumberCase{0, 10, no, 0, no, sp, no, "0"},
                      NumberCase{0, 16, no, 5, no, zero, no, "00000"},
                      NumberCase{5, 10, no, -3, no, zero, no, "5"},
                      NumberCase{0xFFFFFFFF, 8, no, 0, no, sp, no, "37777777777"},
                      NumberCase{0xFFFFFFFF, 10, no, 0, no, sp, no, "4294967295"},
                      NumberCase{0xFFFFFFFF, 16, no, 0, no, sp, yes, "FFFFFFFF"},
                      NumberCase{0x80000000, 10, yes, 0, no, sp, no, "-2147483648"}));

// The sign counts towards the width: at 256, "-" plus 254 zeros plus "7" fills the field. INT_MIN
// has no positive counterpart in 32 bits, so a width must not be negated to test it. 01234567 is
// an octal literal (342391 in decimal), which is why base 8 gives back the digits 1234567.
INSTANTIATE_TEST_SUITE_P(
    Limits, FormatNumber,
    ::testing::Values(
        // The longest digit strings: 32 binary digits, and 33 with a sign.
        NumberCase{0xFFFFFFFF, 2, no, 0, no, sp, no, std::string(32, '1')},
        NumberCase{0x80000000, 2, yes, 0, no, sp, no, "-1" + std::string(31, '0')},
        // The widest fields the interpreter allows, in each layout.
        NumberCase{7, 10, no, 256, no, sp, no, std::string(255, ' ') + "7"},
        NumberCase{7, 10, yes, 256, no, zero, no, "-" + std::string(254, '0') + "7"},
        NumberCase{7, 10, yes, 256, yes, zero, no, "-7" + std::string(254, ' ')},
        NumberCase{0xABCDEF, 16, no, 256, no, zero, yes, std::string(250, '0') + "ABCDEF"},
        // A width equal to the natural length, and the most negative width.
        NumberCase{42, 10, yes, 3, no, sp, no, "-42"},
        NumberCase{42, 10, no, INT_MIN, no, zero, no, "42"},
        // Digit characters in every base the interpreter uses.
        NumberCase{0x01234567, 16, no, 0, no, sp, no, "1234567"},
        NumberCase{0x89ABCDEF, 16, no, 0, no, sp, no, "89abcdef"},
        NumberCase{0x89ABCDEF, 16, no, 0, no, sp, yes, "89ABCDEF"},
        NumberCase{01234567, 8, no, 0, no, sp, yes, "1234567"},
        NumberCase{1234567890, 10, no, 0, no, sp, yes, "1234567890"}));

// 0x12345630 ends in 0x30, the character '0', so the sign goes ahead of the padding: "-0042".
// 0x00003020 ends in 0x20, a space, although the byte above it is 0x30, so the sign stays next to
// the digits. 0x2A is '*', which pads like a space: "**-42".
INSTANTIATE_TEST_SUITE_P(
    PadLowByte, FormatNumber,
    ::testing::Values(
        // Only the pad's low byte counts, as the fill and in the test for "0".
        NumberCase{42, 10, yes, 5, no, 0x12345630, no, "-0042"},
        NumberCase{42, 10, no, 5, no, 0x12345630, no, "00042"},
        NumberCase{42, 10, yes, 5, no, 0x00003020, no, "  -42"},
        NumberCase{42, 10, no, 5, no, 0xFFFFFF2A, no, "***42"},
        NumberCase{42, 10, yes, 5, no, 0xFFFFFF2A, no, "**-42"}));

// Any nonzero word turns a flag on. 0x100 and 0x80000000 both have a low byte of 0, so a flag
// narrowed to eight bits would be lost, and 0x80000000 is negative as a signed number, so a test
// for "greater than 0" would miss it.
INSTANTIATE_TEST_SUITE_P(
    FlagsAsWholeWords, FormatNumber,
    ::testing::Values(NumberCase{42, 10, 0x100, 0, no, sp, no, "-42"},
                      NumberCase{42, 10, 0x80000000, 5, no, zero, no, "-0042"},
                      NumberCase{42, 10, no, 5, 0x100, zero, no, "42   "},
                      NumberCase{42, 10, no, 5, 0x80000000, sp, no, "42   "},
                      NumberCase{255, 16, no, 0, no, sp, 0x100, "FF"},
                      NumberCase{255, 16, no, 0, no, sp, 0xFFFFFFFF, "FF"}));

// Cases the interpreter never passes, pinned so the choice stays deliberate: a
// base below 2 is taken as 2 (no division by zero, no endless digits), and the
// negative flag on 0 gives "-0".
INSTANTIATE_TEST_SUITE_P(
    OutsideTheInterpretersUse, FormatNumber,
    ::testing::Values(NumberCase{5, 0, no, 0, no, sp, no, "101"},
                      NumberCase{5, 1, no, 0, no, sp, no, "101"},
                      NumberCase{0, 10, yes, 0, no, sp, no, "-0"}));

}  // namespace
