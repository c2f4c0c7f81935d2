// uart_putc and console_write against the recording hardware fake: the exact
// register accesses, the bytes on the line, and the calls that touch nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/uart.h"
#include "hw/hw.h"
#include "low_memory.h"
#include "tests/host/console_line.h"

using namespace std::string_literals;

namespace {

using console_test::kLsr;
using console_test::kThr;
using hw::Access;

// Only bit 5 (THRE) is set, the least an LSR word needs to end a wait. Tests that queue no reads
// expect this value from each LSR load.
constexpr std::uint32_t kReady = 0x20;
// Every bit set but THRE: the wait must look at bit 5 alone.
constexpr std::uint32_t kBusy = 0xFFFFFFDF;

// Builds an expected log entry for one LSR read that returned the given value.
Access lsr_load(std::uint32_t value) {
    return {Access::kRead, kLsr, value};
}
Access thr_store(std::uint32_t value) {
    return {Access::kWrite, kThr, value};
}

class ConsoleUart : public ::testing::Test {
protected:
    // The tests compare the complete access log, so each has to start with an empty one.
    void SetUp() override { console_test::reset(); }
};

TEST_F(ConsoleUart, WriteOfALfBMakesTheTwelveAccessesInOrder) {
    // Three bytes become four characters because the LF gains a CR. Each character costs a load, a
    // store and another load, hence 4 * 3 = 12 accesses.
    console_write(0, "A\nB", 3);
    const std::vector<Access> expected = {
        lsr_load(kReady), thr_store(0x41), lsr_load(kReady),
        lsr_load(kReady), thr_store(0x0A), lsr_load(kReady),
        lsr_load(kReady), thr_store(0x0D), lsr_load(kReady),
        lsr_load(kReady), thr_store(0x42), lsr_load(kReady),
    };
    EXPECT_EQ(hw::recorder().accesses, expected);
}

TEST_F(ConsoleUart, PutcWaitsOnThreAloneBeforeAndAfterTheStore) {
    // Busy reads before the store and after it; 0x20 alone ends the first wait
    // and a word with every bit set ends the second.
    hw::recorder().reads = {kBusy, kBusy, kReady, kBusy, 0xFFFFFFFF};
    // Each LSR load takes the next queued word: three before the store and two after it, six
    // accesses in all.
    uart_putc('A');
    const std::vector<Access> expected = {
        lsr_load(kBusy), lsr_load(kBusy), lsr_load(kReady), thr_store(0x41),
        lsr_load(kBusy), lsr_load(0xFFFFFFFF),
    };
    EXPECT_EQ(hw::recorder().accesses, expected);
}

TEST_F(ConsoleUart, PutcWaitsThroughAVeryLongBusyStretchAndStoresOnce) {
    // Far more busy reads than a wait that counted its attempts would allow,
    // before the store and after it.
    constexpr std::size_t kBusyReads = 300000;
    auto& reads = hw::recorder().reads;
    // The queue holds 300000 busy words and a ready one for the first wait, then the same again
    // for the second: 600002 loads around a single store.
    reads.assign(kBusyReads, kBusy);
    reads.push_back(kReady);
    reads.insert(reads.end(), kBusyReads, kBusy);
    reads.push_back(kReady);
    uart_putc('A');

    std::vector<Access> expected(kBusyReads, lsr_load(kBusy));
    expected.push_back(lsr_load(kReady));
    expected.push_back(thr_store(0x41));
    expected.insert(expected.end(), kBusyReads, lsr_load(kBusy));
    expected.push_back(lsr_load(kReady));
    const std::vector<Access>& accesses = hw::recorder().accesses;
    // Finds the first store. The 300000 busy loads and the ready one come before it, so its index
    // must be 300001.
    const auto store = std::find_if(accesses.begin(), accesses.end(),
                                    [](const Access& a) { return a.kind == Access::kWrite; });
    EXPECT_EQ(store - accesses.begin(), static_cast<std::ptrdiff_t>(kBusyReads + 1));
    // Stops here on a wrong count, which for a correct run is 600003 entries.
    ASSERT_EQ(accesses.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both huge vectors, as EXPECT_EQ
    // would try to do.
    EXPECT_TRUE(accesses == expected);
}

// Pairs a byte with the full 32-bit word that must reach THR for it.
struct StoredWord {
    std::uint8_t character;
    std::uint32_t word;
};

// GoogleTest finds this overload by argument type and uses it in failure messages. The character
// is widened to unsigned because a std::uint8_t would be streamed as a raw character, not a
// number.
void PrintTo(const StoredWord& c, std::ostream* os) {
    *os << std::hex << "character 0x" << unsigned{c.character} << ", word 0x" << c.word;
}

class ConsoleUartStore : public ConsoleUart, public ::testing::WithParamInterface<StoredWord> {};

TEST_P(ConsoleUartStore, PutcStoresTheCharacterSignExtended) {
    // The cast makes 0x80 into -128, which widens to 0xFFFFFF80, while 0x7F stays 0x0000007F.
    uart_putc(static_cast<std::int8_t>(GetParam().character));
    const std::vector<Access> expected = {lsr_load(kReady), thr_store(GetParam().word),
                                          lsr_load(kReady)};
    EXPECT_EQ(hw::recorder().accesses, expected);
}

// 0x7F and 0x80 sit on either side of the sign bit, where the upper 24 bits change from all zeros
// to all ones.
INSTANTIATE_TEST_SUITE_P(Characters, ConsoleUartStore,
                         ::testing::Values(StoredWord{0x00, 0x00000000}, StoredWord{0x0D, 0x0000000D},
                                           StoredWord{0x41, 0x00000041}, StoredWord{0x7F, 0x0000007F},
                                           StoredWord{0x80, 0xFFFFFF80}, StoredWord{0xE9, 0xFFFFFFE9},
                                           StoredWord{0xFF, 0xFFFFFFFF}));

TEST_F(ConsoleUart, WriteStoresHighBytesSignExtendedAndTheirCrWithZeroUpperBits) {
    console_write(0, "\xE9\n", 2);
    std::vector<std::uint32_t> stored;
    // Drops the LSR loads and keeps the stored words in order, because the line alone shows bytes
    // and not their upper bits.
    for (const Access& access : hw::recorder().accesses) {
        if (access.kind == Access::kWrite) {
            stored.push_back(access.value);
        }
    }
    EXPECT_EQ(stored, (std::vector<std::uint32_t>{0xFFFFFFE9, 0x0A, 0x0D}));
    EXPECT_EQ(console_test::line(), "\xE9\n\r");
}

// One console_write call and the exact bytes it must put on the line. The length is kept apart
// from the buffer so that it can be shorter, zero or negative.
struct WriteCase {
    const char* name;
    std::string buffer;  // the whole buffer; console_write gets `length` of it
    std::int32_t length;
    std::string line;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name << ", length " << c.length;
}

// Derives from ConsoleUart to get its reset before each case.
class ConsoleWrite : public ConsoleUart, public ::testing::WithParamInterface<WriteCase> {};

// The buffer ends at a guard page, so reading past it faults; the cases that
// send nothing get a buffer with no readable byte at all, so reading it faults.
TEST_P(ConsoleWrite, SendsTheBytesWithCrAfterEachLfAndTouchesOnlyThrAndLsr) {
    const WriteCase& c = GetParam();
    // Copies exactly the case's bytes, with no terminating NUL added, so the length passed below
    // is the only thing that bounds the reads.
    GuardedBuffer buffer(std::vector<std::uint8_t>(c.buffer.begin(), c.buffer.end()));
    console_write(0, reinterpret_cast<const char*>(buffer.data()), c.length);
    EXPECT_EQ(console_test::line(), c.line);
    EXPECT_TRUE(console_test::only_lsr_loads_and_thr_stores());
    // An empty line could also come from a call that polled LSR and stored nothing, so the log
    // itself is checked as well.
    if (c.line.empty()) {
        EXPECT_TRUE(hw::recorder().accesses.empty()) << "not even an LSR read";
    }
}

// A NUL is dropped only when it is the whole one-byte write; in longer writes it is sent. 0x8A
// equals LF in its low seven bits, so a comparison that ignored bit 7 would add a CR. INT32_MIN +
// 1 has a low bit set, so it catches a length check that overlooks the sign. The s suffix keeps
// NULs that a plain literal would lose on conversion to std::string.
INSTANTIATE_TEST_SUITE_P(
    Buffers, ConsoleWrite,
    ::testing::Values(WriteCase{"OneNulSendsNothing", "\0"s, 1, ""},
                      WriteCase{"OneByteX", "X", 1, "X"},
                      WriteCase{"OneLf", "\n", 1, "\n\r"},
                      WriteCase{"LeadingNulOfTwoIsSent", "\0X"s, 2, "\0X"s},
                      WriteCase{"TwoNulsAreSent", "\0\0"s, 2, "\0\0"s},
                      WriteCase{"InnerNulIsSent", "a\0b"s, 3, "a\0b"s},
                      WriteCase{"OnlyTheFirstLengthBytes", "abc", 2, "ab"},
                      WriteCase{"CrLfGivesCrLfCr", "\r\n", 2, "\r\n\r"},
                      WriteCase{"TwoLfs", "\n\n", 2, "\n\r\n\r"},
                      WriteCase{"CrAloneAddsNothing", "\r", 1, "\r"},
                      WriteCase{"Byte8AIsNotLf", "\x8A", 1, "\x8A"},
                      WriteCase{"LengthZero", "", 0, ""},
                      WriteCase{"LengthMinusOne", "", -1, ""},
                      WriteCase{"LengthWithOnlyBit31", "", INT32_MIN, ""},
                      WriteCase{"LengthWithBit31AndBit0", "", INT32_MIN + 1, ""}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// The CR added after an LF depends on nothing in the next call: the second write's own CR is
// neither merged with it nor dropped.
TEST_F(ConsoleUart, LfEndingOneWriteGetsItsCrAndCrStartingTheNextIsSentAsIs) {
    console_write(0, "\n", 1);
    console_write(0, "\r", 1);
    EXPECT_EQ(console_test::line(), "\n\r\r");
}

TEST_F(ConsoleUart, ContextHasNoEffectOnTheAccesses) {
    console_write(0, "a\nb", 3);
    // This has to be a copy: the loop resets the recorder, and a reference would end up comparing
    // the log with itself.
    const std::vector<Access> with_zero = hw::recorder().accesses;
    for (std::uint32_t context : {1u, 0x80000000u, 0xFFFFFFFFu}) {
        console_test::reset();
        console_write(context, "a\nb", 3);
        EXPECT_EQ(hw::recorder().accesses, with_zero) << "context " << context;
    }
}

}  // namespace
