// The crafting library against the SDK's decoder: whatever symbols the
// encoder is given, LzmaDecode must read back exactly produced(), or refuse
// the symbol the decoder is meant to refuse.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "LzmaDec.h"
#include "tests/support/lzma_craft.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lzma_craft::Encoder;

void* alloc(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {alloc, release};

struct Decoded {
    SRes result;
    ELzmaStatus status;
    Bytes output;          // the first destLen bytes of the output buffer
    std::size_t consumed;  // srcLen after the call
};

// One LzmaDecode call with the output buffer as the whole dictionary. The
// dictionary size 0xFFFFFFFF keeps the decoder checking every distance
// against the bytes produced so far rather than against a window.
Decoded decode(const Encoder& encoder, const Bytes& data, std::size_t output_size,
               ELzmaFinishMode finish = LZMA_FINISH_ANY) {
    const Bytes props = lzma_craft::header(encoder.properties(), 0xFFFFFFFF, 0);
    Bytes output(output_size + 1);  // +1: a zero-sized buffer still has data()
    SizeT dest_len = output_size;
    SizeT src_len = data.size();
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    SRes result = LzmaDecode(output.data(), &dest_len, data.data(), &src_len, props.data(),
                             LZMA_PROPS_SIZE, finish, &status, &g_alloc);
    output.resize(dest_len);
    return {result, status, output, src_len};
}

// Pseudo-random bytes, different at every position, so a copy from the wrong
// distance shows.
Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes b(size);
    for (auto& x : b) {
        seed = seed * 1103515245 + 12345;
        x = static_cast<std::uint8_t>(seed >> 16);
    }
    return b;
}

// ---- Valid streams: every kind of symbol, under several lc/lp/pb ----

struct Script {
    const char* name;
    std::function<void(Encoder&)> write;
};

const Script kScripts[] = {
    {"Literals", [](Encoder& e) { e.literals(noise(600, 1)); }},
    {"ShortMatchesAndMatchedLiterals",
     [](Encoder& e) {
         e.literals({'a', 'b', 'c'});
         e.match(1, 2);    // "cc": slot 0
         e.match(3, 10);   // overlapping copy, mid lengths
         e.literal('c');   // matched literal equal to the byte at rep0
         e.match(2, 273);  // the longest length
         e.literal(0x00);  // matched literal that differs from the first bit on
         e.match(7, 9);
         e.literal(e.produced()[e.produced().size() - 7] ^ 0x01);  // differs in the last bit
         e.match(5, 17);   // the boundary between mid and high lengths
         e.match(4, 18);
         e.match(6, 3);
     }},
    {"LongDistances",
     [](Encoder& e) {
         e.literals(noise(70000, 2));
         // Slots 4..13 (reverse trees), 14 and up (direct and align bits),
         // with each length class.
         const std::uint32_t distances[] = {5, 8, 100, 127, 128, 129, 191, 192, 1000,
                                            4097, 65536, 65537, 69999, 70000};
         const std::uint32_t lengths[] = {2, 10, 273, 3, 5};
         unsigned i = 0;
         for (std::uint32_t d : distances) {
             e.match(d, lengths[i++ % 5]);
             e.literal(static_cast<std::uint8_t>(i));
         }
     }},
    {"RepsAndShortReps",
     [](Encoder& e) {
         e.literal('x');
         e.short_rep();  // initial rep0 is 1: valid from the second byte on
         e.rep(3, 2);    // the initial history is all 1s
         e.literals(noise(64, 3));
         e.match(10, 4);
         e.match(20, 5);
         e.match(30, 6);
         e.match(40, 7);  // history 40 30 20 10
         e.rep(0, 2);
         e.rep(1, 10);   // 30 40 20 10
         e.rep(2, 273);  // 20 30 40 10
         e.rep(3, 18);   // 10 20 30 40
         e.short_rep();
         e.literal('y');  // after a short rep: matched literal
         e.short_rep();
         e.short_rep();
         e.rep(1, 3);
         e.literal('z');
         e.rep(0, 17);
         e.match(3, 2);
         e.short_rep();
     }},
    {"EveryLength",
     [](Encoder& e) {
         e.literals(noise(40, 4));
         for (std::uint32_t len = Encoder::kMinLength; len <= Encoder::kMaxLength; len++) {
             e.match(1 + len % 37, len);
             e.rep(len % 4, 2 + (len * 7) % 272);
         }
     }},
};

