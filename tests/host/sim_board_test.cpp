// The board simulator running small hand-encoded programs: what it records
// and where it stops.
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
using testdata::kUart;

// Loads p's bytes raw at the given address and runs a fresh Board, so nothing carries over from
// one call to the next. The board is gone when this returns; a test that needs to write RAM before
// the run has to build its own Board.
Result run_at(const Program& p, std::uint32_t address = kLink, Config config = {}) {
    Board board(config);
    board.load_raw(p.bytes(), address);
    return board.run();
}

// Renders each event with format_event, so one comparison covers the order of the events as well
// as their pc, kind, size, address and value, and a mismatch prints readable lines.
std::vector<std::string> lines(const std::vector<Event>& trace) {
    std::vector<std::string> out;
    for (const Event& e : trace) out.push_back(format_event(e));
    return out;
}

TEST(SimUart, ConsoleHoldsEveryThrByteInOrder) {
    // Eight bytes: line endings, control characters and two values of 0x80 or more, which would
    // show any newline translation or sign extension on the way to the console.
    const std::string text = "A\nB\r\x01\x7f\x80\xff";
    Board board;
    const auto program = testdata::print_then_halt(kLink, text);
    board.load_raw(program.bytes, kLink);
    const Result r = board.run();
    EXPECT_EQ(r.reason, StopReason::halt);
    EXPECT_EQ(r.pc, program.halt);
    EXPECT_EQ(r.console, text);
    EXPECT_EQ(r.counts.thr_writes, text.size());
    // The program waits on LSR once before and once after each THR store. With no busy reads
    // configured the first read of a wait ends it, so 8 bytes take 16 reads.
    EXPECT_EQ(r.counts.lsr_reads, 2 * text.size());
    EXPECT_EQ(r.counts.thr_overruns, 0u);
}

TEST(SimUart, EachAccessIsTracedWithTheInstructionThatMadeIt) {
    const auto program = testdata::print_then_halt(kLink, "AB");
    Board board;
    board.load_raw(program.bytes, kLink);
    const Result r = board.run();
    char wait_before[64], store_a[64], store_b[64], wait_after[64];
    // b8020014 is kUart + 0x14, the LSR, and 0x60 is the ready value with THRE (0x20) set. The two
    // waits are separate loads and so have different pcs.
    std::snprintf(wait_before, sizeof wait_before, "%08x uart_read 4 @b8020014 00000060", program.wait_before);
    std::snprintf(wait_after, sizeof wait_after, "%08x uart_read 4 @b8020014 00000060", program.wait_after);
    // Both characters leave through the same store instruction, so store_a and store_b share a pc
    // and differ in the value alone: 0x41 for A, 0x42 for B.
    std::snprintf(store_a, sizeof store_a, "%08x uart_write 4 @b8020000 00000041", program.store);
    std::snprintf(store_b, sizeof store_b, "%08x uart_write 4 @b8020000 00000042", program.store);
    EXPECT_EQ(lines(r.trace),
              (std::vector<std::string>{wait_before, store_a, wait_after, wait_before, store_b, wait_after}));
}

class SimBusyUart : public ::testing::TestWithParam<std::uint32_t> {};

// Makes the UART busy for a set number of LSR reads and checks that the program still prints the
// same text with no overrun, at the cost of more reads.
TEST_P(SimBusyUart, BusyReadsBeforeEachReadyOneLeaveTheLineUnchanged) {
    const std::uint32_t busy = GetParam();
    const std::string text = "boot\n";
    Config config;
    config.uart_busy_reads = busy;
    Board board(config);
    board.load_raw(testdata::print_then_halt(kLink, text).bytes, kLink);
    const Result r = board.run();
    EXPECT_EQ(r.console, text);
    // Five characters make ten waits, and each wait takes busy reads plus the ready one: 10 reads
    // at busy 0, 80 at busy 7 and 10010 at busy 1000.
    EXPECT_EQ(r.counts.lsr_reads, 2 * text.size() * (busy + 1));
    EXPECT_EQ(r.counts.thr_overruns, 0u);
    // Each wait sees `busy` reads with THRE clear and every other bit set,
    // then one with THRE set.
    std::vector<std::uint32_t> first_wait;
    for (const Event& e : r.trace) {
        // The first THR store ends the first wait, so the leading run of uart_read events is
        // exactly that wait.
        if (e.kind != EventKind::uart_read) break;
        first_wait.push_back(e.value);
    }
    // 0xFFFFFFDF is all ones except bit 5, THRE, so a poll that looked at any other bit would take
    // a busy read for a ready one. The parentheses matter: braces would build a list of two
    // elements instead of busy copies.
    std::vector<std::uint32_t> expected(busy, 0xFFFFFFDF);
    expected.push_back(0x60);
    EXPECT_EQ(first_wait, expected);
}

