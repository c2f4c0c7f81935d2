// The loader's eight state words. They are all of its module-level state and
// fill the zeroed data exactly; the linker script places each by name and
// refuses any other zeroed or initialised data.
#pragma once

#include <cstdint>

// The decoder's parameters: literal context, literal position and position
// bits from the stream header, and the base of the decoder's workspace.
struct DecoderProps {
    std::uint32_t lc;
    std::uint32_t lp;
    std::uint32_t pb;
    std::uint32_t workspace;
};

extern "C" {
// Kernel-stream bytes from stream_ptr to the stream's end.
extern std::uint32_t stream_left;
// Address of the next kernel-stream byte.
extern std::uint32_t stream_ptr;
extern DecoderProps decoder_props;
// The kernel's expanded size: the low half of the stream header's size field.
extern std::uint32_t kernel_size;
// Where the kernel is expanded, written back and entered.
extern std::uint32_t kernel_addr;
}
