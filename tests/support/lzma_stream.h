// Real kernel streams for host tests, made by the LZMA SDK's own encoder:
// the 13-byte .lzma header followed by LZMA data; and streams read back by
// the SDK's decoder.
#pragma once

#include <cstdint>
#include <vector>

namespace test_stream {

struct Options {
    unsigned lc = 1, lp = 2, pb = 2;
    bool end_marker = false;
};

// LZMA data alone (no header) for `data`.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& data, const Options& options = {});

// The 13-byte header: properties byte, dictionary size, 64-bit expanded size.
std::vector<std::uint8_t> header(std::uint8_t properties, std::uint32_t dictionary, std::uint64_t size);

// Header and data, with the exact size in the header.
std::vector<std::uint8_t> stream(const std::vector<std::uint8_t>& data, const Options& options = {});

// One decoding call by the SDK's decoder over the LZMA data of `stream` (a
// whole .lzma stream, header included) into exactly `size` bytes, told that the
// output ends there (LZMA_FINISH_END), so that it looks for an end marker after
// the last byte. `result` is the SRes and `status` the ELzmaStatus it gave;
// `consumed` counts the bytes of LZMA data it took.
struct Decoded {
    int result = 0;
    int status = 0;
    std::vector<std::uint8_t> output;
    std::size_t consumed = 0;
};
Decoded decode(const std::vector<std::uint8_t>& stream, std::size_t size);

// Deterministic sample data that compresses and exercises matches and literals.
std::vector<std::uint8_t> sample(std::size_t size, std::uint32_t seed = 1);

}  // namespace test_stream
