// Small programs for the simulator's own tests, and the minimal ELF
// container the boot firmware accepts, so that tests need no cross tools.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "sim/mips.h"

namespace boardsim::testdata {

constexpr std::uint32_t kLoad = 0x80060000;  // the kernel's address, where the firmware loads the image
constexpr std::uint32_t kLink = 0x81800000;  // the loader's link address
constexpr std::uint32_t kUart = 0xB8020000;

// Prints `text` byte by byte the way the loader's uart_putc does (wait for
// THRE, store, wait for THRE again), then halts. The addresses of its UART
// accesses and of the halt are kept for the tests to compare against.
struct PrintProgram {
    std::vector<std::uint8_t> bytes;
    std::uint32_t wait_before = 0, store = 0, wait_after = 0, halt = 0;
};

inline PrintProgram print_then_halt(std::uint32_t base, const std::string& text) {
    using namespace mips;
    Program p;
    p.li(a1, kUart);
    p.li(a2, base + 20 * 4);                 // the text follows the 20 code words
    p << lbu(a0, 0, a2)                      // 4: next byte
      << beq(a0, zero, 12) << nop            // 5: NUL ends the text: to 18
      << lw(t0, 0x14, a1)                    // 7: wait for THRE
      << andi(t0, t0, 0x20) << beq(t0, zero, -3) << nop
      << sw(a0, 0, a1)                       // 11: THR
      << lw(t0, 0x14, a1)                    // 12: wait for THRE again
      << andi(t0, t0, 0x20) << beq(t0, zero, -3) << nop
      << b(-13) << addiu(a2, a2, 1)          // 16: back to 4, next byte in the delay slot
      << halt << nop;                        // 18
    PrintProgram out;
    out.bytes = p.bytes();
    out.bytes.insert(out.bytes.end(), text.begin(), text.end());
    out.bytes.resize((out.bytes.size() + 4) & ~std::size_t{3});  // NUL-ended, whole words
    out.wait_before = base + 7 * 4;
    out.store = base + 11 * 4;
    out.wait_after = base + 12 * 4;
    out.halt = base + 18 * 4;
    return out;
}

inline void put16(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
    f[at] = static_cast<std::uint8_t>(v >> 8);
    f[at + 1] = static_cast<std::uint8_t>(v);
}
inline void put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
    put16(f, at, v >> 16);
    put16(f, at + 2, v);
}

// A 32-bit big-endian MIPS executable: the header, `load_segments` PT_LOAD
// program headers that all describe `segment` at `vaddr`, a PT_NOTE-like
// header the firmware must skip, and the segment at file offset 0x1000.
constexpr std::size_t kElfPhoff = 52;
constexpr std::size_t kElfSegmentOffset = 0x1000;

inline std::vector<std::uint8_t> boot_elf(std::uint32_t vaddr, std::uint32_t entry,
                                          const std::vector<std::uint8_t>& segment, unsigned load_segments = 1) {
    const unsigned headers = load_segments + 1;
    std::vector<std::uint8_t> f(kElfSegmentOffset + segment.size());
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
    std::copy(std::begin(ident), std::end(ident), f.begin());
    put16(f, 16, 2);   // ET_EXEC
    put16(f, 18, 8);   // EM_MIPS
    put32(f, 20, 1);   // EV_CURRENT
    put32(f, 24, entry);
    put32(f, 28, kElfPhoff);
    put16(f, 40, 52);  // e_ehsize
    put16(f, 42, 32);  // e_phentsize
    put16(f, 44, headers);
    for (unsigned i = 0; i < headers; ++i) {
        const std::size_t ph = kElfPhoff + 32 * i;
        const bool load = i < load_segments;
        put32(f, ph, load ? 1 : 4);  // PT_LOAD or PT_NOTE
        put32(f, ph + 4, kElfSegmentOffset);
        put32(f, ph + 8, vaddr);
        put32(f, ph + 12, vaddr);
        put32(f, ph + 16, static_cast<std::uint32_t>(segment.size()));
        put32(f, ph + 20, static_cast<std::uint32_t>(segment.size()));
    }
    std::copy(segment.begin(), segment.end(), f.begin() + kElfSegmentOffset);
    return f;
}

// A symbol for symbol_elf(): ELF's st_info type (0 NOTYPE, 1 OBJECT,
// 2 FUNC) and binding (0 LOCAL, 1 GLOBAL), and its section index (0xFFF1:
// absolute).
struct TestSymbol {
    std::string name;
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    unsigned type = 0;
    unsigned bind = 1;
    unsigned section = 1;
};

