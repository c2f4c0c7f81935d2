// MIPS32 instruction words, as far as the board simulator needs them: it
// decodes the few instructions that it traces itself and the loads and stores
// whose address it has to place, and it encodes its boot firmware stub. Tests
// write their small programs with the same encoders.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace boardsim::mips {

enum Reg : unsigned {
    zero, at, v0, v1, a0, a1, a2, a3,
    t0, t1, t2, t3, t4, t5, t6, t7,
    s0, s1, s2, s3, s4, s5, s6, s7,
    t8, t9, k0, k1, gp, sp, fp, ra,
};

// Coprocessor 0 register numbers.
enum Cp0 : unsigned {
    cp0_count = 9, cp0_compare = 11, cp0_status = 12, cp0_cause = 13,
    cp0_config = 16, cp0_watchlo = 18, cp0_watchhi = 19,
};

// CACHE operation codes the loader issues: primary data cache hit write-back
// and invalidate, primary instruction cache hit invalidate.
constexpr unsigned kHitWritebackInvD = 0x15;
constexpr unsigned kHitInvalidateI = 0x10;

// ---- Encoders. Branch offsets count instructions from the delay slot, as
// the hardware does; `b(-1)` is a branch to itself.

constexpr std::uint32_t i_type(unsigned op, unsigned rs, unsigned rt, std::uint32_t imm) {
    return op << 26 | (rs & 31) << 21 | (rt & 31) << 16 | (imm & 0xFFFF);
}
constexpr std::uint32_t r_type(unsigned rs, unsigned rt, unsigned rd, unsigned sa, unsigned funct) {
    return (rs & 31) << 21 | (rt & 31) << 16 | (rd & 31) << 11 | (sa & 31) << 6 | funct;
}

constexpr std::uint32_t nop = 0;
constexpr std::uint32_t ehb = 0x000000C0;  // sll $0, $0, 3
constexpr std::uint32_t syscall = 0x0000000C;
constexpr std::uint32_t break_ = 0x0000000D;
constexpr std::uint32_t halt = 0x1000FFFF;  // b . (its delay slot follows)
constexpr std::uint32_t wait_ = 0x42000020;