struct Props {
    unsigned lc, lp, pb;
};

// Readable parameters in failure messages.
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }
void PrintTo(const Props& p, std::ostream* os) { *os << "lc" << p.lc << " lp" << p.lp << " pb" << p.pb; }
const Props kProps[] = {{0, 0, 0}, {1, 2, 2}, {3, 0, 2}, {8, 4, 4}};

class ValidStream : public ::testing::TestWithParam<std::tuple<Script, Props>> {};

TEST_P(ValidStream, DecodesToProduced) {
    const auto& [script, p] = GetParam();
    Encoder e(p.lc, p.lp, p.pb);
    script.write(e);
    const Bytes data = e.finish();
    ASSERT_EQ(data.at(0), 0);

    const Decoded d = decode(e, data, e.produced().size());
    EXPECT_EQ(d.result, SZ_OK);
    // The flush leaves the decoder's code at 0 after the last byte.
    EXPECT_EQ(d.status, LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
    EXPECT_EQ(d.consumed, data.size());
    EXPECT_TRUE(d.output == e.produced()) << "decoded output differs";
}

INSTANTIATE_TEST_SUITE_P(
    Craft, ValidStream, ::testing::Combine(::testing::ValuesIn(kScripts), ::testing::ValuesIn(kProps)),
    [](const auto& info) {
        const Props& p = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) + "_lc" + std::to_string(p.lc) + "lp" +
               std::to_string(p.lp) + "pb" + std::to_string(p.pb);
    });

// ---- Distances at the start of the output ----

struct Reach {
    std::size_t before;  // bytes produced before the match
    std::uint32_t extra;  // distance - before
    std::uint32_t length;
    SRes result;
};

const Reach kReaches[] = {
    {1, 0, 2, SZ_OK},          {1, 1, 2, SZ_ERROR_DATA},
    {4, 0, 10, SZ_OK},         {4, 1, 10, SZ_ERROR_DATA},    // slots 3 and 4
    {128, 0, 273, SZ_OK},      {128, 1, 273, SZ_ERROR_DATA},  // slots 13 and 14
    {70000, 0, 2, SZ_OK},      {70000, 1, 2, SZ_ERROR_DATA},  // direct and align bits
    {3, 0xFFFFFFFF - 3, 2, SZ_ERROR_DATA},                   // the largest distance that is not the marker
};

void PrintTo(const Reach& r, std::ostream* os) {
    *os << "distance " << r.before << "+" << r.extra << " after " << r.before << " bytes";
}

class MatchReach : public ::testing::TestWithParam<Reach> {};

TEST_P(MatchReach, ValidUpToTheFirstOutputByte) {
    const Reach& r = GetParam();
    Encoder e(3, 0, 2);
    e.literals(noise(r.before, 5));
    e.match(static_cast<std::uint32_t>(r.before) + r.extra, r.length);
    e.literal('!');
    const Bytes data = e.finish();

    const Decoded d = decode(e, data, e.produced().size());
    EXPECT_EQ(d.result, r.result);
    if (r.result == SZ_OK) {
        EXPECT_TRUE(d.output == e.produced()) << "decoded output differs";
        EXPECT_EQ(d.output[r.before], d.output[0]);  // the copy starts at the first byte
    }
}

INSTANTIATE_TEST_SUITE_P(Craft, MatchReach, ::testing::ValuesIn(kReaches));

// Any rep at the first position has no byte to repeat; the decoder refuses
// it before reading which rep it is.
struct FirstRep {
    const char* name;
    std::function<void(Encoder&)> write;
};

const FirstRep kFirstReps[] = {
    {"ShortRep", [](Encoder& e) { e.short_rep(); }},
    {"Rep0", [](Encoder& e) { e.rep(0, 2); }},
    {"Rep1", [](Encoder& e) { e.rep(1, 5); }},
    {"Rep3", [](Encoder& e) { e.rep(3, 273); }},
};