// The value 0 covers a transmitter that is ready at once; there the expected first wait is the
// single 0x60 read.
INSTANTIATE_TEST_SUITE_P(Reads, SimBusyUart, ::testing::Values(0u, 1u, 7u, 1000u));

// The second store follows the first with no LSR read between them. It counts as an overrun but
// its byte still reaches the console, hence "xx". The first store has no LSR read before it either
// and is not counted, so the total is 1.
TEST(SimUart, StoreBeforeThreIsSeenAgainCountsAnOverrun) {
    Program p;
    p.li(a1, kUart).li(t0, 'x');
    p << sw(t0, 0, a1) << sw(t0, 0, a1) << halt << nop;
    const Result r = run_at(p);
    EXPECT_EQ(r.console, "xx");
    EXPECT_EQ(r.counts.thr_overruns, 1u);
}

// The numbers beside the code are word indexes: word n sits at kLink + 4n, so the Compare write at
// word 3 is traced at 8180000c. li fills two words whatever its value, and neither of them is
// traced.
TEST(SimTrace, CacheSyncCp0WritesAndEhbAppearInProgramOrder) {
    Program p;
    p << mtc0(zero, cp0_watchlo);                        // 0
    p.li(t0, 0x12345678);                                // 1, 2
    p << mtc0(t0, cp0_compare) << ehb;                   // 3, 4
    p.li(t2, kLink + 0x1010);                            // 5, 6
    p << cache(kHitWritebackInvD, 0, t2)                 // 7
      << cache(kHitInvalidateI, 0x20, t2)                // 8
      << cache(kHitWritebackInvD, -16, t2)               // 9
      << cache(0x01, 0, t2)                              // 10: an operation the loader never issues
      << sync() << mtc0(zero, cp0_watchlo, 1)            // 11, 12
      << halt << nop;
    const Result r = run_at(p);
    EXPECT_EQ(r.reason, StopReason::halt);
    // Cache lines give the effective address, base plus offset, without rounding to a cache line:
    // t2 is 81801010, so offset 0x20 gives 81801030 and -16 gives 81801000. The operation at word
    // 10 (81800028) leaves no line here.
    EXPECT_EQ(lines(r.trace), (std::vector<std::string>{
                                  "81800000 mtc0 $18,0 00000000",
                                  "8180000c mtc0 $11,0 12345678",
                                  "81800010 ehb",
                                  "8180001c cache 0x15 81801010",
                                  "81800020 cache 0x10 81801030",
                                  "81800024 cache 0x15 81801000",
                                  "8180002c sync 0",
                                  "81800030 mtc0 $18,1 00000000",
                              }));
    // Operation 0x01 is left out of this count as well as out of the trace, so four cache
    // instructions ran but three are counted.
    EXPECT_EQ(r.counts.cache_ops, 3u);
    EXPECT_EQ(r.counts.syncs, 1u);
    EXPECT_EQ(r.counts.cp0_writes, 3u);
    EXPECT_EQ(r.counts.ehbs, 1u);
}

