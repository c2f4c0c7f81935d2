// Real kernel streams for host tests, made by the LZMA SDK's own encoder:
// the 13-byte .lzma header followed by LZMA data.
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

// Deterministic sample data that compresses and exercises matches and literals.
std::vector<std::uint8_t> sample(std::size_t size, std::uint32_t seed = 1);

}  // namespace test_stream
