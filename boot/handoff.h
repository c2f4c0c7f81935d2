// The end of the boot: the kernel's bytes made visible to instruction fetch,
// then the jump into the kernel.
#pragma once

#include <cstdint>

// Writes back and invalidates the data cache, then invalidates the
// instruction cache, for every 32-byte line that holds a byte of
// [address, address + size). size is at least 1.
extern "C" void flush_kernel_caches(std::uint32_t address, std::uint32_t size);

// Jumps to entry with a0-a3 as given, t9 = entry and sp = stack top - 16.
extern "C" [[noreturn]] void enter_kernel(std::uint32_t entry, std::uint32_t a0, std::uint32_t a1,
                                          std::uint32_t a2, std::uint32_t a3);
