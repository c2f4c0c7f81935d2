// The LZMA1 model and range encoder behind lzma_craft::Encoder. The
// probability table has the decoder's layout and the symbols are coded in the
// order the decoder reads them, so each function here mirrors one branch of
// the decoder's main loop.

#include "tests/support/lzma_craft.h"

#include <stdexcept>

namespace lzma_craft {
namespace {

// The range coder: 11-bit probabilities that move by 1/32 towards each coded
// bit, and a range kept at 24 bits or more by shifting out bytes.
constexpr unsigned kProbBits = 11;
constexpr unsigned kProbInit = (1u << kProbBits) / 2;
constexpr unsigned kMoveBits = 5;
constexpr std::uint32_t kTopValue = 1u << 24;

// The model's sizes.
constexpr unsigned kNumStates = 12;
constexpr unsigned kNumLitStates = 7;  // states below this follow a literal
constexpr unsigned kPosBitsMax = 4;
constexpr unsigned kNumPosSlotBits = 6;
constexpr unsigned kNumLenToPosStates = 4;
constexpr unsigned kStartPosModelIndex = 4;  // slots below this are the distance itself
constexpr unsigned kEndPosModelIndex = 14;   // slots from here on use direct and align bits
constexpr unsigned kNumFullDistances = 1u << (kEndPosModelIndex / 2);
constexpr unsigned kNumAlignBits = 4;
constexpr unsigned kLenLowBits = 3;
constexpr unsigned kLenMidBits = 3;
constexpr unsigned kLenHighBits = 8;
constexpr unsigned kLenLowSymbols = 1u << kLenLowBits;
constexpr unsigned kLenMidSymbols = 1u << kLenMidBits;
constexpr unsigned kLiteralCoderSize = 0x300;

// One length coder: two choice bits, then a 3-bit tree per position state
// for lengths 2..9 and 10..17, or one 8-bit tree for 18..273.
constexpr std::size_t kLenChoice = 0;
constexpr std::size_t kLenChoice2 = kLenChoice + 1;
constexpr std::size_t kLenLow = kLenChoice2 + 1;
constexpr std::size_t kLenMid = kLenLow + (std::size_t{1} << (kPosBitsMax + kLenLowBits));
constexpr std::size_t kLenHigh = kLenMid + (std::size_t{1} << (kPosBitsMax + kLenMidBits));
constexpr std::size_t kLenCoderSize = kLenHigh + (std::size_t{1} << kLenHighBits);

// The whole table, in the decoder's order.
constexpr std::size_t kIsMatch = 0;
constexpr std::size_t kIsRep = kIsMatch + (kNumStates << kPosBitsMax);
constexpr std::size_t kIsRepG0 = kIsRep + kNumStates;
constexpr std::size_t kIsRepG1 = kIsRepG0 + kNumStates;
constexpr std::size_t kIsRepG2 = kIsRepG1 + kNumStates;
constexpr std::size_t kIsRep0Long = kIsRepG2 + kNumStates;
constexpr std::size_t kPosSlot = kIsRep0Long + (kNumStates << kPosBitsMax);
constexpr std::size_t kSpecPos = kPosSlot + (kNumLenToPosStates << kNumPosSlotBits);
constexpr std::size_t kAlign = kSpecPos + kNumFullDistances - kEndPosModelIndex;
constexpr std::size_t kLenCoder = kAlign + (1u << kNumAlignBits);
constexpr std::size_t kRepLenCoder = kLenCoder + kLenCoderSize;
constexpr std::size_t kLiteral = kRepLenCoder + kLenCoderSize;
static_assert(kLiteral == 1846, "the table's fixed part must match the decoder's LZMA_BASE_SIZE");

// The distance field of the end marker: all 32 bits set.
constexpr std::uint32_t kEndMarkerDistance = 0xFFFFFFFF;

// The slot of a 0-based distance: the distance itself below 4, else twice
// the index of its top bit plus the bit below it.
unsigned pos_slot(std::uint32_t distance0) {
    if (distance0 < kStartPosModelIndex)
        return distance0;
    unsigned top = 31;
    while ((distance0 >> top) == 0)
        top--;
    return 2 * top + ((distance0 >> (top - 1)) & 1);
}

void check_length(std::uint32_t length) {
    if (length < Encoder::kMinLength || length > Encoder::kMaxLength)
        throw std::invalid_argument("lzma_craft: length must be 2..273");
}

}  // namespace

std::uint8_t properties(unsigned lc, unsigned lp, unsigned pb) {
    return static_cast<std::uint8_t>((pb * 5 + lp) * 9 + lc);
}

std::vector<std::uint8_t> header(std::uint8_t properties, std::uint32_t dictionary, std::uint64_t size) {
    std::vector<std::uint8_t> h{properties};
    for (unsigned i = 0; i < 4; i++)
        h.push_back(static_cast<std::uint8_t>(dictionary >> (8 * i)));
    for (unsigned i = 0; i < 8; i++)
        h.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    return h;
}

Encoder::Encoder(unsigned lc, unsigned lp, unsigned pb) : lc_(lc), lp_(lp), pb_(pb) {
    if (lc > 8 || lp > 4 || pb > 4)
        throw std::invalid_argument("lzma_craft: lc must be 0..8, lp and pb 0..4");
    probs_.assign(kLiteral + (std::size_t{kLiteralCoderSize} << (lc + lp)), kProbInit);
}

std::uint8_t Encoder::properties() const { return lzma_craft::properties(lc_, lp_, pb_); }

// ---- The range coder ----

void Encoder::encode_bit(Prob& prob, unsigned bit) {
    std::uint32_t bound = (range_ >> kProbBits) * prob;
    if (bit == 0) {
        range_ = bound;
        prob = static_cast<Prob>(prob + (((1u << kProbBits) - prob) >> kMoveBits));
    } else {
        low_ += bound;
        range_ -= bound;
        prob = static_cast<Prob>(prob - (prob >> kMoveBits));
    }
    while (range_ < kTopValue) {
        range_ <<= 8;
        shift_low();
    }
}

// The low `count` bits of `value`, most significant first, each with a fixed
// probability of one half (no model).
void Encoder::encode_direct(std::uint32_t value, unsigned count) {
    while (count-- != 0) {
        range_ >>= 1;
        if ((value >> count) & 1)
            low_ += range_;
        while (range_ < kTopValue) {
            range_ <<= 8;
            shift_low();
        }
    }
}

// Moves the top byte of the 32-bit low out. A byte of 0xFF may still take a
// carry from a later addition to low, so a run of them waits in cache_size_
// behind the byte in cache_ until the carry is known.
void Encoder::shift_low() {
    if (low_ < 0xFF000000u || low_ >= (std::uint64_t{1} << 32)) {
        std::uint8_t carry = static_cast<std::uint8_t>(low_ >> 32);
        std::uint8_t pending = cache_;
        do {
            out_.push_back(static_cast<std::uint8_t>(pending + carry));
            pending = 0xFF;
        } while (--cache_size_ != 0);
        cache_ = static_cast<std::uint8_t>(low_ >> 24);
    }
    cache_size_++;
    low_ = (low_ & 0x00FFFFFF) << 8;
}

// `count` bits of `value`, most significant first, through a binary tree of
// probabilities rooted at probs[1].
void Encoder::bit_tree(Prob* probs, unsigned count, std::uint32_t value) {
    unsigned node = 1;
    while (count-- != 0) {
        unsigned bit = (value >> count) & 1;
        encode_bit(probs[node], bit);
        node = 2 * node + bit;
    }
}

// The same tree walked least significant bit first, as the decoder reads the
// low bits of distances.
void Encoder::bit_tree_reverse(Prob* probs, unsigned count, std::uint32_t value) {
    unsigned node = 1;
    for (unsigned i = 0; i < count; i++) {
        unsigned bit = (value >> i) & 1;
        encode_bit(probs[node], bit);
        node = 2 * node + bit;
    }
}

std::vector<std::uint8_t> Encoder::finish() {
    if (flushed_)
        throw std::logic_error("lzma_craft: finish() called twice");
    // Five shifts push out the cached byte and all four bytes of low, so the
    // decoder's code ends up exactly 0 after the last byte.
    for (unsigned i = 0; i < 5; i++)
        shift_low();
    flushed_ = true;
    ended_ = true;
    return out_;
}

// ---- The model ----

void Encoder::check_open() const {
    if (ended_)
        throw std::logic_error("lzma_craft: no symbol may follow end_marker() or finish()");
}

unsigned Encoder::pos_state() const {
    return static_cast<std::uint32_t>(produced_.size()) & ((1u << pb_) - 1);
}

std::uint8_t Encoder::byte_at(std::uint32_t distance) const {
    if (distance > produced_.size())
        return 0;
    return produced_[produced_.size() - distance];
}

void Encoder::copy(std::uint32_t distance, std::uint32_t length) {
    // One byte at a time, so a distance shorter than the length repeats the
    // bytes just written, as the decoder's copy does.
    for (std::uint32_t i = 0; i < length; i++)
        produced_.push_back(byte_at(distance));
}

void Encoder::literal(std::uint8_t byte) {
    check_open();
    const unsigned state = state_;
    encode_bit(probs_[kIsMatch + (state << kPosBitsMax) + pos_state()], 0);

    // The literal coder is chosen by the low lp bits of the position and the
    // top lc bits of the previous byte (0 before the first byte).
    const std::uint32_t pos = static_cast<std::uint32_t>(produced_.size());
    const unsigned previous = produced_.empty() ? 0 : produced_.back();
    Prob* coder = &probs_[kLiteral + kLiteralCoderSize * (((pos & ((1u << lp_) - 1)) << lc_) +
                                                          (previous >> (8 - lc_)))];
    if (state < kNumLitStates) {
        bit_tree(coder, 8, byte);
    } else {
        // A matched literal: while the bits agree with the byte at rep0, each
        // bit is coded with probabilities chosen by that byte's bit as well;
        // after the first difference the plain tree takes over.
        unsigned match_byte = byte_at(reps_[0]);
        unsigned offs = 0x100;
        unsigned symbol = 1;
        for (int i = 7; i >= 0; i--) {
            match_byte <<= 1;
            const unsigned match_bit = match_byte & offs;
            const unsigned bit = (byte >> i) & 1;
            encode_bit(coder[offs + match_bit + symbol], bit);
            symbol = 2 * symbol + bit;
            offs &= bit ? match_bit : ~match_bit;
        }
    }
    state_ = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
    produced_.push_back(byte);
}

void Encoder::literals(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes)
        literal(b);
}