TEST(SimTrace, CacheLoopIsTracedLineByLine) {
    // The start-up's loop shape: both operations per 32-byte line, ascending.
    Program p;
    p.li(t2, kLink + 0x4000).li(t4, kLink + 0x4080);
    // Branch offsets count words from the delay slot. The beq at word 4 with offset 5 goes to 5 +
    // 5 = 10, and the b at word 8 with offset -5 goes to 9 - 5 = 4. The addiu in the delay slot of
    // b advances t2 before the next test.
    p << beq(t2, t4, 5) << nop                           // 4: done: to 10
      << cache(kHitWritebackInvD, 0, t2) << cache(kHitInvalidateI, 0, t2)
      << b(-5) << addiu(t2, t2, 32)                      // 8: back to 4
      << sync() << halt << nop;                          // 10
    const Result r = run_at(p);
    std::vector<std::string> expected;
    // The range is 0x80 bytes, or 4 lines of 32, which makes 8 cache events. Both operations on a
    // line come before the next line, with pcs from words 6 and 7.
    for (std::uint32_t line = kLink + 0x4000; line < kLink + 0x4080; line += 32) {
        char d[40], i[40];
        std::snprintf(d, sizeof d, "81800018 cache 0x15 %08x", line);
        std::snprintf(i, sizeof i, "8180001c cache 0x10 %08x", line);
        expected.push_back(d);
        expected.push_back(i);
    }
    expected.push_back("81800028 sync 0");
    EXPECT_EQ(lines(r.trace), expected);
}

// A halt is a branch to its own address, with a nop in its delay slot. The pc reported is that of
// the branch, here word 1, and the registers hold what the code before it left.
TEST(SimHalt, BranchToItselfStopsTheRunAtItsAddress) {
    Program p;
    p << addiu(t0, zero, 7) << halt << nop;
    const Result r = run_at(p);
    EXPECT_EQ(r.reason, StopReason::halt);
    EXPECT_EQ(r.pc, kLink + 4);
    EXPECT_EQ(r.regs.gpr[t0], 7u);
}

TEST(SimHalt, NothingMoreIsPrintedHoweverLongTheHaltSpins) {
    Config config;
    // Lets the halt loop spin 10000 times before the run ends. The console must still hold the
    // text just once, which shows that the spin does not run back into the printing code.
    config.halt_spins = 10000;
    Board board(config);
    board.load_raw(testdata::print_then_halt(kLink, "fail\n").bytes, kLink);
    const Result r = board.run();
    EXPECT_EQ(r.reason, StopReason::halt);
    EXPECT_EQ(r.console, "fail\n");
    EXPECT_GE(r.counts.blocks, 10000u);  // the spins ran as blocks of their own
}

// The halt is at offset 24. A window of 24 bytes covers offsets 0 to 23 and so just misses it,
// while the 64 KiB window includes it.
TEST(SimHalt, OnlyHaltsInsideTheCodeWindowAreSeen) {
    Program p;
    p << nop << nop << nop << nop << nop << nop << halt << nop;  // the halt at offset 24
    for (const auto& [window, reason] :
         {std::pair{64u << 10, StopReason::halt}, std::pair{24u, StopReason::instruction_bound}}) {
        Config config;
        config.code_window = window;
        // With the halt outside the window nothing else would end the run, so this bound is what
        // stops the spinning.
        config.max_instructions = 10000;
        EXPECT_EQ(run_at(p, kLink, config).reason, reason) << "window " << window;
    }
}

// stop_at is checked before the instruction at that address runs: the addiu at offset 8 has not
// happened, so t2 still has its starting zero while t1 is already 2.
TEST(SimStop, StopAddressStopsBeforeThatInstruction) {
    Program p;
    p << addiu(t0, zero, 1) << addiu(t1, zero, 2) << addiu(t2, zero, 3) << halt << nop;
    Config config;
    config.stop_at = kLink + 8;
    const Result r = run_at(p, kLink, config);
    EXPECT_EQ(r.reason, StopReason::stop_address);
    EXPECT_EQ(r.pc, kLink + 8);
    EXPECT_EQ(r.regs.gpr[t1], 2u);
    EXPECT_EQ(r.regs.gpr[t2], 0u);
}

