// The simulator's checks on a run: the referee of stores, the stack's
// high-water mark and the profile by address range, on small hand-encoded
// programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/mips.h"
#include "sim/report.h"
#include "sim/testdata/programs.h"

namespace boardsim {
namespace {

using namespace mips;
using testdata::kLink;
using testdata::kLoad;

// Takes the config first, since nearly every check here is switched on by one. Tests that read RAM
// after the run, or write a kernel into it first, build their own Board because this one is gone
// on return.
Result run_at(const Program& p, const Config& config, std::uint32_t address = kLink) {
    Board board(config);
    board.load_raw(p.bytes(), address);
    return board.run();
}

// ---- The referee.

// An allowed range of 6 bytes at the start of a page, and one whole page.
constexpr std::uint32_t kAllowed = kLink + 0x3000;
constexpr std::uint32_t kAllowedPage = kLink + 0x5000;

Config refereed() {
    Config config;
    // Each entry is an address and a size. The 6-byte range ends in the middle of a word, so an
    // aligned word store at offset 4 begins inside it and ends outside.
    config.allowed_stores = {{kAllowed, 6}, {kAllowedPage, 0x1000}};
    return config;
}

// One store and whether it should be reported. address, size and value describe the store as made:
// the offset is added and the value is cut to the store's width.
struct StoreCase {
    const char* name;
    std::uint32_t base;  // in t0
    std::uint32_t insn;  // stores t1 = 0xCAFEF00D
    bool stray;
    std::uint32_t address, size, value;
};

class SimReferee : public ::testing::TestWithParam<StoreCase> {};

// A stray store is recorded, not prevented: the program runs on to its halt, and memory holds the
// new value in both kinds of case. The store is word 5, at kLink + 20, after two li and one addiu.
TEST_P(SimReferee, ReportsExactlyTheStoresOutsideTheAllowedRanges) {
    const StoreCase& c = GetParam();
    Program p;
    p.li(t0, c.base).li(t1, 0xCAFEF00D);
    p << addiu(t3, t3, 1) << c.insn << addiu(t3, t3, 1) << halt << nop;
    Board board(refereed());
    board.load_raw(p.bytes(), kLink);
    const Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::halt) << r.detail;
    EXPECT_EQ(r.regs.gpr[t3], 2u);  // the run went on
    ASSERT_TRUE(r.strays.has_value());
    // Allowed or not, the store is made.
    const auto bytes = board.read(c.address, c.size);
    std::uint32_t stored = 0;
    // The target is big-endian, so the byte at the lowest address goes in first and ends up on
    // top: CA FE F0 0D becomes 0xCAFEF00D.
    for (std::uint8_t b : bytes) stored = stored << 8 | b;
    EXPECT_EQ(stored, c.value);
    if (!c.stray) {
        EXPECT_EQ(r.strays->count, 0u);
        EXPECT_TRUE(r.strays->first.empty());
        return;
    }
    EXPECT_EQ(r.strays->count, 1u);
    ASSERT_EQ(r.strays->first.size(), 1u);
    const Event& e = r.strays->first[0];
    EXPECT_EQ(e.kind, EventKind::store);
    EXPECT_EQ(e.pc, kLink + 20);
    EXPECT_EQ(e.address, c.address);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.value, c.value);
}

