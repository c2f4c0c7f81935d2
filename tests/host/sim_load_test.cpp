// How the simulated firmware loads and enters an image, and how tests reach
// the board's memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/mips.h"
#include "sim/testdata/programs.h"

namespace boardsim {
namespace {

using namespace mips;
using testdata::boot_elf;
using testdata::kLink;
using testdata::kLoad;

// Boots tiny programs on a simulated Board and inspects memory, registers and the Result. The
// order of use is Config, Board, load_elf or load_raw, any extra writes to RAM, and then a single
// run. Many images are just a halt and its delay slot, so the registers read at the end are still
// those the firmware handed over. Refusals are checked as an Error, either at loading or on access
// to memory. The bytes defined here are an easily recognised pattern to place behind an ELF
// segment.
const std::vector<std::uint8_t> kGap = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};

TEST(SimLoad, ElfSegmentLandsAtItsAddressWithTheGapBytesRightAfterIt) {
    const auto program = testdata::print_then_halt(kLoad, "elf\n");
    Board board;
    board.load_elf(boot_elf(kLoad, kLoad, program.bytes), kGap);
    const auto size = static_cast<std::uint32_t>(program.bytes.size());
    EXPECT_EQ(board.read(kLoad, size), program.bytes);
    EXPECT_EQ(board.read(kLoad + size, 6), kGap);
    // The bytes after the gap are still zero, so the loader wrote the six gap bytes and no more.
    EXPECT_EQ(board.read(kLoad + size + 6, 2), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(board.entry(), kLoad);
    const Result r = board.run();
    EXPECT_EQ(r.reason, StopReason::halt);
    EXPECT_EQ(r.console, "elf\n");
}

// The entry is 8 bytes into the segment, past the break and its nop. If the firmware entered at
// the start of the segment, the break would end the run as an exception and not as a halt.
TEST(SimLoad, ElfIsEnteredAtEEntry) {
    Program p;
    p << break_ << nop << halt << nop;
    Board board;
    board.load_elf(boot_elf(kLoad, kLoad + 8, p.bytes()));
    const Result r = board.run();
    EXPECT_EQ(r.reason, StopReason::halt);
    EXPECT_EQ(r.pc, kLoad + 8);
}

// A raw image has no header, so the one address serves as both load address and entry point.
TEST(SimLoad, RawImageIsPutAndEnteredAtItsAddress) {
    const auto program = testdata::print_then_halt(kLink, "raw");
    Board board;
    board.load_raw(program.bytes, kLink);
    EXPECT_EQ(board.entry(), kLink);
    EXPECT_EQ(board.read(kLink, static_cast<std::uint32_t>(program.bytes.size())), program.bytes);
    const Result r = board.run();
    EXPECT_EQ(r.console, "raw");
    EXPECT_EQ(r.pc, program.halt);
}

struct BadElf {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* message;
};

// The valid file that the helpers below damage in one place each, so a refusal can be put down to
// that one change.
std::vector<std::uint8_t> good_elf() { return boot_elf(kLoad, kLoad, (Program() << halt << nop).bytes()); }

std::vector<std::uint8_t> elf_with(std::size_t at, std::uint8_t byte) {
    auto f = good_elf();
    f[at] = byte;
    return f;
}

std::vector<std::uint8_t> elf_cut_to(std::size_t length) {
    auto f = good_elf();
    f.resize(length);
    return f;
}

// p_filesz is 16 bytes into a program header, so this changes the segment's claimed size while the
// file stays as short as before.
std::vector<std::uint8_t> elf_with_filesz(std::uint32_t filesz) {
    auto f = good_elf();
    testdata::put32(f, testdata::kElfPhoff + 16, filesz);
    return f;
}

class SimLoadRefuses : public ::testing::TestWithParam<BadElf> {};

// FAIL sits inside the try block but does not throw by default, so the handler sees just what
// load_elf threw.
TEST_P(SimLoadRefuses, ElfTheFirmwareCannotBoot) {
    Board board;
    try {
        board.load_elf(GetParam().file);
        FAIL() << "loaded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// The ELF fields are big-endian, so bytes 17 and 19 are the low bytes of e_type and e_machine: 3
// there means a shared object and an x86 machine, not an executable for MIPS. A file of 40 bytes
// is shorter than the 52-byte ELF header. The last argument of boot_elf sets the number of load
// segments, and exactly one is accepted.
INSTANTIATE_TEST_SUITE_P(
    Files, SimLoadRefuses,
    ::testing::Values(
        BadElf{"not_elf", elf_with(0, 0x7E), "not an ELF file"},
        BadElf{"truncated_header", elf_cut_to(40), "not an ELF"},
        BadElf{"class_64", elf_with(4, 2), "EI_CLASS"},
        BadElf{"little_endian", elf_with(5, 1), "EI_DATA"},
        BadElf{"not_an_executable", elf_with(17, 3), "e_type"},
        BadElf{"not_mips", elf_with(19, 3), "e_machine"},
        BadElf{"no_load_segment", boot_elf(kLoad, kLoad, {0, 0, 0, 0}, 0), "found 0"},
        BadElf{"two_load_segments", boot_elf(kLoad, kLoad, {0, 0, 0, 0}, 2), "found 2"},
        BadElf{"segment_past_the_file", elf_with_filesz(0x100000), "outside the file"},
        BadElf{"segment_outside_kseg0_kseg1", boot_elf(0x00060000, 0x00060000, {0, 0, 0, 0}), "not in KSEG0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The three addresses differ in their top bits and share physical address 0x1000. The bytes read
// back show big-endian order, so writing 0xAB at offset 2 replaces 0x56 and gives 0x1234AB78.
TEST(SimMemory, Kseg0Kseg1AndPhysicalAddressesReachTheSameRam) {
    Board board;
    board.write32(0x80001000, 0x12345678);
    EXPECT_EQ(board.read(0x00001000, 4), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(board.read32(0xA0001000), 0x12345678u);
    board.write(0xA0001002, {0xAB});
    EXPECT_EQ(board.read32(0x80001000), 0x1234AB78u);
}

TEST(SimMemory, AddressesOutsideRamAreRefused) {
    Config config;
    // 1 MiB of RAM ends at 0x800FFFFF in KSEG0. Four bytes from 0x800FFFFC just fit, while four
    // from 0x800FFFFE would run two bytes over. The whole span counts, not just the first address.
    config.ram_size = 1u << 20;
    Board board(config);
    EXPECT_NO_THROW(board.read(0x800FFFFC, 4));
    EXPECT_THROW(board.read(0x800FFFFE, 4), Error);
    EXPECT_THROW(board.read(0x80100000, 1), Error);
    EXPECT_THROW(board.write(0xC0000000, {0}), Error);
    EXPECT_THROW(board.load_raw({0, 0, 0, 0}, 0x80100000), Error);
}

TEST(SimMemory, PreFilledRamIsWhatTheImageSees) {
    Program p;
    p.li(t0, kLink + 0x100);
    p << lw(t1, 0, t0) << halt << nop;
    Board board;
    board.load_raw(p.bytes(), kLink);
    // Written after the load and before the run. Offset 0x100 is well beyond the few instructions
    // of the image, so neither overwrites the other.
    board.write32(kLink + 0x100, 0xDEADBEEF);
    EXPECT_EQ(board.run().regs.gpr[t1], 0xDEADBEEFu);
}

TEST(SimFirmware, HandsOverA0ToA3AndNothingElse) {
    Config config;
    // Four different values, among them zero and all ones, so a swapped or dropped argument shows.
    config.args = {0x00000000, 0xFFFFFFFF, 0x12345678, 0x9ABCDEF0};
    Board board(config);
    board.load_raw((Program() << halt << nop).bytes(), kLink);
    const Result r = board.run();
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(r.regs.gpr[a0 + i], config.args[i]) << "a" << i;
    // The stack pointer is among the registers that must be zero, so an image cannot count on a
    // stack from the firmware.
    for (unsigned reg : {t0, t1, k0, sp, ra}) EXPECT_EQ(r.regs.gpr[reg], 0u) << "register " << reg;
}

TEST(SimFirmware, LeavesThe24KcResetStatusAndConfigByDefault) {
    Board board;
    board.load_raw((Program() << halt << nop).bytes(), kLink);
    const Result r = board.run();
    EXPECT_EQ(r.entry_status, 0x00400004u);  // BEV, ERL
    EXPECT_EQ(r.entry_config, 0x80008482u);  // K0 = 2: KSEG0 uncached
    // The image does not touch CP0, so the values at the end must equal those at entry.
    EXPECT_EQ(r.regs.status, 0x00400004u);
    EXPECT_EQ(r.regs.config, 0x80008482u);
}

struct Preset {
    const char* name;
    // An empty optional leaves the default in place, so a case can set one register and check that
    // the other is unaffected.
    std::optional<std::uint32_t> status, config;
    std::uint32_t entry_status, entry_config;
};

class SimFirmwarePreset : public ::testing::TestWithParam<Preset> {};

TEST_P(SimFirmwarePreset, SetsTheWritableBitsBeforeTheJump) {
    const Preset& c = GetParam();
    Config config;
    config.status = c.status;
    config.config = c.config;
    Board board(config);
    board.load_raw((Program() << halt << nop).bytes(), kLink);
    const Result r = board.run();
    EXPECT_EQ(r.entry_status, c.entry_status);
    EXPECT_EQ(r.entry_config, c.entry_config);
}

// Writing 0 to Config changes 0x80008482 to 0x80008480: the K0 field in the low three bits is
// cleared and the other bits keep their values.
INSTANTIATE_TEST_SUITE_P(
    Values, SimFirmwarePreset,
    ::testing::Values(
        // BEV, IM7..IM0, KSU = user, ERL, EXL and IE: still kernel mode, as EXL and ERL are set.
        Preset{"status_all_fields", 0x0040FF17, std::nullopt, 0x0040FF17, 0x80008482},
        Preset{"config_k0_write_back", std::nullopt, 0x80008483, 0x00400004, 0x80008483},
        Preset{"config_only_k0_is_writable", std::nullopt, 0x00000000, 0x00400004, 0x80008480}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimFirmware, ConfigIsReadBackAfterTheImageChangedIt) {
    Program p;
    // Sets K0 from 2 to 3 by OR. The ehb clears the hazard after mtc0, so the new value is in
    // effect before the halt.
    p << mfc0(t0, cp0_config) << ori(t0, t0, 3) << mtc0(t0, cp0_config) << ehb << halt << nop;
    Board board;
    board.load_raw(p.bytes(), kLink);
    const Result r = board.run();
    EXPECT_EQ(r.regs.config, 0x80008483u);
    EXPECT_EQ(r.regs.gpr[t0], 0x80008483u);  // the read-back leaves the registers alone
}

TEST(SimBoard, RunsOnce) {
    Board board;
    // This refused attempt does not use up the board's one run: the run after loading succeeds and
    // the one after that throws.
    EXPECT_THROW(board.run(), Error);  // nothing loaded
    board.load_raw((Program() << halt << nop).bytes(), kLink);
    board.run();
    EXPECT_THROW(board.run(), Error);
}

}  // namespace
}  // namespace boardsim