void PrintTo(const FirstRep& r, std::ostream* os) { *os << r.name; }

class RepAtFirstByte : public ::testing::TestWithParam<FirstRep> {};

TEST_P(RepAtFirstByte, IsDataError) {
    Encoder e(3, 0, 2);
    GetParam().write(e);
    e.literals({1, 2, 3});
    const Decoded d = decode(e, e.finish(), e.produced().size());
    EXPECT_EQ(d.result, SZ_ERROR_DATA);
    EXPECT_EQ(d.output.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Craft, RepAtFirstByte, ::testing::ValuesIn(kFirstReps),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- End marker ----

TEST(EndMarker, FinishesWithMarkWhenTheOutputHasRoom) {
    Encoder e(1, 2, 2);
    e.literals(noise(300, 6));
    e.match(300, 100);
    e.end_marker();
    const Bytes data = e.finish();

    const Decoded d = decode(e, data, e.produced().size() + 1000);
    EXPECT_EQ(d.result, SZ_OK);
    EXPECT_EQ(d.status, LZMA_STATUS_FINISHED_WITH_MARK);
    EXPECT_EQ(d.consumed, data.size());
    EXPECT_TRUE(d.output == e.produced()) << "decoded output differs";
}

TEST(EndMarker, FinishesWithMarkAtTheExactSizeWithFinishEnd) {
    Encoder e(0, 0, 0);
    e.literals(noise(50, 7));
    e.end_marker();
    const Bytes data = e.finish();

    const Decoded d = decode(e, data, e.produced().size(), LZMA_FINISH_END);
    EXPECT_EQ(d.result, SZ_OK);
    EXPECT_EQ(d.status, LZMA_STATUS_FINISHED_WITH_MARK);
    EXPECT_EQ(d.consumed, data.size());
}

// With LZMA_FINISH_ANY the decoder stops as soon as the output is full and
// does not look at the marker that follows.
TEST(EndMarker, IsNotReadAtTheExactSizeWithFinishAny) {
    Encoder e(0, 0, 0);
    e.literals(noise(50, 7));
    e.end_marker();
    const Bytes data = e.finish();

    const Decoded d = decode(e, data, e.produced().size());
    EXPECT_EQ(d.result, SZ_OK);
    EXPECT_EQ(d.status, LZMA_STATUS_NOT_FINISHED);
    EXPECT_LT(d.consumed, data.size());
}

TEST(EndMarker, AloneIsAnEmptyStream) {
    Encoder e(3, 0, 2);
    e.end_marker();
    const Bytes data = e.finish();
    const Decoded d = decode(e, data, 100);
    EXPECT_EQ(d.result, SZ_OK);
    EXPECT_EQ(d.status, LZMA_STATUS_FINISHED_WITH_MARK);
    EXPECT_EQ(d.output.size(), 0u);
}

// ---- Where the input ends ----

class Truncated : public ::testing::TestWithParam<std::size_t> {};

// Every byte the flush writes is needed: whatever the cut, the last symbols
// cannot be decoded and the decoder asks for more input.
TEST_P(Truncated, EveryShorterInputIsInputEof) {
    Encoder e(3, 0, 2);
    e.literals(noise(20, 8));
    e.match(20, 30);
    e.rep(0, 5);
    e.short_rep();
    e.literal('q');
    const Bytes full = e.finish();
    const std::size_t cut = GetParam();
    ASSERT_LT(cut, full.size());
    const Bytes data(full.begin(), full.end() - static_cast<std::ptrdiff_t>(cut));

    const Decoded d = decode(e, data, e.produced().size());
    EXPECT_EQ(d.result, SZ_ERROR_INPUT_EOF);
    EXPECT_LT(d.output.size(), e.produced().size());
}

INSTANTIATE_TEST_SUITE_P(Craft, Truncated, ::testing::Values(1, 2, 3, 4, 5, 8, 20));

TEST(InputEnd, TrailingBytesAreLeftUnread) {
    Encoder e(3, 0, 2);
    e.literals(noise(100, 9));
    e.match(50, 60);
    Bytes data = e.finish();
    const std::size_t size = data.size();
    data.insert(data.end(), 32, 0x5A);

    const Decoded d = decode(e, data, e.produced().size());
    EXPECT_EQ(d.result, SZ_OK);
    EXPECT_EQ(d.status, LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
    EXPECT_EQ(d.consumed, size);
}

// A size beyond what the data holds, with no marker: the decoder runs out of
// input after the last symbol.
TEST(InputEnd, OutputLargerThanTheDataWithoutMarkerIsInputEof) {
    Encoder e(3, 0, 2);
    e.literals(noise(100, 10));
    const Decoded d = decode(e, e.finish(), e.produced().size() + 1);
    EXPECT_EQ(d.result, SZ_ERROR_INPUT_EOF);
    EXPECT_TRUE(d.output == e.produced()) << "decoded output differs";
}

// ---- The header and the encoder's arguments ----

struct HeaderCase {
    unsigned lc, lp, pb;
    std::uint8_t byte;
};

const HeaderCase kHeaders[] = {{0, 0, 0, 0x00}, {3, 0, 2, 0x5D}, {1, 2, 2, 0x6D}, {8, 4, 4, 0xE0}};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << "lc" << c.lc << " lp" << c.lp << " pb" << c.pb;
}

class Header : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Header, LaysOutPropertiesDictionaryAndSize) {
    const HeaderCase& c = GetParam();
    EXPECT_EQ(lzma_craft::properties(c.lc, c.lp, c.pb), c.byte);
    const Bytes h = lzma_craft::header(c.byte, 0x00800000, 0x0000000123456789);
    const Bytes expected = {c.byte, 0x00, 0x00, 0x80, 0x00, 0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0};
    EXPECT_EQ(h, expected);

    CLzmaProps props;
    ASSERT_EQ(LzmaProps_Decode(&props, h.data(), LZMA_PROPS_SIZE), SZ_OK);
    EXPECT_EQ(props.lc, c.lc);
    EXPECT_EQ(props.lp, c.lp);
    EXPECT_EQ(props.pb, c.pb);
    EXPECT_EQ(props.dicSize, 0x00800000u);
}

INSTANTIATE_TEST_SUITE_P(Craft, Header, ::testing::ValuesIn(kHeaders));

TEST(Encoder, RefusesArgumentsTheFormatCannotCarry) {
    EXPECT_THROW(Encoder(9, 0, 0), std::invalid_argument);
    EXPECT_THROW(Encoder(0, 5, 0), std::invalid_argument);
    EXPECT_THROW(Encoder(0, 0, 5), std::invalid_argument);
    Encoder e(3, 0, 2);
    e.literal(1);
    EXPECT_THROW(e.match(1, 1), std::invalid_argument);
    EXPECT_THROW(e.match(1, 274), std::invalid_argument);
    EXPECT_THROW(e.match(0, 2), std::invalid_argument);
    EXPECT_THROW(e.rep(4, 2), std::invalid_argument);
    EXPECT_THROW(e.rep(0, 274), std::invalid_argument);
    e.end_marker();
    EXPECT_THROW(e.literal(1), std::logic_error);
    e.finish();
    EXPECT_THROW(e.finish(), std::logic_error);
}

TEST(Encoder, RepsMoveTheUsedDistanceToTheFront) {
    Encoder e(3, 0, 2);
    e.literals(noise(50, 11));
    e.match(10, 2);
    e.match(20, 2);
    e.match(30, 2);
    e.match(40, 2);
    using Reps = std::array<std::uint32_t, 4>;
    EXPECT_EQ(e.reps(), (Reps{40, 30, 20, 10}));
    e.rep(2, 2);
    EXPECT_EQ(e.reps(), (Reps{20, 40, 30, 10}));
    e.rep(3, 2);
    EXPECT_EQ(e.reps(), (Reps{10, 20, 40, 30}));
    e.rep(1, 2);
    EXPECT_EQ(e.reps(), (Reps{20, 10, 40, 30}));
    e.short_rep();
    e.rep(0, 2);
    EXPECT_EQ(e.reps(), (Reps{20, 10, 40, 30}));
}

}  // namespace
