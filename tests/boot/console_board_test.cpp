// The console on the board: the console test program (tests/target) runs each
// case of the shared table (tests/support/console_cases.h) on the emulated
// processor, and must send the bytes that the host build sends, each stored
// into THR as a 32-bit word sign-extended from its byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim/board.h"
#include "sim/elf.h"
#include "tests/image/elf_file.h"
#include "tests/support/console_cases.h"

#ifndef BUILD_DIR
#error "BUILD_DIR must name the build folder"
#endif

namespace {

using boardsim::Event;
using boardsim::EventKind;
using boardsim::StopReason;
using console_cases::kCases;

const std::string kProgram = std::string(BUILD_DIR) + "/tests/console_program";

std::string hex_word(std::uint32_t word) {
    char text[10];
    std::snprintf(text, sizeof text, " %08x", word);
    return text;
}

// The words uart_putc must store for `bytes`: the upper 24 bits of each are
// copies of its bit 7, so 0xE9 goes as ffffffe9 and 0x41 as 00000041.
std::string sign_extended(const std::string& bytes) {
    std::string words;
    for (char b : bytes) {
        const auto byte = static_cast<std::int8_t>(b);
        words += hex_word(static_cast<std::uint32_t>(static_cast<std::int32_t>(byte)));
    }
    return words;
}

// The words stored into THR, in order.
std::string thr_words(const boardsim::Result& r) {
    std::string words;
    for (const Event& e : r.trace) {
        if (e.kind == EventKind::uart_write) {
            words += hex_word(e.value);
        }
    }
    return words;
}

class SharedConsoleCaseOnTheBoard : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SharedConsoleCaseOnTheBoard, SendsTheHostsBytesEachStoredSignExtended) {
    const console_cases::Case& c = kCases[GetParam()];
    boardsim::Config config;
    config.args = {console_cases::kOneCase, GetParam(), 0, 0};
    config.halt_spins = 1000;  // nothing more comes, however long it spins
    boardsim::Board board(config);
    board.load_raw(read_file(kProgram + ".bin"), KERNEL_LOAD_ADDR);
    const boardsim::Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::halt) << r.detail;

    EXPECT_EQ(r.console, c.line);
    EXPECT_EQ(thr_words(r), sign_extended(c.line));
    // A print that completes comes back to the program; the fatal path halts
    // inside the console.
    const std::uint32_t returned =
        boardsim::Symbols::from_file(kProgram + ".elf").at("console_program_returned");
    EXPECT_EQ(r.pc != returned, c.halts) << std::hex << "stopped at " << r.pc;
}

INSTANTIATE_TEST_SUITE_P(Table, SharedConsoleCaseOnTheBoard,
                         ::testing::Range(0u, console_cases::kCaseCount),
                         [](const auto& info) { return std::string(kCases[info.param].name); });

}  // namespace