// A store has to fit in a range completely. The word at offset 4 covers bytes 4 to 7 while the
// range ends after byte 5, so all of it is reported as one stray of 4 bytes. KSEG1 addresses are
// 0x20000000 above their KSEG0 aliases; they are matched to the same ranges but reported as the
// program used them.
INSTANTIATE_TEST_SUITE_P(
    Stores, SimReferee,
    ::testing::Values(
        StoreCase{"word_inside", kAllowed, sw(t1, 0, t0), false, kAllowed, 4, 0xCAFEF00D},
        StoreCase{"byte_at_the_last_allowed_byte", kAllowed, sb(t1, 5, t0), false, kAllowed + 5, 1, 0x0D},
        StoreCase{"word_across_the_end", kAllowed, sw(t1, 4, t0), true, kAllowed + 4, 4, 0xCAFEF00D},
        StoreCase{"half_just_past_the_end", kAllowed, sh(t1, 6, t0), true, kAllowed + 6, 2, 0xF00D},
        StoreCase{"word_just_before_the_start", kAllowed, sw(t1, -4, t0), true, kAllowed - 4, 4, 0xCAFEF00D},
        StoreCase{"kseg1_alias_inside", kAllowed + 0x20000000, sh(t1, 2, t0), false, kAllowed + 0x20000002, 2,
                  0xF00D},
        StoreCase{"kseg1_alias_outside", kAllowed + 0x20000000, sw(t1, 8, t0), true, kAllowed + 0x20000008, 4,
                  0xCAFEF00D},
        StoreCase{"whole_allowed_page", kAllowedPage, sw(t1, 0xFFC, t0), false, kAllowedPage + 0xFFC, 4,
                  0xCAFEF00D},
        StoreCase{"far_from_any_range", 0x80001000, sb(t1, 0, t0), true, 0x80001000, 1, 0x0D}),
    [](const auto& info) { return std::string(info.param.name); });

// The UART's registers are in neither allowed range, yet the three THR stores leave the stray
// count at 0.
TEST(SimReferee, UartStoresAreTheDevicesAndNotChecked) {
    const std::string text = "ok\n";
    Board board(refereed());
    board.load_raw(testdata::print_then_halt(kLink, text).bytes, kLink);
    const Result r = board.run();
    EXPECT_EQ(r.console, text);
    ASSERT_TRUE(r.strays.has_value());
    EXPECT_EQ(r.strays->count, 0u);
}

TEST(SimReferee, KeepsTheFirstStraysAndCountsThemAll) {
    Program p;
    p.li(t0, 0x80002000).li(t1, 10);
    // The bne at word 6 goes back to 7 - 3 = 4, the sw, until t1 reaches 0. Its delay slot moves
    // t0 on by 4 in every round, so the stores write 10, 9, 8 and so on down to 1 at rising
    // addresses.
    p << sw(t1, 0, t0) << addiu(t1, t1, -1) << bne(t1, zero, -3) << addiu(t0, t0, 4) << halt << nop;
    Config config = refereed();
    // Caps the list of events but not the count: ten strays are counted and the first three kept.
    config.stray_limit = 3;
    const Result r = run_at(p, config);
    ASSERT_TRUE(r.strays.has_value());
    EXPECT_EQ(r.strays->count, 10u);
    ASSERT_EQ(r.strays->first.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.strays->first[i].address, 0x80002000 + 4 * i);
        EXPECT_EQ(r.strays->first[i].value, 10 - i);
        EXPECT_EQ(r.strays->first[i].pc, kLink + 16);
    }
}

// The first two stores have the same address and value, so nothing but the pc tells them apart.
// The trace and the stray list must both give them words 4 and 5, and the third store word 6.
TEST(SimReferee, AStoreBothWatchedAndStrayGetsTheSamePcInBoth) {
    Program p;
    p.li(t0, 0x80002000).li(t1, 7);
    p << sw(t1, 0, t0) << sw(t1, 0, t0) << sw(t1, 4, t0) << halt << nop;
    Config config = refereed();
    config.watch_stores = {{0x80002000, 8}};
    const Result r = run_at(p, config);
    ASSERT_TRUE(r.strays.has_value());
    ASSERT_EQ(r.strays->count, 3u);
    ASSERT_EQ(r.trace.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.strays->first[i].pc, kLink + 16 + 4 * i);
        EXPECT_EQ(r.trace[i].pc, kLink + 16 + 4 * i);
    }
}

