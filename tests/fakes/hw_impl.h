// The host's implementation of hw/hw.h: every access goes to a recorder that
// tests script (the values that reads return) and inspect (the accesses, in
// order). A halt throws, so that a test can catch it where the board spins.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace hw {

struct Access {
    enum Kind { kRead, kWrite, kCacheD, kCacheI };
    Kind kind;
    std::uint32_t address;
    std::uint32_t value;  // the value read or written; 0 for cache operations

    bool operator==(const Access& other) const {
        return kind == other.kind && address == other.address && value == other.value;
    }
};

// Thrown by hw::halt() on the host.
struct Halted {};

class Recorder {
public:
    // Forgets every access and every scripted value.
    void reset();

    // Reads return these values first, oldest first; then `default_read`.
    std::deque<std::uint32_t> reads;
    std::uint32_t default_read = 0x20;

    std::vector<Access> accesses;
    unsigned halts = 0;
};

Recorder& recorder();

inline std::uint32_t read32(std::uint32_t address) {
    Recorder& r = recorder();
    std::uint32_t value = r.default_read;
    if (!r.reads.empty()) {
        value = r.reads.front();
        r.reads.pop_front();
    }
    r.accesses.push_back({Access::kRead, address, value});
    return value;
}

inline void write32(std::uint32_t address, std::uint32_t value) {
    recorder().accesses.push_back({Access::kWrite, address, value});
}

inline void cache_writeback_invalidate_d(std::uint32_t line) {
    recorder().accesses.push_back({Access::kCacheD, line, 0});
}

inline void cache_invalidate_i(std::uint32_t line) {
    recorder().accesses.push_back({Access::kCacheI, line, 0});
}

[[noreturn]] inline void halt() {
    ++recorder().halts;
    throw Halted{};
}

}  // namespace hw