// A 32-bit big-endian MIPS ELF file with only a symbol table: the header,
// .symtab (the null symbol, then `symbols`), .strtab and the section headers
// (null, .symtab, .strtab).
inline std::vector<std::uint8_t> symbol_elf(const std::vector<TestSymbol>& symbols) {
    std::vector<std::uint8_t> strtab{0};
    std::vector<std::uint8_t> symtab(16, 0);
    for (const TestSymbol& s : symbols) {
        const std::size_t at = symtab.size();
        symtab.resize(at + 16);
        put32(symtab, at, static_cast<std::uint32_t>(strtab.size()));
        put32(symtab, at + 4, s.value);
        put32(symtab, at + 8, s.size);
        symtab[at + 12] = static_cast<std::uint8_t>(s.bind << 4 | s.type);
        put16(symtab, at + 14, s.section);
        strtab.insert(strtab.end(), s.name.begin(), s.name.end());
        strtab.push_back(0);
    }
    const std::size_t symtab_at = 52, strtab_at = symtab_at + symtab.size();
    const std::size_t shoff = (strtab_at + strtab.size() + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> f(shoff + 3 * 40);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
    std::copy(std::begin(ident), std::end(ident), f.begin());
    put16(f, 16, 2);   // ET_EXEC
    put16(f, 18, 8);   // EM_MIPS
    put32(f, 20, 1);   // EV_CURRENT
    put32(f, 32, static_cast<std::uint32_t>(shoff));
    put16(f, 40, 52);  // e_ehsize
    put16(f, 46, 40);  // e_shentsize
    put16(f, 48, 3);   // e_shnum
    std::copy(symtab.begin(), symtab.end(), f.begin() + symtab_at);
    std::copy(strtab.begin(), strtab.end(), f.begin() + strtab_at);
    const std::size_t sym = shoff + 40, str = shoff + 80;
    put32(f, sym + 4, 2);  // SHT_SYMTAB
    put32(f, sym + 16, static_cast<std::uint32_t>(symtab_at));
    put32(f, sym + 20, static_cast<std::uint32_t>(symtab.size()));
    put32(f, sym + 24, 2);  // sh_link: .strtab
    put32(f, sym + 36, 16);
    put32(f, str + 4, 3);  // SHT_STRTAB
    put32(f, str + 16, static_cast<std::uint32_t>(strtab_at));
    put32(f, str + 20, static_cast<std::uint32_t>(strtab.size()));
    return f;
}

// A stand-in for the loader, entered at its link address, with the symbols
// of its layout: the image (code, then a stream header: properties 0x5D,
// lc 3 and lp 0, and a 4 KiB kernel), the zeroed data, a 256-byte stack and
// the decoder workspace after it. Its start-up stores once into each of its
// regions, 24 bytes deep into the stack, and once just past the kernel (a
// stray), then jumps to boot_main, which halts.
struct TinyLoader {
    std::vector<std::uint8_t> image;
    std::vector<TestSymbol> symbols;
    std::uint32_t zeroed = 0, stack_bottom = 0, stack_top = 0, workspace = 0, boot_main = 0;
    std::uint32_t stray_pc = 0, stray_address = 0, stray_value = 0;
    std::uint32_t kernel_size = 0x1000, workspace_size = 4 * (1846 + (768 << 3));
};

inline TinyLoader tiny_loader() {
    using namespace mips;
    TinyLoader t;
    const std::uint32_t stream = kLink + 0x60, end = stream + 13;
    t.zeroed = (end + 7) & ~7u;
    t.stack_bottom = t.zeroed + 32;
    t.stack_top = t.stack_bottom + 0x100;
    t.workspace = t.stack_top;
    t.boot_main = kLink + 0x50;
    t.stray_address = kLoad + t.kernel_size;
    t.stray_value = 0x5354;  // "ST"

    Program p;
    p.li(t0, t.zeroed);                                   // 0
    p << sw(zero, 0, t0);                                 // 2: zeroed data
    p.li(sp, t.stack_top);                                // 3: startup_stack
    p << addiu(sp, sp, -24) << sw(ra, 20, sp) << sw(ra, 0, sp);  // 5: the stack, 24 deep
    p.li(t1, kLoad);                                      // 8
    p << sw(t0, t.kernel_size - 4, t1);                   // 10: the kernel's last word
    p.li(t2, t.stray_value);                              // 11
    p << sh(t2, static_cast<int>(t.kernel_size), t1);     // 13: just past the kernel
    p.li(t3, t.workspace + t.workspace_size - 4);         // 14
    p << sw(t0, 0, t3)                                    // 16: the workspace's last word
      << j(t.boot_main) << nop;                           // 17
    t.stray_pc = kLink + 13 * 4;
    while (p.size() < t.boot_main - kLink) p << nop;
    p << halt << nop;                                     // boot_main
    t.image = p.bytes();
    t.image.resize(stream - kLink);
    const std::uint8_t header[13] = {0x5D, 0, 0, 0x80, 0, 0x00, 0x10, 0, 0, 0, 0, 0, 0};
    t.image.insert(t.image.end(), std::begin(header), std::end(header));

    const unsigned abs = 0xFFF1;
    t.symbols = {
        {"startup", kLink, 0x4C, 2, 1, 1},
        {"startup_stack", kLink + 12, 0, 0, 0, 1},
        {"boot_main", t.boot_main, 8, 2, 1, 1},
        {"kernel_stream_start", stream, 0, 0, 1, 2},
        {"image_end", end, 0, 0, 1, 2},
        {"zeroed_data_start", t.zeroed, 0, 0, 1, 3},
        {"zeroed_data_end", t.stack_bottom, 0, 0, 1, 3},
        {"stack_bottom", t.stack_bottom, 0, 0, 1, 4},
        {"stack_top", t.stack_top, 0, 0, 1, 4},
        {"decoder_workspace", t.workspace, 0, 0, 1, 4},
        {"KERNEL_LOAD_ADDR", kLoad, 0, 0, 1, abs},
        {"LOADER_LINK_ADDR", kLink, 0, 0, 1, abs},
    };
    return t;
}

}  // namespace boardsim::testdata
