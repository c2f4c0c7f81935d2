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

}  // namespace boardsim::testdata