constexpr std::uint32_t sync(unsigned stype = 0) { return (stype & 31) << 6 | 0x0F; }
constexpr std::uint32_t lui(unsigned rt, std::uint32_t imm) { return i_type(0x0F, 0, rt, imm); }
constexpr std::uint32_t ori(unsigned rt, unsigned rs, std::uint32_t imm) { return i_type(0x0D, rs, rt, imm); }
constexpr std::uint32_t andi(unsigned rt, unsigned rs, std::uint32_t imm) { return i_type(0x0C, rs, rt, imm); }
constexpr std::uint32_t addiu(unsigned rt, unsigned rs, int imm) {
    return i_type(0x09, rs, rt, static_cast<std::uint32_t>(imm));
}
constexpr std::uint32_t slti(unsigned rt, unsigned rs, int imm) {
    return i_type(0x0A, rs, rt, static_cast<std::uint32_t>(imm));
}
constexpr std::uint32_t addu(unsigned rd, unsigned rs, unsigned rt) { return r_type(rs, rt, rd, 0, 0x21); }
constexpr std::uint32_t add(unsigned rd, unsigned rs, unsigned rt) { return r_type(rs, rt, rd, 0, 0x20); }
constexpr std::uint32_t subu(unsigned rd, unsigned rs, unsigned rt) { return r_type(rs, rt, rd, 0, 0x23); }
constexpr std::uint32_t or_(unsigned rd, unsigned rs, unsigned rt) { return r_type(rs, rt, rd, 0, 0x25); }
constexpr std::uint32_t move(unsigned rd, unsigned rs) { return or_(rd, rs, zero); }
constexpr std::uint32_t jr(unsigned rs) { return r_type(rs, 0, 0, 0, 0x08); }
constexpr std::uint32_t j(std::uint32_t target) { return 0x02u << 26 | (target >> 2 & 0x03FFFFFF); }
constexpr std::uint32_t beq(unsigned rs, unsigned rt, int offset) {
    return i_type(0x04, rs, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t bne(unsigned rs, unsigned rt, int offset) {
    return i_type(0x05, rs, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t b(int offset) { return beq(zero, zero, offset); }

constexpr std::uint32_t lw(unsigned rt, int offset, unsigned base) {
    return i_type(0x23, base, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t lbu(unsigned rt, int offset, unsigned base) {
    return i_type(0x24, base, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t sw(unsigned rt, int offset, unsigned base) {
    return i_type(0x2B, base, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t sh(unsigned rt, int offset, unsigned base) {
    return i_type(0x29, base, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t sb(unsigned rt, int offset, unsigned base) {
    return i_type(0x28, base, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t cache(unsigned op, int offset, unsigned base) {
    return i_type(0x2F, base, op, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t mtc0(unsigned rt, unsigned rd, unsigned sel = 0) {
    return 0x40800000u | (rt & 31) << 16 | (rd & 31) << 11 | (sel & 7);
}
constexpr std::uint32_t mfc0(unsigned rt, unsigned rd, unsigned sel = 0) {
    return 0x40000000u | (rt & 31) << 16 | (rd & 31) << 11 | (sel & 7);
}

// A straight run of instruction words, with the one pseudo-instruction the
// stub and the tests need. bytes() gives them in the board's (big-endian)
// byte order.
class Program {
public:
    Program& operator<<(std::uint32_t word) {
        words_.push_back(word);
        return *this;
    }
    Program& li(unsigned rt, std::uint32_t value) {  // always two words
        return *this << lui(rt, value >> 16) << ori(rt, rt, value & 0xFFFF);
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(words_.size() * 4); }
    const std::vector<std::uint32_t>& words() const { return words_; }
    std::vector<std::uint8_t> bytes() const;

private:
    std::vector<std::uint32_t> words_;
};

inline std::vector<std::uint8_t> Program::bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(words_.size() * 4);
    for (std::uint32_t w : words_)
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
    return out;
}

// ---- Decoders.

struct CacheInsn {
    unsigned op;
    unsigned base;
    std::int32_t offset;
};
constexpr std::optional<CacheInsn> decode_cache(std::uint32_t w) {
    if (w >> 26 != 0x2F) return std::nullopt;
    return CacheInsn{w >> 16 & 31, w >> 21 & 31, static_cast<std::int16_t>(w & 0xFFFF)};
}

// SYNC with its stype; every other field zero.
constexpr std::optional<unsigned> decode_sync(std::uint32_t w) {
    if ((w & 0xFFFFF83F) != 0x0000000F) return std::nullopt;
    return w >> 6 & 31;
}

struct Mtc0Insn {
    unsigned rt;
    unsigned rd;
    unsigned sel;
};
constexpr std::optional<Mtc0Insn> decode_mtc0(std::uint32_t w) {
    if ((w & 0xFFE007F8) != 0x40800000) return std::nullopt;
    return Mtc0Insn{w >> 16 & 31, w >> 11 & 31, w & 7};
}

constexpr bool is_ehb(std::uint32_t w) { return w == ehb; }

// An unconditional branch or jump to its own address: the loop that code
// halts in. BEQ with equal registers and offset -1, or J to itself.
constexpr bool is_branch_to_self(std::uint32_t w, std::uint32_t pc) {
    if (w >> 26 == 0x04 && (w >> 21 & 31) == (w >> 16 & 31) && (w & 0xFFFF) == 0xFFFF) return true;
    return w >> 26 == 0x02 && ((pc & 0xF0000000) | (w & 0x03FFFFFF) << 2) == pc;
}

// A load or store: its width and how it forms its address. `word_part` is
// set for LWL/LWR/SWL/SWR, which access the aligned word around the address.
struct MemoryInsn {
    bool store;
    unsigned size;
    unsigned base;
    unsigned rt;
    std::int32_t offset;
    bool word_part;
};
constexpr std::optional<MemoryInsn> decode_memory(std::uint32_t w) {
    const unsigned op = w >> 26;
    bool store = false, part = false;
    unsigned size = 0;
    switch (op) {
    case 0x20: case 0x24: size = 1; break;                          // lb, lbu
    case 0x21: case 0x25: size = 2; break;                          // lh, lhu
    case 0x23: case 0x30: size = 4; break;                          // lw, ll
    case 0x22: case 0x26: size = 4; part = true; break;             // lwl, lwr
    case 0x28: size = 1; store = true; break;                       // sb
    case 0x29: size = 2; store = true; break;                       // sh
    case 0x2B: case 0x38: size = 4; store = true; break;            // sw, sc
    case 0x2A: case 0x2E: size = 4; store = true; part = true; break;  // swl, swr
    default: return std::nullopt;
    }
    return MemoryInsn{store, size, w >> 21 & 31, w >> 16 & 31, static_cast<std::int16_t>(w & 0xFFFF), part};
}

}  // namespace boardsim::mips