// The bound works on whole blocks. After 333 rounds of 3 instructions the count is 999, and one
// more block would make 1002, over the limit of 1000. The run therefore ends with pc at the start
// of the block it did not run.
TEST(SimStop, InstructionBoundStopsBeforeTheBlockThatWouldPassIt) {
    Program p;
    p << addiu(t0, t0, 1) << b(-2) << nop;  // a loop that never halts, one block of 3
    Config config;
    config.max_instructions = 1000;
    const Result r = run_at(p, kLink, config);
    EXPECT_EQ(r.reason, StopReason::instruction_bound);
    EXPECT_EQ(r.counts.instructions, 999u);
    EXPECT_EQ(r.regs.gpr[t0], 333u);
    EXPECT_EQ(r.pc, kLink);
}

// A program and the number of instructions it should be charged with, worked out by hand.
struct CountCase {
    const char* name;
    Program program;
    std::uint64_t instructions;
};

class SimCount : public ::testing::TestWithParam<CountCase> {};

// The instruction that ends the run is not counted, be it a halt or a faulting break, while the
// delay slot of a jump that is taken is.
TEST_P(SimCount, CountsTheImagesInstructionsUpToTheStop) {
    EXPECT_EQ(run_at(GetParam().program).counts.instructions, GetParam().instructions);
}