TEST(SimReferee, StoresAfterTheKernelsEntryAreNotTheLoaders) {
    // The loader writes a kernel that stores outside the allowed ranges
    // and then halts.
    Program kernel;
    kernel.li(t0, 0x80002000);
    kernel << sw(t0, 0, t0) << halt << nop;
    Program loader;
    loader.li(t0, kLoad);
    // Copies the kernel one word at a time, with li to load the instruction as data and sw to
    // store it at kLoad + 4 * i.
    for (std::uint32_t i = 0; i < kernel.words().size(); ++i) loader.li(t1, kernel.words()[i]) << sw(t1, 4 * i, t0);
    loader << jr(t0) << nop;
    Config config = refereed();
    // Allows the loader's writes of the kernel itself, so that a stray could come from nowhere but
    // the kernel's own store. This must be done before the Board is built from config.
    config.allowed_stores.push_back({kLoad, kernel.size()});
    config.run_kernel = true;
    Board board(config);
    board.load_raw(loader.bytes(), kLink);
    const Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::halt) << r.detail;
    // The kernel's li takes two words and its sw one, which puts the halt at word 3.
    EXPECT_EQ(r.pc, kLoad + 12);
    ASSERT_TRUE(r.kernel_entry.has_value());
    EXPECT_EQ(r.strays->count, 0u);
    EXPECT_EQ(board.read32(0x80002000), 0x80002000u);  // the kernel's store was made
}

// With no ranges set, strays has no value at all, which keeps a run that was not checked apart
// from one that was checked and had none.
TEST(SimReferee, WithoutAllowedRangesThereIsNoReferee) {
    Program p;
    p.li(t0, 0x80002000);
    p << sw(t0, 0, t0) << halt << nop;
    EXPECT_FALSE(run_at(p, Config{}).strays.has_value());
}

// ---- The stack's high-water mark.

constexpr std::uint32_t kStackBottom = kLink + 0x4000;
// The stack covers the addresses from the bottom up to, but not including, kStackTop. sp starts at
// the top, so a first store at -4 uses the highest word.
constexpr std::uint32_t kStackSize = 256;
constexpr std::uint32_t kStackTop = kStackBottom + kStackSize;

// high_water is the distance in bytes from the top of the stack down to the lowest word changed,
// and 0 when none was.
struct StackCase {
    const char* name;
    Program uses;  // with sp at the stack's top
    std::uint32_t high_water;
};

class SimStack : public ::testing::TestWithParam<StackCase> {};

// Runs the case's instructions with sp at the top and t0 holding a nonzero pattern, so that a
// store of t0 changes the zero word it hits.
TEST_P(SimStack, HighWaterMarkIsTheDeepestWordChanged) {
    Program p;
    p.li(sp, kStackTop).li(t0, 0x12345678);
    for (std::uint32_t w : GetParam().uses.words()) p << w;
    p << halt << nop;
    Config config;
    config.stack = Range{kStackBottom, kStackSize};
    const Result r = run_at(p, config);
    ASSERT_EQ(r.reason, StopReason::halt) << r.detail;
    ASSERT_TRUE(r.stack.has_value());
    EXPECT_EQ(r.stack->range.address, kStackBottom);
    EXPECT_EQ(r.stack->range.size, kStackSize);
    EXPECT_EQ(r.stack->high_water, GetParam().high_water);
}