void Encoder::encode_length(std::size_t coder, std::uint32_t length) {
    Prob* p = &probs_[coder];
    const std::uint32_t l = length - kMinLength;
    const unsigned ps = pos_state();
    if (l < kLenLowSymbols) {
        encode_bit(p[kLenChoice], 0);
        bit_tree(p + kLenLow + (ps << kLenLowBits), kLenLowBits, l);
    } else if (l < kLenLowSymbols + kLenMidSymbols) {
        encode_bit(p[kLenChoice], 1);
        encode_bit(p[kLenChoice2], 0);
        bit_tree(p + kLenMid + (ps << kLenMidBits), kLenMidBits, l - kLenLowSymbols);
    } else {
        encode_bit(p[kLenChoice], 1);
        encode_bit(p[kLenChoice2], 1);
        bit_tree(p + kLenHigh, kLenHighBits, l - kLenLowSymbols - kLenMidSymbols);
    }
}

// A 0-based distance: its slot through the tree for the length's class, then
// the bits below the slot's top two, either through the small reverse trees
// or as direct bits followed by four reversed align bits.
void Encoder::encode_distance(std::uint32_t distance0, std::uint32_t length) {
    const std::uint32_t l = length - kMinLength;
    const unsigned len_state = l < kNumLenToPosStates ? l : kNumLenToPosStates - 1;
    const unsigned slot = pos_slot(distance0);
    bit_tree(&probs_[kPosSlot + (len_state << kNumPosSlotBits)], kNumPosSlotBits, slot);
    if (slot < kStartPosModelIndex)
        return;
    const unsigned footer_bits = (slot >> 1) - 1;
    const std::uint32_t base = (2 | (slot & 1)) << footer_bits;
    const std::uint32_t reduced = distance0 - base;
    if (slot < kEndPosModelIndex) {
        bit_tree_reverse(&probs_[kSpecPos + base - slot - 1], footer_bits, reduced);
    } else {
        encode_direct(reduced >> kNumAlignBits, footer_bits - kNumAlignBits);
        bit_tree_reverse(&probs_[kAlign], kNumAlignBits, reduced & ((1u << kNumAlignBits) - 1));
    }
}

