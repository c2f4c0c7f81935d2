// Fuzz target for lp_Print with arbitrary formats. The input is a format, a
// NUL, and bytes that choose the strings the slots point at:
//
//   byte 0           the number of distinct strings, 1 + byte % 8
//   3 bytes each     a string: its length (little-endian 16 bits, modulo 301)
//                    and the character it repeats (0 stands for "s")
//   the rest         for slot i, rest[i % size] % strings picks its string
//
// Missing bytes count as 0. Every slot holds the address of one of the
// strings, so a numeric conversion prints that address and an "s" reads a
// valid string; lengths up to 300 reach past the 256-character limit. The
// format, each string and the slots end at an inaccessible page, so reading
// past a terminating NUL or past the last slot faults; the field buffer is on
// the stack, where the sanitizer watches it.
//
// The link (-Wl,--wrap=console_write) routes every console write through the
// harness, which checks each write's length, the end of the print (the
// end-of-output call, or the fatal message and the halt), and that the stores
// to the transmit holding register are exactly the bytes written.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/layout.h"
#include "console/lp_print.h"
#include "fuzz/check.h"
#include "hw/hw.h"
#include "low_memory.h"

namespace {

constexpr std::uint32_t kThr = UART_BASE + 0x00;
constexpr std::uint32_t kLsr = UART_BASE + 0x14;
// An idle 16550 reads both transmitter bits set: holding register and shift
// register empty.
constexpr std::uint32_t kLsrIdle = 0x60;

constexpr std::int32_t kFieldLimit = 256;
constexpr char kFatalText[] = "fatal error in lp_Print!";
constexpr std::int32_t kFatalLength = sizeof kFatalText - 1;

constexpr std::size_t kMaxStrings = 8;
constexpr std::uint32_t kLengthRange = 301;  // lengths 0..300

// One console write as it was made; the bytes are copied at the call, since
// the field buffer is reused for the next field.
struct Write {
    std::uint32_t context;
    std::int32_t length;
    std::string bytes;
};

std::vector<Write>& writes() {
    static std::vector<Write> instance;
    return instance;
}

// The input bytes after the format; reading past their end gives 0.
class Data {
public:
    Data(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    std::uint8_t at(std::size_t index) const { return index < size_ ? bytes_[index] : 0; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
};

// The end-of-output call: one NUL byte, which console_write does not send.
bool is_end_of_output(const Write& w) {
    return w.length == 1 && w.bytes[0] == '\0';
}

// The bytes that console_write puts on the line for the writes made: each
// byte in order, a CR after each LF, nothing for the end-of-output call.
std::string expected_line() {
    std::string line;
    for (const Write& w : writes()) {
        if (is_end_of_output(w)) {
            continue;
        }
        for (char c : w.bytes) {
            line.push_back(c);
            if (c == '\n') {
                line.push_back('\r');
            }
        }
    }
    return line;
}

// The device accesses: only LSR loads and THR stores; each store comes right
// after a load that found the holding register empty, and a load follows the
// last one; each stored word is its character sign-extended to 32 bits; and
// the characters are exactly the line the writes call for.
void check_uart_accesses() {
    const std::vector<hw::Access>& accesses = hw::recorder().accesses;
    std::string line;
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        const hw::Access& a = accesses[i];
        const bool lsr_load = a.kind == hw::Access::kRead && a.address == kLsr;
        const bool thr_store = a.kind == hw::Access::kWrite && a.address == kThr;
        CHECK(lsr_load || thr_store);
        if (thr_store) {
            CHECK(i > 0 && accesses[i - 1].kind == hw::Access::kRead &&
                  (accesses[i - 1].value & 0x20) != 0);
            CHECK(i + 1 < accesses.size() && accesses[i + 1].kind == hw::Access::kRead);
            const std::uint32_t sign_extended = static_cast<std::uint32_t>(
                static_cast<std::int32_t>(static_cast<std::int8_t>(a.value & 0xFF)));
            CHECK(a.value == sign_extended);
            line.push_back(static_cast<char>(a.value & 0xFF));
        }
    }
    CHECK(line == expected_line());
}

}  // namespace

// Every call of console_write comes here first.
extern "C" void __real_console_write(std::uint32_t context, const char* buffer,
                                     std::int32_t length);
extern "C" void __wrap_console_write(std::uint32_t context, const char* buffer,
                                     std::int32_t length) {
    // No run or field exceeds the limit; the fatal message is shorter still.
    CHECK(length >= 0 && length <= kFieldLimit);
    writes().push_back(
        {context, length, std::string(buffer, static_cast<std::size_t>(length))});
    __real_console_write(context, buffer, length);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(input, 0, size));
    const std::size_t format_length = nul != nullptr ? static_cast<std::size_t>(nul - input) : size;
    const Data data(nul != nullptr ? nul + 1 : input + size,
                    nul != nullptr ? size - format_length - 1 : 0);

    GuardedBuffer format(format_length + 1);  // zero-filled: the last byte is the NUL
    std::memcpy(format.data(), input, format_length);

    const std::size_t string_count = 1 + data.at(0) % kMaxStrings;
    std::vector<std::unique_ptr<GuardedBuffer>> strings;
    for (std::size_t k = 0; k < string_count; ++k) {
        const std::size_t entry = 1 + 3 * k;
        const std::size_t length =
            (data.at(entry) | static_cast<std::uint32_t>(data.at(entry + 1)) << 8) % kLengthRange;
        const std::uint8_t fill = data.at(entry + 2) != 0 ? data.at(entry + 2) : 's';
        // Zero-filled: the byte after the `length` fill characters is the NUL.
        strings.push_back(std::make_unique<GuardedBuffer>(length + 1));
        std::memset(strings.back()->data(), fill, length);
    }

    // Each conversion takes two format bytes at least, so the format can
    // consume no more slots than this.
    const std::size_t slot_count = format_length / 2 + 1;
    const std::size_t rest = 1 + 3 * string_count;
    const std::size_t choices = data.size() > rest ? data.size() - rest : 0;
    GuardedBuffer slot_words(slot_count * sizeof(std::uint32_t));
    std::uint32_t* slots = reinterpret_cast<std::uint32_t*>(slot_words.data());
    for (std::size_t i = 0; i < slot_count; ++i) {
        const std::size_t pick = choices != 0 ? data.at(rest + i % choices) : i;
        slots[i] = pointer_to_address(strings[pick % string_count]->data());
    }

    hw::recorder().reset();
    hw::recorder().default_read = kLsrIdle;
    writes().clear();
    bool halted = false;
    try {
        lp_Print(reinterpret_cast<const char*>(format.data()), slots);
    } catch (const hw::Halted&) {
        halted = true;
    }

    CHECK(!writes().empty());
    for (const Write& w : writes()) {
        CHECK(w.context == 0);
    }
    const Write& last = writes().back();
    if (halted) {
        // The fatal path: the message in one write, last, and one halt.
        CHECK(hw::recorder().halts == 1);
        CHECK(last.length == kFatalLength);
        CHECK(last.bytes == kFatalText);
    } else {
        // A completed print ends with the end-of-output call.
        CHECK(hw::recorder().halts == 0);
        CHECK(is_end_of_output(last));
    }
    check_uart_accesses();
    return 0;
}