// In the loop t0 goes from 4 down to 0, so its three instructions (addiu, bne and the delay slot)
// run four times after the one that sets t0: 1 + 4 * 3 = 13. For the kernel entry the nop, the j
// and its delay slot make 3, and nothing at kLoad is counted.
INSTANTIATE_TEST_SUITE_P(
    Stops, SimCount,
    ::testing::Values(
        CountCase{"halt_after_three", Program() << nop << nop << nop << halt << nop, 3},
        CountCase{"loop_of_four_rounds",
                  Program() << addiu(t0, zero, 4) << addiu(t0, t0, -1) << bne(t0, zero, -2) << nop << halt << nop,
                  1 + 4 * 3},
        CountCase{"fault_after_two", Program() << nop << nop << break_ << nop, 2},
        CountCase{"kernel_entry", Program() << nop << j(kLoad) << nop, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The image is what load_raw places and starts. The second program is optional: when it is empty,
// other_at is not used and nothing more is written to RAM.
struct EntryCase {
    const char* name;
    std::uint32_t image_at;
    Program image;
    std::uint32_t other_at;  // more code, put in RAM beside the image
    Program other;
    StopReason reason;
    std::uint32_t pc;
};

class SimKernelEntry : public ::testing::TestWithParam<EntryCase> {};

// Reaching kLoad counts as the kernel's entry once code has run at the link address. An image that
// starts at kLoad must therefore not be taken for the kernel at its first instruction.
TEST_P(SimKernelEntry, IsTheFirstArrivalAfterCodeRanAtTheLinkAddress) {
    const EntryCase& c = GetParam();
    Config config;
    config.args = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    Board board(config);
    board.load_raw(c.image.bytes(), c.image_at);
    if (c.other.size()) board.write(c.other_at, c.other.bytes());
    const Result r = board.run();
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.pc, c.pc);
    // These cases leave run_kernel off, so an entry ends the run and the snapshot exists exactly
    // when that is the stop reason. With run_kernel on, a run can have the snapshot and still end
    // in a halt.
    EXPECT_EQ(r.kernel_entry.has_value(), c.reason == StopReason::kernel_entry);
    if (r.kernel_entry) {
        // The four configured arguments start out in a0 to a3. The small programs leave those
        // registers alone, so the same values must show in the snapshot taken at the entry.
        EXPECT_EQ(r.kernel_entry->gpr[a0], 0x11111111u);
        EXPECT_EQ(r.kernel_entry->gpr[a3], 0x44444444u);
        EXPECT_EQ(r.kernel_entry->pc, kLoad);
    }
}

// J replaces just the low 28 bits of the address, so the target must lie in the same 256 MB region
// as the jump's delay slot. The nop fills that slot.
Program jump_to(std::uint32_t target) { return Program() << j(target) << nop; }

Program count_to_three_at_load_address() {
    Program p;  // back to its own start twice, never at the link address
    // t0 counts the passes. On passes 1 and 2 slti sets t1 and the j goes back to kLoad; on pass 3
    // t1 is 0 and the beq at word 2 skips to word 3 + 3 = 6, the halt at kLoad + 24.
    p << addiu(t0, t0, 1) << slti(t1, t0, 3) << beq(t1, zero, 3) << nop << j(kLoad) << nop << halt << nop;
    return p;
}

Program kernel_halt() { return Program() << halt << nop; }

// The first case visits kLoad twice, and the return from the link address is the entry. The second
// comes back to kLoad twice without touching the link address, so it runs on to its halt. The
// third starts at the link address, so its first arrival at kLoad is the entry.
INSTANTIATE_TEST_SUITE_P(
    Paths, SimKernelEntry,
    ::testing::Values(
        EntryCase{"entered_at_load_address_then_link_then_back", kLoad, jump_to(kLink), kLink, jump_to(kLoad),
                  StopReason::kernel_entry, kLoad},
        EntryCase{"back_at_load_address_without_the_link_address", kLoad, count_to_three_at_load_address(), 0, {},
                  StopReason::halt, kLoad + 24},
        EntryCase{"entered_at_link_address", kLink, jump_to(kLoad), kLoad, kernel_halt(), StopReason::kernel_entry,
                  kLoad}),
    [](const auto& info) { return std::string(info.param.name); });

// The run stops at the entry before the kernel's code executes, so the final registers are the
// ones the kernel would be handed. t9 holds the jump target and sp a value that nothing after it
// changes.
TEST(SimKernelEntry, HandOffRegistersAreThoseAtTheKernelsFirstInstruction) {
    Program p;
    p.li(t9, kLoad).li(sp, 0x81CCE890);
    p << jr(t9) << nop;
    Board board;
    board.load_raw(p.bytes(), kLink);
    board.write(kLoad, kernel_halt().bytes());
    const Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::kernel_entry);
    EXPECT_EQ(r.regs.gpr[t9], kLoad);
    EXPECT_EQ(r.regs.gpr[sp], 0x81CCE890u);
}

TEST(SimKernelEntry, RunKernelGoesOnIntoCodeWrittenAtRunTimeUntilItHalts) {
    // Like the loader, this writes the kernel before jumping to it: a halt
    // at kLoad + 8 behind two zero words (NOPs) already in RAM.
    Program p;
    // t1 holds the encoded halt instruction as data, and the sw below puts it in RAM at kLoad + 8.
    p.li(t0, kLoad).li(t1, halt);
    p << sw(t1, 8, t0) << jr(t0) << nop;
    Config config;
    // The entry is still recorded in kernel_entry, but it no longer ends the run: reason and pc
    // now describe where the kernel itself stopped.
    config.run_kernel = true;
    config.max_instructions = 100000;  // if the kernel's halt went unseen
    const Result r = run_at(p, kLink, config);
    EXPECT_EQ(r.reason, StopReason::halt);
    EXPECT_EQ(r.pc, kLoad + 8);
    ASSERT_TRUE(r.kernel_entry.has_value());
    EXPECT_EQ(r.kernel_entry->pc, kLoad);
}

struct ExceptionCase {
    const char* name;
    std::uint32_t insn;
    std::uint32_t number;
    const char* exception;
};

class SimException : public ::testing::TestWithParam<ExceptionCase> {};

// The two li take words 0 to 3 and the two addiu words 4 and 5, so the tested instruction is word
// 6, at kLink + 24. t3 must end at 2: both increments before the fault took effect and the one
// after it did not.
TEST_P(SimException, StopsAtTheFaultingInstructionWithItsNumber) {
    const ExceptionCase& c = GetParam();
    Program p;
    // t0 is an aligned address in RAM, so an offset of 1 or 2 makes the access unaligned and
    // nothing else. t1 is the largest signed word, so adding it to itself overflows.
    p.li(t0, kLink).li(t1, 0x7FFFFFFF);
    p << addiu(t3, t3, 1) << addiu(t3, t3, 1) << c.insn << addiu(t3, t3, 1) << halt << nop;
    const Result r = run_at(p);
    EXPECT_EQ(r.reason, StopReason::exception);
    ASSERT_TRUE(r.fault.has_value());
    EXPECT_EQ(r.fault->kind, Fault::Kind::exception);
    EXPECT_EQ(r.fault->exception, c.number);
    EXPECT_STREQ(exception_name(r.fault->exception), c.exception);
    EXPECT_EQ(r.pc, kLink + 24);
    EXPECT_EQ(r.fault->pc, kLink + 24);
    EXPECT_EQ(r.regs.gpr[t3], 2u);
}

// The numbers are the simulator's own and not the ExcCode values of the Cause register, where a
// breakpoint is 9 and not 18.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SimException,
    ::testing::Values(ExceptionCase{"break", break_, 18, "Bp"}, ExceptionCase{"syscall", syscall, 17, "Sys"},
                      ExceptionCase{"reserved_instruction", 0xFC000000, 20, "RI"},
                      ExceptionCase{"unaligned_load", lw(t2, 2, t0), 12, "AdEL"},
                      ExceptionCase{"unaligned_store", sw(t2, 1, t0), 13, "AdES"},
                      ExceptionCase{"signed_overflow", add(t2, t1, t1), 21, "Ov"}),
    [](const auto& info) { return std::string(info.param.name); });

