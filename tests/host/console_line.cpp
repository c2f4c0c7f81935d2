/*
 * Runs lp_Print on guarded copies of its arguments and gathers what came out. Two logs grow side
 * by side: the recorder holds device accesses, from which the line is rebuilt, and the wrapper at
 * the end holds console_write calls. Printing clears neither, so call reset() before a print that
 * is to be checked alone.
 */
#include "tests/host/console_line.h"

#include <gtest/gtest.h>

#include <cstring>

#include "boot/layout.h"
#include "console/lp_print.h"
#include "console/uart.h"
#include "hw/hw.h"
#include "low_memory.h"

namespace console_test {
namespace {

std::vector<Write>& recorded_writes() {
    static std::vector<Write> instance;
    return instance;
}

}  // namespace

void reset() {
    hw::recorder().reset();
    recorded_writes().clear();
}

const std::vector<Write>& writes() {
    return recorded_writes();
}

std::string line() {
    std::string bytes;
    for (const hw::Access& access : hw::recorder().accesses) {
        if (access.kind == hw::Access::kWrite && access.address == kThr) {
            // Drops the sign extension: a stored ffffffe9 gives the byte E9.
            bytes.push_back(static_cast<char>(access.value & 0xFF));
        }
    }
    return bytes;
}

// An empty log also gives true.
bool only_lsr_loads_and_thr_stores() {
    for (const hw::Access& access : hw::recorder().accesses) {
        const bool lsr_load = access.kind == hw::Access::kRead && access.address == kLsr;
        const bool thr_store = access.kind == hw::Access::kWrite && access.address == kThr;
        if (!lsr_load && !thr_store) {
            return false;
        }
    }
    return true;
}

std::uint32_t address_of(const char* string) {
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the conversion below
    // still runs after a failure.
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(string), 0xFFFFFFFFu)
        << "an \"s\" slot needs a string below 4 GiB";
    return pointer_to_address(string);
}

Printed print(const std::string& format, const std::vector<std::uint32_t>& slots) {
    GuardedBuffer text(format.size() + 1);  // zero-filled: the last byte is the NUL
    std::memcpy(text.data(), format.data(), format.size());
    // With no slots the data pointer is the guard page itself, so reading even one slot faults.
    GuardedBuffer slot_words(slots.size() * sizeof(std::uint32_t));
    if (!slots.empty()) {
        std::memcpy(slot_words.data(), slots.data(), slot_words.size());
    }
    bool halted = false;
    try {
        lp_Print(reinterpret_cast<const char*>(text.data()),
                 reinterpret_cast<const std::uint32_t*>(slot_words.data()));
    } catch (const hw::Halted&) {
        halted = true;
    }
    return {line(), halted};
}

}  // namespace console_test

// The link routes every call of console_write here first.
extern "C" void __real_console_write(std::uint32_t context, const char* buffer,
                                     std::int32_t length);
extern "C" void __wrap_console_write(std::uint32_t context, const char* buffer,
                                     std::int32_t length) {
    // Logged before the real call, so the entry survives a throw from it. The bytes are copied now
    // because `buffer` may point into print's copy of the format, which is unmapped when print
    // returns.
    console_test::recorded_writes().push_back(
        {context, buffer, length,
         length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string()});
    __real_console_write(context, buffer, length);
}
