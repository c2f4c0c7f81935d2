// lp_Print: the bytes that reach the line for each format, the console writes
// it makes, and the fatal path at the 256-character limits.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "console/lp_print.h"
#include "hw/hw.h"
#include "low_memory.h"
#include "tests/host/console_line.h"

using namespace std::string_literals;

namespace {

using console_test::address_of;
using console_test::kFatalText;
using console_test::print;
using console_test::Printed;
using console_test::Write;
using console_test::writes;

constexpr std::uint32_t neg(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

// A string of `length` "s" characters in memory below 4 GiB, its NUL at the
// last readable byte.
class LowString {
public:
    explicit LowString(std::size_t length, char fill = 's') : buffer_(length + 1) {
        std::memset(buffer_.data(), fill, length);
    }
    std::uint32_t address() const {
        return address_of(reinterpret_cast<const char*>(buffer_.data()));
    }

private:
    GuardedBuffer buffer_;
};

bool is_end_of_output(const Write& w) {
    return w.length == 1 && w.bytes == "\0"s;
}

class LpPrint : public ::testing::Test {
protected:
    void SetUp() override { console_test::reset(); }

    // A print that completed: every write had context 0, and the last one
    // was the end-of-output call.
    static void expect_completed(const Printed& printed) {
        EXPECT_FALSE(printed.halted);
        ASSERT_FALSE(writes().empty());
        EXPECT_TRUE(is_end_of_output(writes().back()));
        for (const Write& w : writes()) {
            EXPECT_EQ(w.context, 0u);
        }
    }

    // A print that stopped: what came before was sent, then the message went
    // out in exactly one write, no end-of-output call followed, and the loader
    // halted once.
    static void expect_fatal_after(const Printed& printed, const std::string& sent_before) {
        EXPECT_TRUE(printed.halted);
        EXPECT_EQ(hw::recorder().halts, 1u);
        EXPECT_EQ(printed.line, sent_before + kFatalText);
        ASSERT_FALSE(writes().empty());
        const Write& last = writes().back();
        EXPECT_EQ(last.context, 0u);
        EXPECT_EQ(last.length, 24);
        EXPECT_EQ(last.bytes, kFatalText);
        int fatal_writes = 0;
        for (const Write& w : writes()) {
            fatal_writes += w.bytes == kFatalText ? 1 : 0;
            EXPECT_FALSE(is_end_of_output(w));
        }
        EXPECT_EQ(fatal_writes, 1);
    }
};

struct PrintCase {
    std::string format;
    std::vector<std::uint32_t> slots;
    std::string line;  // as the UART sends it: every LF followed by CR
};

void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << "format \"" << c.format << "\" (" << c.format.size() << " bytes), " << c.slots.size()
        << " slots";
}

class LpPrintFormats : public LpPrint, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(LpPrintFormats, SendsTheExpectedBytesAndEndsWithTheEndOfOutputCall) {
    const PrintCase& c = GetParam();
    const Printed printed = print(c.format, c.slots);
    EXPECT_EQ(printed.line, c.line);
    expect_completed(printed);
}

INSTANTIATE_TEST_SUITE_P(
    Reference, LpPrintFormats,
    ::testing::Values(
        PrintCase{"Starting kernel at %08x...\n\n", {0x80060000},
                  "Starting kernel at 80060000...\n\r\n\r"},
        PrintCase{"[%lu]", {0xFFFFFFFF}, "[4294967295]"},
        PrintCase{"[%08lx]", {0xABC}, "[lx]"},
        PrintCase{"[%08lx%d]", {0xABC, 7}, "[lx2748]"},
        PrintCase{"[%l-5d]", {7}, "[7    ]"},
        PrintCase{"[%-l5d]", {7}, "[l5d]"},
        PrintCase{"[%0-5d]", {7}, "[-5d]"},
        PrintCase{"[%--5d]", {7}, "[-5d]"},
        PrintCase{"[%00005d]", {7}, "[00007]"},
        PrintCase{"[%05d]", {neg(-42)}, "[-0042]"},
        PrintCase{"[%5.2d]", {7}, "[    7]"},
        PrintCase{"[%.3s]", {address_of("hello")}, "[hello]"},
        PrintCase{"[% d]", {7}, "[ d]"},
        PrintCase{"[%+d]", {7}, "[+d]"},
        PrintCase{"[%#x]", {7}, "[#x]"},
        PrintCase{"[%*d]", {7}, "[*d]"},
        PrintCase{"[%hd]", {7}, "[hd]"},
        PrintCase{"[%%]", {}, "[%]"},
        PrintCase{"[%5%]", {}, "[%]"},
        PrintCase{"[%300q]", {}, "[q]"},
        PrintCase{"[%q%d]", {5}, "[q5]"},
        PrintCase{"[%l%d]", {7}, "[%d]"},
        PrintCase{"[%B%C%S%i%p%f]", {}, "[BCSipf]"},
        PrintCase{"abc%", {}, "abc"},
        PrintCase{"abc%l", {}, "abc"},
        PrintCase{"abc%-08.", {}, "abc"},
        PrintCase{"abc%300", {}, "abc"},
        PrintCase{"[%b]", {5}, "[101]"},
        PrintCase{"[%b]", {0}, "[0]"},
        PrintCase{"[%b]", {0xFFFFFFFF}, "[" + std::string(32, '1') + "]"},
        PrintCase{"[%d]", {0x80000000}, "[-2147483648]"},
        PrintCase{"[%D]", {neg(-5)}, "[-5]"},
        PrintCase{"[%o]", {8}, "[10]"},
        PrintCase{"[%O]", {0xFFFFFFFF}, "[37777777777]"},
        PrintCase{"[%u]", {neg(-42)}, "[4294967254]"},
        PrintCase{"[%U]", {neg(-42)}, "[4294967254]"},
        PrintCase{"[%x]", {0x89ABCDEF}, "[89abcdef]"},
        PrintCase{"[%X]", {0x89ABCDEF}, "[89ABCDEF]"},
        PrintCase{"[%c]", {0x12345641}, "[A]"},
        PrintCase{"[%5c]", {0x41}, "[    A]"},
        PrintCase{"[%-5c]", {0x41}, "[A    ]"},
        PrintCase{"[%05c]", {0x41}, "[    A]"},
        PrintCase{"[%0c]", {0x41}, "[A]"},
        PrintCase{"[%-c]", {0x41}, "[A]"},
        PrintCase{"[%c]", {0x0A}, "[\n\r]"},
        PrintCase{"[%c]", {0}, "[]"},
        PrintCase{"[%3c]", {0}, "[  \0]"s},
        PrintCase{"[%-2c]", {0}, "[\0 ]"s},
        PrintCase{"[%8s]", {address_of("hello")}, "[   hello]"},
        PrintCase{"[%-8s]", {address_of("hello")}, "[hello   ]"},
        PrintCase{"[%08s]", {address_of("hello")}, "[   hello]"},
        PrintCase{"[%3s]", {address_of("hello")}, "[hello]"},
        PrintCase{"[%s]", {address_of("")}, "[]"},
        PrintCase{"[%4s]", {address_of("")}, "[    ]"},
        PrintCase{"[%-4s]", {address_of("")}, "[    ]"},
        PrintCase{"[%s]", {address_of("a\nb")}, "[a\n\rb]"},
        PrintCase{"%x %X %o %b %u %d %c %s", {255, 255, 8, 5, 7, neg(-7), 0x21, address_of("s")},
                  "ff FF 10 101 7 -7 ! s"},
        PrintCase{"%d %d %d %d %d %d", {1, 2, 3, 4, 5, 6}, "1 2 3 4 5 6"}));

// Each element is taken at most once and only in its place: a second one, or
// one out of order, is the conversion character.
INSTANTIATE_TEST_SUITE_P(
    ElementOrder, LpPrintFormats,
    ::testing::Values(PrintCase{"[%llu]", {7}, "[lu]"},
                      PrintCase{"[%-0-5d]", {7}, "[-5d]"},
                      PrintCase{"[%-005d]", {7}, "[7    ]"},
                      PrintCase{"[%5.2.3d]", {7}, "[.3d]"},
                      PrintCase{"[%5l]", {7}, "[l]"},
                      PrintCase{"[%.-d]", {7}, "[-d]"},
                      PrintCase{"[%l-05.9X]", {0xAB}, "[AB   ]"}));

const LowString kString256(256);

INSTANTIATE_TEST_SUITE_P(
    Limits, LpPrintFormats,
    ::testing::Values(
        // Literal runs of exactly 256 bytes, each run counted on its own.
        PrintCase{std::string(256, 'a'), {}, std::string(256, 'a')},
        PrintCase{std::string(200, 'a') + "%%" + std::string(200, 'b'), {},
                  std::string(200, 'a') + "%" + std::string(200, 'b')},
        PrintCase{"%d" + std::string(256, 'a'), {5}, "5" + std::string(256, 'a')},
        // Fields of exactly 256 characters.
        PrintCase{"[%256d]", {7}, "[" + std::string(255, ' ') + "7]"},
        PrintCase{"[%-256x]", {7}, "[7" + std::string(255, ' ') + "]"},
        PrintCase{"[%256c]", {0x41}, "[" + std::string(255, ' ') + "A]"},
        PrintCase{"[%256s]", {address_of("hello")}, "[" + std::string(251, ' ') + "hello]"},
        PrintCase{"[%s]", {kString256.address()}, "[" + std::string(256, 's') + "]"},
        PrintCase{"[%256s]", {kString256.address()}, "[" + std::string(256, 's') + "]"},
        // Many digits are no fault when their value is small.
        PrintCase{"[%00000000000000000000000007d]", {7}, "[0000007]"},
        // Unrecognised conversions ignore the width, however large.
        PrintCase{"[%257%]", {}, "[%]"},
        PrintCase{"[%99999999999999999999q]", {}, "[q]"},
        PrintCase{"abc%99999999999999999999", {}, "abc"},
        // Bytes from 0x80 up are literal text and, after "%", conversion
        // characters printed as themselves.
        PrintCase{"[%\x80]", {}, "[\x80]"},
        PrintCase{"\xE9[%\xFF]", {}, "\xE9[\xFF]"}));

TEST_F(LpPrint, WritesEachRunStraightFromTheFormatAndEachFieldInOneWrite) {
    const char* format = "ab[%5d]%q%%cd";
    const std::uint32_t slots[] = {42};
    lp_Print(format, slots);
    const std::vector<Write>& w = writes();
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[0].buffer, format);       // "ab["
    EXPECT_EQ(w[0].length, 3);
    EXPECT_EQ(w[1].bytes, "   42");       // the field, from the field buffer
    EXPECT_TRUE(w[1].buffer < format || w[1].buffer > format + std::strlen(format));
    EXPECT_EQ(w[2].buffer, format + 6);   // "]"
    EXPECT_EQ(w[2].length, 1);
    EXPECT_EQ(w[3].buffer, format + 8);   // "q", from the format
    EXPECT_EQ(w[3].length, 1);
    EXPECT_EQ(w[4].buffer, format + 9);   // the empty run between "%q" and "%%"
    EXPECT_EQ(w[4].length, 0);
    EXPECT_EQ(w[5].buffer, format + 10);  // "%", from the format
    EXPECT_EQ(w[5].length, 1);
    EXPECT_EQ(w[6].buffer, format + 11);  // "cd"
    EXPECT_EQ(w[6].length, 2);
    EXPECT_TRUE(is_end_of_output(w[7]));
    EXPECT_EQ(console_test::line(), "ab[   42]q%cd");
}

