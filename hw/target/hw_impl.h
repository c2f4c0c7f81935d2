// The board's implementation of hw/hw.h: volatile MMIO and CACHE instructions.
#pragma once

#include <cstdint>

namespace hw {

// CACHE operation codes: primary data cache, hit write-back and invalidate;
// primary instruction cache, hit invalidate.
constexpr unsigned kHitWritebackInvD = 0x15;
constexpr unsigned kHitInvalidateI = 0x10;

inline std::uint32_t read32(std::uint32_t address) {
    return *reinterpret_cast<volatile std::uint32_t*>(address);
}

inline void write32(std::uint32_t address, std::uint32_t value) {
    *reinterpret_cast<volatile std::uint32_t*>(address) = value;
}

// The "memory" clobbers keep the compiler from moving the kernel's stores
// across the line operations.
inline void cache_writeback_invalidate_d(std::uint32_t line) {
    asm volatile("cache %0, 0(%1)" : : "i"(kHitWritebackInvD), "r"(line) : "memory");
}

inline void cache_invalidate_i(std::uint32_t line) {
    asm volatile("cache %0, 0(%1)" : : "i"(kHitInvalidateI), "r"(line) : "memory");
}

[[noreturn]] inline void halt() {
    asm volatile("1: b 1b\n\tnop");
    __builtin_unreachable();
}

}  // namespace hw