// Moving sp does not count, nor does a load, however deep. In frame_of_24 sp is at -24, so offset
// 20 is the word at -4 and offset 0 the one at -24, which gives 24. A byte stored at -9 lies in
// the word that starts at -12 and gives 12.
INSTANTIATE_TEST_SUITE_P(
    Uses, SimStack,
    ::testing::Values(
        StackCase{"untouched", Program() << addiu(sp, sp, -64), 0},
        StackCase{"one_word", Program() << addiu(sp, sp, -8) << sw(t0, 4, sp), 4},
        StackCase{"frame_of_24", Program() << addiu(sp, sp, -24) << sw(t0, 20, sp) << sw(t0, 0, sp), 24},
        StackCase{"byte_marks_its_word", Program() << sb(t0, -9, sp), 12},
        StackCase{"reads_do_not_count", Program() << lw(t1, -128, sp) << sw(t0, -16, sp), 16},
        StackCase{"whole_stack", Program() << sw(t0, -static_cast<int>(kStackSize), sp), kStackSize}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimStack, IsMeasuredAtTheKernelsEntryWhenTheKernelRuns) {
    // The loader goes 8 bytes deep, the kernel (already in RAM) 64.
    Program loader;
    loader.li(sp, kStackTop).li(t9, kLoad);
    // t9 serves both as the value stored and as the jump target. The kernel stores it again at
    // -64, where the last check looks for it.
    loader << sw(t9, -8, sp) << jr(t9) << nop;
    Program kernel;
    kernel << sw(t9, -64, sp) << halt << nop;
    Config config;
    config.stack = Range{kStackBottom, kStackSize};
    config.run_kernel = true;
    Board board(config);
    board.load_raw(loader.bytes(), kLink);
    board.write(kLoad, kernel.bytes());
    const Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::halt) << r.detail;
    ASSERT_TRUE(r.kernel_entry.has_value());
    // The mark is taken when the kernel is entered, so what the kernel does to the same stack
    // later does not raise it from 8 to 64.
    EXPECT_EQ(r.stack->high_water, 8u);
    EXPECT_EQ(board.read32(kStackTop - 64), kLoad);  // the kernel did go deeper
}

TEST(SimStack, ReportsGiveTheMarkAndTheStacksSize) {
    Program p;
    p.li(sp, kStackTop);
    p << sw(sp, -24, sp) << halt << nop;
    Config config;
    config.stack = Range{kStackBottom, kStackSize};
    const Result r = run_at(p, config);
    EXPECT_NE(text_report(r, false).find("stack high-water mark: 24 of 256 bytes\n"), std::string::npos)
        << text_report(r, false);
    // The JSON gives the bounds as hex strings and the sizes as numbers. The top is the exclusive
    // end, 0x81804000 + 0x100.
    EXPECT_NE(json_report(r, false).find("\"stack\": {\"bottom\": \"0x81804000\", \"top\": \"0x81804100\", "
                                         "\"size\": 256, \"high_water\": 24}"),
              std::string::npos)
        << json_report(r, false);
}

// ---- The profile.

// Two loops, each in its own range, after 3 instructions of set-up: A runs
// 5 rounds of 3 instructions, B tests t1 from 7 down to 0, 8 rounds of 2.
Program two_loops() {
    Program p;
    p << addiu(t0, zero, 5) << addiu(t1, zero, 7) << nop;  // 0: set-up
    p << addiu(t0, t0, -1) << bne(t0, zero, -2) << nop;    // 3: A, from kLink + 12
    // This bne targets itself but is not a halt: it is conditional, and its delay slot changes the
    // register it tests. The delay slot also runs on the last, untaken round, so t1 ends at -1
    // after 8 rounds.
    p << bne(t1, zero, -1) << addiu(t1, t1, -1);           // 6: B, from kLink + 24
    p << halt << nop;                                      // 8
    return p;
}

// Each range has a name, a start and an exclusive end, and counts holds the expected totals in the
// same order. An empty stop_at lets the program run to its halt.
struct ProfileCase {
    const char* name;
    std::vector<ProfileRange> ranges;
    std::optional<std::uint32_t> stop_at;
    std::vector<std::uint64_t> counts;
};

class SimProfile : public ::testing::TestWithParam<ProfileCase> {};

