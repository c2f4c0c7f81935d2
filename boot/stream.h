// The kernel stream: a 13-byte header (properties byte, 32-bit dictionary
// size, 64-bit expanded size, all little-endian) followed by LZMA data, in
// place in the image from kernel_stream_start to kernel_stream_end.
#pragma once

#include <cstdint>

enum class StreamHeader : std::uint32_t {
    kAccepted,
    kBadProperties,  // properties byte 225 or above
    kBadSize,        // expanded size 0, or more than the kernel room holds
};

enum class DecodeResult : std::uint32_t {
    kSuccess,
    kDataError,
};

// Bytes between KERNEL_LOAD_ADDR and LOADER_LINK_ADDR: the most the kernel may
// expand to without running into the loader while it decodes.
constexpr std::uint32_t kKernelRoom = LOADER_LINK_ADDR - KERNEL_LOAD_ADDR;

// Probability entries the decoder's workspace holds for the given properties.
constexpr std::uint32_t workspace_entries(std::uint32_t lc, std::uint32_t lp) {
    return 1846 + (768u << (lc + lp));
}

extern "C" {
// The byte at stream_ptr; moves stream_ptr on and stream_left down by one.
// It makes no test: its only caller takes exactly the header's 13 bytes.
std::uint32_t stream_next_byte();

// Opens the stream, reads its whole header and sets kernel_size from it; sets
// lc, lp and pb only when it accepts.
StreamHeader read_stream_header();

// Expands the LZMA data after the header into the kernel load area with one
// call of the decoder, its workspace at the stack top.
DecodeResult decode_kernel();
}