// One access that must end the run, with the fault expected from it. The address is the effective
// one, so it includes the instruction's offset from base.
struct AccessCase {
    const char* name;
    std::uint32_t base;
    std::uint32_t insn;  // with base in t0
    StopReason reason;
    Fault::Kind kind;
    std::uint32_t address;
    std::uint32_t size;
    const char* detail;
};

class SimBadAccess : public ::testing::TestWithParam<AccessCase> {};

// The access is word 5, at kLink + 20, after two li and one addiu. t1 holds 0x5A, the value that
// the details of the failing stores quote.
TEST_P(SimBadAccess, StopsAndReportsAddressSizeAndPc) {
    const AccessCase& c = GetParam();
    Program p;
    p.li(t0, c.base).li(t1, 0x5A);
    p << addiu(t3, t3, 1) << c.insn << addiu(t3, t3, 1) << nop << halt << nop;
    const Result r = run_at(p);
    EXPECT_EQ(r.reason, c.reason);
    ASSERT_TRUE(r.fault.has_value());
    EXPECT_EQ(r.fault->kind, c.kind);
    EXPECT_EQ(r.fault->address, c.address);
    EXPECT_EQ(r.fault->size, c.size);
    // A load or store faults at its own pc. A jump to a bad address succeeds, and the fetch after
    // it is what fails, so there the pc is the target.
    const std::uint32_t pc = c.kind == Fault::Kind::fetch ? c.address : kLink + 20;
    EXPECT_EQ(r.fault->pc, pc);
    EXPECT_EQ(r.pc, pc);
    EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    EXPECT_EQ(r.console, "");
}