// The profile must come back with one entry per configured range, in the order given, names
// included.
TEST_P(SimProfile, CountsTheInstructionsRunInEachRange) {
    const ProfileCase& c = GetParam();
    Config config;
    config.profile = c.ranges;
    config.stop_at = c.stop_at;
    const Result r = run_at(two_loops(), config);
    ASSERT_EQ(r.profile.size(), c.ranges.size());
    std::vector<std::uint64_t> counts;
    for (const ProfileCount& p : r.profile) counts.push_back(p.instructions);
    EXPECT_EQ(counts, c.counts);
    for (std::size_t i = 0; i < c.ranges.size(); ++i) EXPECT_EQ(r.profile[i].range.name, c.ranges[i].name);
    // No kernel is entered here, so every instruction counted belongs to the loader.
    EXPECT_EQ(r.counts.loader_instructions, r.counts.instructions);
}

// Ranges may overlap, and an instruction then counts in each: "all" gets 3 + 15 + 16 = 34, the
// halt left out, while A still gets its 15. A word belongs to a range when its first byte does, so
// the bounds 13 to 21 take in the words at 16 and 20, and 2 words times 5 rounds is 10.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SimProfile,
    ::testing::Values(
        ProfileCase{"two_loops", {{"A", kLink + 12, kLink + 24}, {"B", kLink + 24, kLink + 32}}, {}, {15, 16}},
        ProfileCase{"overlapping_range_counts_both",
                    {{"all", kLink, kLink + 40}, {"A", kLink + 12, kLink + 24}}, {}, {3 + 15 + 16, 15}},
        // The set-up's block runs on into A's first round: split by address.
        ProfileCase{"boundary_inside_a_block", {{"set-up", kLink, kLink + 12}, {"A", kLink + 12, kLink + 24}}, {},
                    {3, 15}},
        ProfileCase{"unaligned_bounds_hold_the_words_that_start_inside",
                    {{"A", kLink + 13, kLink + 21}}, {}, {10}},
        ProfileCase{"nothing_ran_there", {{"elsewhere", kLoad, kLoad + 0x100}}, {}, {0}},
        // Stopped at B's first instruction: A's rounds ran, B did not.
        ProfileCase{"stop_takes_back_what_did_not_run",
                    {{"A", kLink + 12, kLink + 24}, {"B", kLink + 24, kLink + 32}}, kLink + 24, {15, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The range covers all five words, but the break at the fourth does not complete, so neither it
// nor the nop after it is counted.
TEST(SimProfile, CountsUpToAFaultingInstruction) {
    Program p;
    p << nop << nop << nop << break_ << nop;
    Config config;
    config.profile = {{"code", kLink, kLink + 20}};
    const Result r = run_at(p, config);
    ASSERT_EQ(r.reason, StopReason::exception);
    EXPECT_EQ(r.profile[0].instructions, 3u);
    EXPECT_EQ(r.counts.loader_instructions, 3u);
}

TEST(SimProfile, CountsOnlyTheLoadersInstructions) {
    // The loader (2 instructions and the jump's 2) enters a kernel that runs
    // 4 instructions of a loop, then halts; a range over both counts the
    // loader's alone.
    Program loader;
    loader.li(t9, kLoad);
    loader << jr(t9) << nop;
    Program kernel;
    kernel << addiu(t0, zero, 2) << addiu(t0, t0, -1) << bne(t0, zero, -2) << nop << halt << nop;
    Config config;
    config.run_kernel = true;
    // Wide enough to hold both kLoad and kLink, so the address range alone could not keep the
    // kernel's instructions out of the profile.
    config.profile = {{"everything", 0x80000000, 0x82000000}};
    Board board(config);
    board.load_raw(loader.bytes(), kLink);
    board.write(kLoad, kernel.bytes());
    const Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::halt) << r.detail;
    EXPECT_EQ(r.counts.loader_instructions, 4u);
    // The kernel adds 1 instruction to set t0 to 2 and then two rounds of addiu, bne and delay
    // slot, 7 in all, for a total of 11. Its halt is not counted.
    EXPECT_EQ(r.counts.instructions, 4u + 1 + 2 * 3);
    EXPECT_EQ(r.profile[0].instructions, 4u);
}

}  // namespace
}  // namespace boardsim
