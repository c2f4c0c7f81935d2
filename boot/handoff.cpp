#include "boot/handoff.h"

#include "hw/hw.h"

namespace {
constexpr std::uint32_t kCacheLineMask = ~std::uint32_t{32 - 1};
}

extern "C" void flush_kernel_caches(std::uint32_t address, std::uint32_t size) {
    // Inclusive bounds in 32-bit arithmetic: the line of the first byte and
    // the line of the last.
    const std::uint32_t first = address & kCacheLineMask;
    const std::uint32_t last = (address + size - 1) & kCacheLineMask;
    for (std::uint32_t line = first;; line += 32) {
        hw::cache_writeback_invalidate_d(line);
        hw::cache_invalidate_i(line);
        if (line == last) {
            break;
        }
    }
}