TEST_F(LpPrint, ConversionCutShortByTheEndTakesNoSlotAndWritesNothing) {
    // No slots at all: reading one would fault on the guard page.
    const Printed printed = print("abc%-08.", {});
    ASSERT_EQ(writes().size(), 3u);
    EXPECT_EQ(writes()[0].bytes, "abc");
    EXPECT_EQ(writes()[1].length, 0);
    EXPECT_TRUE(is_end_of_output(writes()[2]));
    EXPECT_EQ(printed.line, "abc");
}

TEST_F(LpPrint, CharacterFieldHoldingNulIsWrittenAndDroppedByTheConsole) {
    print("%c", {0});
    ASSERT_EQ(writes().size(), 4u);  // empty run, field, empty run, end of output
    EXPECT_EQ(writes()[1].length, 1);
    EXPECT_EQ(writes()[1].bytes, "\0"s);
    EXPECT_TRUE(console_test::line().empty());
}

struct FatalCase {
    std::string format;
    std::vector<std::uint32_t> slots;
    std::string sent_before;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << "format \"" << c.format << "\" (" << c.format.size() << " bytes)";
}

class LpPrintFatal : public LpPrint, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(LpPrintFatal, SendsWhatCameBeforeThenTheMessageAndHalts) {
    const FatalCase& c = GetParam();
    expect_fatal_after(print(c.format, c.slots), c.sent_before);
}

