// The linked loader's symbols as the simulator reads them, and what it makes
// of them: the loader's memory for the referee and the stack mark, and its
// functions as profile ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/elf.h"
#include "sim/layout.h"
#include "sim/testdata/programs.h"

namespace boardsim {
namespace {

using testdata::kLink;
using testdata::kLoad;
using testdata::symbol_elf;
using testdata::TestSymbol;

// Checks the path from an ELF symbol table to what the simulator makes of it. symbol_elf builds a
// file from a list of test symbols, parse_elf_symbols reads it back, and Symbols looks names up.
// loader_layout joins the symbols with the image's stream header to give memory ranges, which one
// test feeds into a Board run, and function_ranges turns the symbols into profile ranges. Bad
// input must surface as an Error, and those tests search its text to be sure that the intended
// check refused it.
Symbols symbols_of(const std::vector<TestSymbol>& list) { return Symbols(parse_elf_symbols(symbol_elf(list))); }

bool same(const Range& a, const Range& b) { return a.address == b.address && a.size == b.size; }

TEST(SimSymbols, ReadsNameValueSizeTypeBindingAndAbsoluteness) {
    // The fields are name, value, size, type, binding and section index, with the numbers ELF
    // uses: type 2 is a function, 1 an object and 0 untyped, and binding 0 is local and 1 global.
    // Section index 0xFFF1 is SHN_ABS, which makes STACK_SIZE a plain number and not an address.
    const auto symbols = parse_elf_symbols(symbol_elf({
        {"boot_main", 0x8180014C, 324, 2, 1, 1},
        {"decoder_props", 0x81D3E890, 16, 1, 1, 4},
        {"startup_copy", 0x81800060, 0, 0, 0, 1},
        {"STACK_SIZE", 0x2000, 0, 0, 1, 0xFFF1},
    }));
    // An ASSERT, because the lines below index the vector and would read out of bounds if entries
    // were missing.
    ASSERT_EQ(symbols.size(), 4u);
    const ElfSymbol& f = symbols[0];
    EXPECT_EQ(f.name, "boot_main");
    EXPECT_EQ(f.value, 0x8180014Cu);
    EXPECT_EQ(f.size, 324u);
    EXPECT_EQ(f.type, ElfSymbol::Type::function);
    EXPECT_FALSE(f.local);
    EXPECT_FALSE(f.absolute);
    EXPECT_EQ(symbols[1].type, ElfSymbol::Type::object);
    EXPECT_EQ(symbols[2].type, ElfSymbol::Type::notype);
    EXPECT_TRUE(symbols[2].local);
    EXPECT_TRUE(symbols[3].absolute);
    EXPECT_EQ(symbols[3].value, 0x2000u);
}

TEST(SimSymbols, ANameDefinedTwiceGivesItsGlobalDefinition) {
    // The local definition of reverse comes first in the table, so simply taking the first match
    // would give 0x100. A name with just a local definition is still found.
    const Symbols s = symbols_of({{"reverse", 0x100, 4, 2, 0}, {"reverse", 0x200, 4, 2, 1}, {"local", 0x300, 0, 0, 0}});
    EXPECT_EQ(s.at("reverse"), 0x200u);
    EXPECT_EQ(s.at("local"), 0x300u);
    // The two look-ups differ on an unknown name: find returns null, while at throws an Error that
    // names the symbol.
    EXPECT_EQ(s.find("missing"), nullptr);
    try {
        s.at("missing");
        FAIL() << "found";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("symbol missing is not defined"), std::string::npos) << e.what();
    }
}

std::vector<std::uint8_t> symbols_with(std::size_t at, std::uint8_t byte) {
    auto f = symbol_elf({{"a", 1}});
    f[at] = byte;
    return f;
}

// put32 stores the word big-endian, the byte order of these ELF files. The one-symbol list must
// stay the same as in symtab_header, or the offsets computed there would point elsewhere in this
// file.
std::vector<std::uint8_t> symbols_with_word(std::size_t at, std::uint32_t word) {
    auto f = symbol_elf({{"a", 1}});
    testdata::put32(f, at, word);
    return f;
}

// The message is a fragment that must occur in the error text, not the whole text.
struct BadSymbols {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* message;
};

class SimSymbolsRefuse : public ::testing::TestWithParam<BadSymbols> {};

TEST_P(SimSymbolsRefuse, FilesWithoutAUsableSymbolTable) {
    try {
        parse_elf_symbols(GetParam().file);
        FAIL() << "parsed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// The symbol table's section header is the second, at e_shoff + 40; its
// sh_offset is at + 16, its sh_type at + 4.
std::size_t symtab_header() {
    const auto f = symbol_elf({{"a", 1}});
    // e_shoff is the big-endian word at byte 32, and adding 40 skips the first section header. The
    // cast on the first byte matters: a byte of 0x80 or more, promoted to int and shifted by 24,
    // would not fit.
    return (std::uint32_t{f[32]} << 24 | f[33] << 16 | f[34] << 8 | f[35]) + 40;
}

// Bytes 4 and 5 of an ELF file give its class and byte order, where 2 means 64-bit and 1
// little-endian. The stripped case changes the table's sh_type to 1, an ordinary data section, so
// no symbol table is left to find. The last two move an offset to 1 MiB, far beyond the end of
// these small files.
INSTANTIATE_TEST_SUITE_P(
    Files, SimSymbolsRefuse,
    ::testing::Values(BadSymbols{"not_elf", symbols_with(1, 'X'), "not an ELF file"},
                      BadSymbols{"class_64", symbols_with(4, 2), "EI_CLASS"},
                      BadSymbols{"little_endian", symbols_with(5, 1), "EI_DATA"},
                      BadSymbols{"stripped", symbols_with_word(symtab_header() + 4, 1), "no symbol table"},
                      BadSymbols{"table_past_the_file", symbols_with_word(symtab_header() + 16, 0x100000),
                                 "outside the file"},
                      BadSymbols{"headers_past_the_file", symbols_with_word(32, 0x100000), "outside the file"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The loader's memory.

struct HeaderCase {
    const char* name;
    // Packs the LZMA parameters as lc + 9 * (lp + 5 * pb). For example 109 = 1 + 9 * (2 + 5 * 2),
    // so lc is 1, lp is 2 and pb is 2.
    std::uint8_t properties;
    std::uint32_t kernel_size;
    // The kernel range can be smaller than kernel_size, because it is cut off at the link address.
    std::uint32_t expected_kernel, expected_workspace;
};

class SimLoaderLayout : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(SimLoaderLayout, ComesFromTheSymbolsAndTheStreamHeader) {
    const HeaderCase& c = GetParam();
    // A copy that is not const, as the test patches the stream header inside the image.
    auto tiny = testdata::tiny_loader();
    const std::uint32_t header = 0x60;  // kernel_stream_start - kLink
    tiny.image[header] = c.properties;
    // The size follows the properties byte and the four dictionary bytes. put32 writes it
    // big-endian and the two swaps reverse it: 0x1000 goes from 00 00 10 00 to 00 10 00 00.
    testdata::put32(tiny.image, header + 5, c.kernel_size);
    std::swap(tiny.image[header + 5], tiny.image[header + 8]);  // little-endian
    std::swap(tiny.image[header + 6], tiny.image[header + 7]);
    const LoaderLayout l = loader_layout(symbols_of(tiny.symbols), tiny.image);
    EXPECT_TRUE(same(l.kernel, {kLoad, c.expected_kernel})) << std::hex << l.kernel.size;
    // The copy at the link address ends where the zeroed memory starts, so the two ranges meet
    // without a gap or an overlap.
    EXPECT_TRUE(same(l.link_copy, {kLink, tiny.zeroed - kLink}));
    EXPECT_TRUE(same(l.zeroed, {tiny.zeroed, 32}));
    EXPECT_TRUE(same(l.stack, {tiny.stack_bottom, 0x100}));
    EXPECT_TRUE(same(l.workspace, {tiny.workspace, c.expected_workspace})) << l.workspace.size;
    // The referee's list of permitted stores is made up of five ranges, the same number as are
    // checked above.
    EXPECT_EQ(l.stores().size(), 5u);
}

// The workspace depends on lc + lp and not on pb. Both 0x5D (lc 3, lp 0) and 109 (lc 1, lp 2) have
// a sum of 3 and need 4 * (1846 + 6144) = 31960 bytes, while 224 has a sum of 12 and needs
// 12590296. With an unknown size the kernel gets kLink - kLoad, which is 0x017A0000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Headers, SimLoaderLayout,
    ::testing::Values(HeaderCase{"lc3_lp0", 0x5D, 0x1000, 0x1000, 4 * (1846 + (768 << 3))},
                      HeaderCase{"lc1_lp2", 109, 15926561, 15926561, 4 * (1846 + (768 << 3))},
                      HeaderCase{"lc0_lp0", 0, 1, 1, 4 * (1846 + 768)},
                      HeaderCase{"lc8_lp4", 224, 0x100, 0x100, 4 * (1846 + (768 << 12))},
                      // The decoder stops at the link address, whatever the header says.
                      HeaderCase{"size_unknown", 0x5D, 0xFFFFFFFF, kLink - kLoad, 4 * (1846 + (768 << 3))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimLoaderLayout, RefusesSymbolsThatDoNotDescribeTheImage) {
    const auto tiny = testdata::tiny_loader();
    auto without_stack_top = tiny.symbols;
    // Symbols are removed by position, so the ASSERT after each erase checks the name at that
    // index and catches a reordered list in tiny_loader.
    without_stack_top.erase(without_stack_top.begin() + 8);
    ASSERT_EQ(tiny.symbols[8].name, "stack_top");
    auto shorter = tiny.image;
    shorter.pop_back();
    auto without_image_end = tiny.symbols;
    without_image_end.erase(without_image_end.begin() + 4);
    ASSERT_EQ(tiny.symbols[4].name, "image_end");
    auto header_cut = tiny.image;
    // Keeps 8 of the stream header's 13 bytes. image_end is left out in this case because with it
    // the image's length would be found wrong first, as in the shorter case, and the header check
    // would not be reached.
    header_cut.resize(0x60 + 8);
    for (const auto& [symbols, image, message] :
         {std::tuple{without_stack_top, tiny.image, "stack_top"}, std::tuple{tiny.symbols, shorter, "describe"},
          std::tuple{without_image_end, header_cut, "lies outside the image"}}) {
        try {
            loader_layout(symbols_of(symbols), image);
            // ADD_FAILURE records the problem and lets the loop go on to the remaining cases,
            // where FAIL would leave the test.
            ADD_FAILURE() << "no error for " << message;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// Puts the computed layout to use: its ranges go into the Config before the Board is built, and
// the run must then report exactly the one stray store that the loader is known to make.
TEST(SimLoaderLayout, RefereesAndMeasuresTheLoader) {
    const auto tiny = testdata::tiny_loader();
    const LoaderLayout layout = loader_layout(symbols_of(tiny.symbols), tiny.image);
    Config config;
    config.allowed_stores = layout.stores();
    config.stack = layout.stack;
    Board board(config);
    board.load_raw(tiny.image, kLink);
    const Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::halt) << r.detail;
    // The halt is boot_main's first instruction, so the final pc equals the function's address.
    EXPECT_EQ(r.pc, tiny.boot_main);
    ASSERT_TRUE(r.strays.has_value());
    EXPECT_EQ(r.strays->count, 1u);
    // The count and the list of first strays are separate, so both are checked, and the list's
    // length before it is indexed.
    ASSERT_EQ(r.strays->first.size(), 1u);
    EXPECT_EQ(r.strays->first[0].pc, tiny.stray_pc);
    EXPECT_EQ(r.strays->first[0].address, tiny.stray_address);
    EXPECT_EQ(r.strays->first[0].size, 2u);
    EXPECT_EQ(r.strays->first[0].value, tiny.stray_value);
    EXPECT_EQ(r.stack->high_water, 24u);
    // The allowed stores were made, the one at the workspace's end through
    // the referee's check (its page holds memory the loader does not own).
    EXPECT_EQ(board.read32(kLoad + tiny.kernel_size - 4), tiny.zeroed);
    EXPECT_EQ(board.read32(tiny.workspace + tiny.workspace_size - 4), tiny.zeroed);
}

// ---- Profile ranges.

std::vector<std::string> described(const std::vector<ProfileRange>& ranges) {
    std::vector<std::string> out;
    for (const ProfileRange& r : ranges) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %08x %08x", r.name.c_str(), r.start, r.end);
        out.push_back(line);
    }
    return out;
}

TEST(SimFunctionRanges, OnePerFunctionSplitAtItsLocalLabelsAndDemangled) {
    auto symbols = testdata::tiny_loader().symbols;
    // Each added symbol tests one rule. The mangled name must come out demangled, a function of
    // size 0 gives no range, a global label inside console_printf does not split it, and a second
    // function name at boot_main's address adds no second range. Only local labels such as
    // startup_stack split a function.
    symbols.push_back({"_Z14console_printfIJEEvPKcDpT_", kLink + 0x100, 0x10, 2, 2});
    symbols.push_back({"no_size", kLink + 0x110, 0, 2, 1});
    symbols.push_back({"global_label", kLink + 0x104, 0, 0, 1});
    symbols.push_back({"alias_of_boot_main", kLink + 0x50, 8, 2, 1});
    EXPECT_EQ(described(function_ranges(symbols_of(symbols), kLink, kLink)),
              (std::vector<std::string>{
                  "startup 81800000 8180000c",
                  "startup_stack 8180000c 8180004c",
                  "boot_main 81800050 81800058",
                  "void console_printf<>(char const*) 81800100 81800110",
              }));
}

// Here the image is entered at kLoad although it is linked at kLink. The function at the entry
// runs there first, so its pieces are listed again, moved by kLoad - kLink and marked @load. For
// startup that turns 81800000 into 80060000, with the length of 12 bytes kept. boot_main gets no
// such copy.
TEST(SimFunctionRanges, TheFunctionAtTheEntryAppearsAgainWhereTheFirmwarePutTheImage) {
    EXPECT_EQ(described(function_ranges(symbols_of(testdata::tiny_loader().symbols), kLoad, kLoad)),
              (std::vector<std::string>{
                  "startup 81800000 8180000c",
                  "startup_stack 8180000c 8180004c",
                  "boot_main 81800050 81800058",
                  "startup@load 80060000 8006000c",
                  "startup_stack@load 8006000c 8006004c",
              }));
}

}  // namespace
}  // namespace boardsim
