// console_printf: its arguments reach lp_Print as consecutive 32-bit slots, in
// order, and only 32-bit values and pointers are accepted.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>
#include <string>

#include "console/console.h"
#include "hw/hw.h"
#include "tests/host/console_line.h"

namespace {

// Refused at compile time by the static_assert in console_printf:
//   console_printf("%x", std::uint64_t{1});   // 64 bits
//   console_printf("%c", 'A');                // 8 bits: pass std::uint32_t{'A'}
//   console_printf("%d", true);
//   console_printf("%d", 1.5);
//   console_printf("%x", &some_function);
// The rule itself is checked here, at compile time.
enum class Colour : std::uint32_t { kRed };
// Only its address type matters: decltype below never evaluates the expression, so the function is
// never called.
void some_function() {}
static_assert(console_detail::kFitsSlot<std::uint32_t>);
static_assert(console_detail::kFitsSlot<std::int32_t>);
static_assert(console_detail::kFitsSlot<char32_t>);
static_assert(console_detail::kFitsSlot<const char*>);
static_assert(console_detail::kFitsSlot<void*>);
static_assert(!console_detail::kFitsSlot<std::uint64_t>);
static_assert(!console_detail::kFitsSlot<std::int64_t>);
static_assert(!console_detail::kFitsSlot<std::uint16_t>);
static_assert(!console_detail::kFitsSlot<char>);
static_assert(!console_detail::kFitsSlot<bool>);
// Width alone does not qualify a type: float and Colour are 32 bits wide too, yet both are
// refused.
static_assert(!console_detail::kFitsSlot<float>);
static_assert(!console_detail::kFitsSlot<double>);
static_assert(!console_detail::kFitsSlot<Colour>);
// std::nullptr_t is not itself a pointer type, so a bare nullptr is refused although void* is
// accepted.
static_assert(!console_detail::kFitsSlot<std::nullptr_t>);
static_assert(!console_detail::kFitsSlot<decltype(&some_function)>);

class ConsolePrintf : public ::testing::Test {
protected:
    // The tests compare the whole line or expect empty records, so output left by an earlier test
    // would make them fail.
    void SetUp() override { console_test::reset(); }
};

TEST_F(ConsolePrintf, SixArgumentsFillSixSlotsInOrder) {
    console_printf("%d %d %d %d %d %d", 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(console_test::line(), "1 2 3 4 5 6");
}

TEST_F(ConsolePrintf, KernelEntryMessageEndsWithLfCrLfCr) {
    // Each LF goes out followed by a CR, so the two at the end of the format become four
    // characters.
    console_printf("Starting kernel at %08x...\n\n", std::uint32_t{0x80060000});
    EXPECT_EQ(console_test::line(), "Starting kernel at 80060000...\n\r\n\r");
}

TEST_F(ConsolePrintf, FormatWithoutConversionsIgnoresItsArguments) {
    static const char kUnused[] = "unused";
    // The unused arguments must still be types that fit a slot, since that check does not depend
    // on the format.
    console_printf("no conversions\n", 1, 0xFFFFFFFFu, kUnused);
    EXPECT_EQ(console_test::line(), "no conversions\n\r");
}

TEST_F(ConsolePrintf, ZeroArgumentsPrintTheFormat) {
    console_printf("done!\n");
    EXPECT_EQ(console_test::line(), "done!\n\r");
}

TEST_F(ConsolePrintf, IntegersAndPointersOfEveryAcceptedKindShareTheSlots) {
    static const char kName[] = "name";
    static char kMutable[] = "text";
    const volatile std::uint32_t state_word = 0xABC;  // passed by value
    // The slot for -7 holds 0xFFFFFFF9, and %d has to read it back as signed.
    console_printf("%d %u %c %s %s %x", -7, 7u, char32_t{'!'}, kName, kMutable, state_word);
    EXPECT_EQ(console_test::line(), "-7 7 ! name text abc");
}

TEST_F(ConsolePrintf, PointerAbove4GiBHaltsBeforeAnythingIsSent) {
    // This is 0x100000000, the lowest address that needs a 33rd bit. Cut to 32 bits it would
    // become 0, so the halt has to come before the value is put in a slot.
    const char* high = reinterpret_cast<const char*>(std::uintptr_t{1} << 32);
    EXPECT_THROW(console_printf("%s", high), hw::Halted);
    EXPECT_TRUE(hw::recorder().accesses.empty());
    EXPECT_TRUE(console_test::writes().empty());
}

TEST_F(ConsolePrintf, DoesNotReturnWhenLpPrintStops) {
    // The bracket is already on the line when the width of 257 stops lp_Print, so the expected
    // text keeps it in front of the message. On the host the halt shows up as a thrown hw::Halted.
    EXPECT_THROW(console_printf("[%257d]", 1), hw::Halted);
    EXPECT_EQ(console_test::line(), "[fatal error in lp_Print!");
}

}  // namespace