// The unmapped addresses are tried through KSEG0 and KSEG1. On the UART, an access the model does
// not cover stops the run as unmodeled_device: a load from RBR, stores to LCR and LSR, a byte
// store into THR's word, and an offset with no register.
INSTANTIATE_TEST_SUITE_P(
    Accesses, SimBadAccess,
    ::testing::Values(
        AccessCase{"load_beyond_ram", 0x84000000, lw(t2, 0, t0), StopReason::unmapped_access, Fault::Kind::read,
                   0x84000000, 4, "load from unmapped address 0x84000000 at pc 0x81800014"},
        AccessCase{"byte_store_beyond_ram", 0xA4000000, sb(t1, 3, t0), StopReason::unmapped_access,
                   Fault::Kind::write, 0xA4000003, 1, "8-bit store of 0x0000005a to unmapped address 0xa4000003"},
        AccessCase{"store_to_boot_rom", 0xBFC00000, sw(t1, 0, t0), StopReason::unmapped_access, Fault::Kind::write,
                   0xBFC00000, 4, "read-only boot ROM"},
        AccessCase{"jump_outside_ram", 0x85000000, jr(t0), StopReason::unmapped_access, Fault::Kind::fetch,
                   0x85000000, 4, "fetch from unmapped address 0x85000000"},
        AccessCase{"load_from_thr_reads_rbr", kUart, lw(t2, 0, t0), StopReason::unmodeled_device,
                   Fault::Kind::uart_read, kUart, 4, "32-bit load from 0xb8020000 (RBR/THR)"},
        AccessCase{"store_to_lcr", kUart, sw(t1, 0x0C, t0), StopReason::unmodeled_device, Fault::Kind::uart_write,
                   kUart + 0x0C, 4, "store of 0x0000005a to 0xb802000c (LCR)"},
        AccessCase{"byte_store_to_thr", kUart, sb(t1, 3, t0), StopReason::unmodeled_device, Fault::Kind::uart_write,
                   kUart + 3, 1, "8-bit store"},
        AccessCase{"store_to_lsr", kUart, sw(t1, 0x14, t0), StopReason::unmodeled_device, Fault::Kind::uart_write,
                   kUart + 0x14, 4, "(LSR)"},
        AccessCase{"load_past_the_registers", kUart, lw(t2, 0x100, t0), StopReason::unmodeled_device,
                   Fault::Kind::uart_read, kUart + 0x100, 4, "(no register)"}),
    [](const auto& info) { return std::string(info.param.name); });

// t2 is the KSEG1 alias of the watched address, 0xA1802000. A store through it matches the range,
// which was given as a KSEG0 address, and is traced with the address the program used.
TEST(SimWatch, StoresIntoWatchedRangesAreTracedThroughEitherSegment) {
    const std::uint32_t watched = kLink + 0x2000;
    Program p;
    p.li(t0, watched).li(t1, 0xCAFEF00D).li(t2, watched - kLink + 0xA1800000);
    p << sw(t1, 0, t0)        // 6: traced
      << sb(t1, 5, t0)        // 7: traced, one byte
      << sw(t1, 16, t0)       // 8: just past the range
      << sw(zero, -4, t0)     // 9: just before it
      << sh(t1, 8, t2)        // 10: traced, through KSEG1
      << sw(t1, 12, t0)       // 11, 12: the same store twice, told apart by order
      << sw(t1, 12, t0) << halt << nop;
    Config config;
    // An address and a size: bytes 0 to 15 are watched, so the word at offset 12 is the last one
    // inside and the one at 16 is out.
    config.watch_stores = {{watched, 16}};
    const Result r = run_at(p, kLink, config);
    // Values are cut to the size of the store: from 0xCAFEF00D a byte store shows 0d and a
    // halfword store f00d.
    EXPECT_EQ(lines(r.trace), (std::vector<std::string>{
                                  "81800018 store 4 @81802000 cafef00d",
                                  "8180001c store 1 @81802005 0000000d",
                                  "81800028 store 2 @a1802008 0000f00d",
                                  "8180002c store 4 @8180200c cafef00d",
                                  "81800030 store 4 @8180200c cafef00d",
                              }));
    // Counts the traced stores, not all that ran: the two just outside the range are missing from
    // it.
    EXPECT_EQ(r.counts.stores, 5u);
}

// The program does make one store, yet both the trace and the count stay empty, since the count
// covers watched ranges and none is set.
TEST(SimWatch, WithoutWatchedRangesNoStoreIsTraced) {
    Program p;
    p.li(t0, kLink + 0x2000);
    p << sw(t0, 0, t0) << halt << nop;
    const Result r = run_at(p);
    EXPECT_TRUE(r.trace.empty());
    EXPECT_EQ(r.counts.stores, 0u);
}

// No interrupt is coming, so a WAIT would sleep for good. The run ends as idle instead of hanging,
// and the halt behind it is not reached.
TEST(SimIdle, WaitWithNothingToWakeTheProcessorEndsTheRun) {
    Program p;
    p << addiu(t0, zero, 1) << wait_ << halt << nop;
    const Result r = run_at(p);
    EXPECT_EQ(r.reason, StopReason::idle);
    EXPECT_EQ(r.regs.gpr[t0], 1u);
}

}  // namespace
}  // namespace boardsim