const LowString kString257(257);

// A slot of 0 in the wide "c" and "s" cases: the width is refused before the
// slot is used, so the address 0 is never read.
INSTANTIATE_TEST_SUITE_P(
    OverTheLimit, LpPrintFatal,
    ::testing::Values(
        FatalCase{std::string(257, 'a'), {}, ""},
        FatalCase{"%d" + std::string(257, 'a'), {5}, "5"},
        FatalCase{"%q" + std::string(257, 'a'), {}, "q"},
        FatalCase{"[%d]" + std::string(257, 'a') + "%d", {5, 6}, "[5"},
        FatalCase{"[%257d]", {7}, "["},
        FatalCase{"[%-0257d]", {7}, "["},
        FatalCase{"[%257x]", {7}, "["},
        FatalCase{"[%257b]", {7}, "["},
        FatalCase{"[%257c]", {0}, "["},
        FatalCase{"[%257s]", {0}, "["},
        FatalCase{"[%s]", {kString257.address()}, "["},
        FatalCase{"[%300s]", {address_of("hello")}, "["},
        // Widths with more digits than 32 bits hold, including values that
        // would wrap to 1 and to 0.
        FatalCase{"%99999999999999999999d", {7}, ""},
        FatalCase{"[%4294967297d]", {7}, "["},
        FatalCase{"[%4294967296c]", {0}, "["},
        FatalCase{"[%18446744073709551873s]", {0}, "["}));

TEST_F(LpPrint, RefusesAnOverlongStringHavingReadNoMoreThan257OfItsBytes) {
    // 257 bytes and no NUL, ending at a guard page.
    GuardedBuffer unterminated(257, 'u');
    const Printed printed =
        print("[%s]", {address_of(reinterpret_cast<const char*>(unterminated.data()))});
    expect_fatal_after(printed, "[");
}

}  // namespace
