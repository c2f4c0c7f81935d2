// LZMA1 data crafted symbol by symbol, for host tests that need streams a
// normal encoder never writes: matches that reach before the first output
// byte, a rep at the very first position, an end marker before the header's
// size, data cut short. The encoder runs the same adaptive model as the
// decoder, so whatever sequence of symbols it is given, the decoder reads
// back exactly those symbols, valid or not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzma_craft {

// The properties byte of the header: (pb * 5 + lp) * 9 + lc.
std::uint8_t properties(unsigned lc, unsigned lp, unsigned pb);

// The 13-byte .lzma header: properties byte, 32-bit dictionary size, 64-bit
// expanded size (all ones for "unknown, ends with a marker"), little-endian.
std::vector<std::uint8_t> header(std::uint8_t properties, std::uint32_t dictionary, std::uint64_t size);

class Encoder {
public:
    static constexpr std::uint32_t kMinLength = 2;
    static constexpr std::uint32_t kMaxLength = 273;

    // lc 0..8, lp 0..4, pb 0..4; anything else throws std::invalid_argument.
    Encoder(unsigned lc, unsigned lp, unsigned pb);

    // One byte as a literal. Right after a match or a rep the decoder reads it
    // as a matched literal (against the byte at rep0), and so it is coded here.
    void literal(std::uint8_t byte);
    // Each byte of `bytes` as a literal.
    void literals(const std::vector<std::uint8_t>& bytes);

    // A new match: `distance` 1 is the previous byte, and any value up to
    // 0xFFFFFFFF is coded as given, including ones that reach before the first
    // output byte. `length` is 2..273.
    void match(std::uint32_t distance, std::uint32_t length);

    // A long rep of the distance at `index` (0..3) in the history, length 2..273.
    void rep(unsigned index, std::uint32_t length);

    // One byte repeated from rep0 ("short rep").
    void short_rep();

    // The end-of-data marker: a match of length 2 whose distance field is all
    // ones. The decoder stops there, so no symbol may follow it.
    void end_marker();

    // Flushes the range coder and returns the LZMA data (its first byte is
    // always 0). No symbol may follow.
    std::vector<std::uint8_t> finish();

    // What a decoder outputs for the symbols so far. Bytes that a match or rep
    // copies from before the first output byte read as 0 here; the decoder
    // itself refuses such a symbol.
    const std::vector<std::uint8_t>& produced() const { return produced_; }

    // The distance history, most recent first (1-based: 1 is the previous byte).
    const std::array<std::uint32_t, 4>& reps() const { return reps_; }

    // The properties byte for this encoder's lc, lp and pb.
    std::uint8_t properties() const;

private:
    using Prob = std::uint16_t;

    // The range coder.
    void encode_bit(Prob& prob, unsigned bit);
    void encode_direct(std::uint32_t value, unsigned count);
    void shift_low();
    void bit_tree(Prob* probs, unsigned count, std::uint32_t value);
    void bit_tree_reverse(Prob* probs, unsigned count, std::uint32_t value);

    // The model.
    void check_open() const;
    std::uint8_t byte_at(std::uint32_t distance) const;
    void encode_length(std::size_t coder, std::uint32_t length);
    void encode_distance(std::uint32_t distance0, std::uint32_t length);
    void copy(std::uint32_t distance, std::uint32_t length);
    unsigned pos_state() const;

    unsigned lc_, lp_, pb_;

    std::uint64_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFF;
    std::uint8_t cache_ = 0;
    std::uint64_t cache_size_ = 1;
    std::vector<std::uint8_t> out_;

    unsigned state_ = 0;
    std::array<std::uint32_t, 4> reps_{{1, 1, 1, 1}};
    std::vector<std::uint8_t> produced_;
    bool ended_ = false;    // after end_marker(): the decoder reads no further symbol
    bool flushed_ = false;  // after finish()

    // The probabilities are kept in the decoder's order, one flat table, so
    // that the indexing below reads like the decoder's.
    std::vector<Prob> probs_;
};

}  // namespace lzma_craft