void Encoder::match(std::uint32_t distance, std::uint32_t length) {
    check_open();
    check_length(length);
    if (distance == 0)
        throw std::invalid_argument("lzma_craft: distance 0 is the end marker; use end_marker()");
    const unsigned state = state_;
    encode_bit(probs_[kIsMatch + (state << kPosBitsMax) + pos_state()], 1);
    encode_bit(probs_[kIsRep + state], 0);
    encode_length(kLenCoder, length);
    encode_distance(distance - 1, length);
    reps_ = {{distance, reps_[0], reps_[1], reps_[2]}};
    state_ = state < kNumLitStates ? 7 : 10;
    copy(distance, length);
}

void Encoder::rep(unsigned index, std::uint32_t length) {
    check_open();
    check_length(length);
    if (index > 3)
        throw std::invalid_argument("lzma_craft: rep index must be 0..3");
    const unsigned state = state_;
    const unsigned ps = pos_state();
    encode_bit(probs_[kIsMatch + (state << kPosBitsMax) + ps], 1);
    encode_bit(probs_[kIsRep + state], 1);
    if (index == 0) {
        encode_bit(probs_[kIsRepG0 + state], 0);
        encode_bit(probs_[kIsRep0Long + (state << kPosBitsMax) + ps], 1);
    } else {
        encode_bit(probs_[kIsRepG0 + state], 1);
        encode_bit(probs_[kIsRepG1 + state], index == 1 ? 0 : 1);
        if (index >= 2)
            encode_bit(probs_[kIsRepG2 + state], index == 2 ? 0 : 1);
    }
    // The used distance moves to the front; the ones before it move down one.
    const std::uint32_t distance = reps_[index];
    for (unsigned i = index; i > 0; i--)
        reps_[i] = reps_[i - 1];
    reps_[0] = distance;
    encode_length(kRepLenCoder, length);
    state_ = state < kNumLitStates ? 8 : 11;
    copy(distance, length);
}

void Encoder::short_rep() {
    check_open();
    const unsigned state = state_;
    const unsigned ps = pos_state();
    encode_bit(probs_[kIsMatch + (state << kPosBitsMax) + ps], 1);
    encode_bit(probs_[kIsRep + state], 1);
    encode_bit(probs_[kIsRepG0 + state], 0);
    encode_bit(probs_[kIsRep0Long + (state << kPosBitsMax) + ps], 0);
    state_ = state < kNumLitStates ? 9 : 11;
    copy(reps_[0], 1);
}

void Encoder::end_marker() {
    check_open();
    const unsigned state = state_;
    encode_bit(probs_[kIsMatch + (state << kPosBitsMax) + pos_state()], 1);
    encode_bit(probs_[kIsRep + state], 0);
    encode_length(kLenCoder, kMinLength);
    encode_distance(kEndMarkerDistance, kMinLength);
    ended_ = true;
}

}  // namespace lzma_craft
