// The few operations of the loader that touch hardware: 32-bit device register
// accesses, the two cache-line operations and the halt. The build picks their
// implementation by include path: hw/target/hw_impl.h on the board (volatile
// accesses and CACHE instructions, all inline, so the seam costs nothing), or
// tests/fakes/hw_impl.h on the host (a recorder that tests script and inspect).
#pragma once

#include <cstdint>

namespace hw {

// One 32-bit load from, or store to, a device register at a KSEG1 address.
inline std::uint32_t read32(std::uint32_t address);
inline void write32(std::uint32_t address, std::uint32_t value);

// CACHE Hit_Writeback_Inv_D and Hit_Invalidate_I on the 32-byte line that
// holds the KSEG0 address `line`.
inline void cache_writeback_invalidate_d(std::uint32_t line);
inline void cache_invalidate_i(std::uint32_t line);

// Spins on the spot for ever. Debuggers and the board simulator recognise the
// branch-to-itself as a halt.
[[noreturn]] inline void halt();

}  // namespace hw

#include "hw_impl.h"
