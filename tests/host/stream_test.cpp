// The kernel stream's header and its decoding, on host buffers that stand in
// for the image's regions. Every buffer ends at an inaccessible page, so a
// read or write one byte past the stream, the kernel's kernel_size bytes or
// the workspace faults.

#include <gtest/gtest.h>

#include "tests/support/lzma_craft.h"
#include "tests/support/lzma_stream.h"
#include "tests/support/stream_rig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds LZMA streams to the header reader and the decoder, then compares the global state and the
// output they leave. use_stream places the bytes, read_stream_header sets kernel_size,
// decoder_props, stream_ptr and stream_left, and decode comes last because it builds on them. The
// input is a bare header with filler data, a compressed sample that may then be cut or altered, or
// a sequence of symbols put together by hand. The state outlives a single case, so it is cleared
// before each one.
class StreamTest : public ::testing::Test, protected StreamRig {
protected:
    // The framework calls this once per test. Tests that loop over cases call it again themselves,
    // so that one case's results cannot pass for the next one's.
    void SetUp() override { clear_state(); }

    // Reads the header, which must be accepted, and decodes (see StreamRig).
    DecodeResult boot_stream(const Bytes& bytes, std::size_t spare = 0) {
        use_stream(bytes);
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one. Decoding therefore still goes ahead after a mismatch.
        EXPECT_EQ(read_stream_header(), StreamHeader::kAccepted);
        return decode(spare);
    }
};

// The five default data bytes are the shortest LZMA data that the decoder can start on, so header
// tests need not supply any.
Bytes with_header(std::uint8_t properties, std::uint64_t size, Bytes data = {0, 0, 0, 0, 0}) {
    Bytes s = test_stream::header(properties, 0x00800000, size);
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

// Sets the low half of a stream's size field.
void set_size(Bytes& s, std::uint32_t size) {
    for (int i = 0; i < 4; ++i) {
        // Least significant byte first: 20001 is 0x4E21 and is stored as 21 4E 00 00. Bytes 9 to
        // 12, the high half, are left alone.
        s[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
}

// The byte to split and the three parameters expected from it, where properties = lc + 9 * (lp + 5
// * pb).
struct Split {
    std::uint8_t properties;
    std::uint32_t lc, lp, pb;
};

TEST_F(StreamTest, PropertiesByteSplitsIntoLcLpPb) {
    // 44 and 45 lie on either side of a carry: 44 = 8 + 9 * 4 has the largest lc and lp with pb 0,
    // and 45 = 9 * 5 starts again with pb 1. In the same way 8 and 9 straddle the step from lc to
    // lp. 224 has each parameter at its maximum.
    const Split cases[] = {
        {0x6D, 1, 2, 2}, {44, 8, 4, 0}, {45, 0, 0, 1}, {8, 8, 0, 0}, {9, 0, 1, 0},
        {0, 0, 0, 0},    {224, 8, 4, 4}, {0x80, 2, 4, 2},
    };
    for (const Split& c : cases) {
        SCOPED_TRACE(int{c.properties});
        SetUp();
        use_stream(with_header(c.properties, 1000));
        ASSERT_EQ(read_stream_header(), StreamHeader::kAccepted);
        EXPECT_EQ(decoder_props.lc, c.lc);
        EXPECT_EQ(decoder_props.lp, c.lp);
        EXPECT_EQ(decoder_props.pb, c.pb);
        EXPECT_EQ(decoder_props.workspace, 0u);  // placed by decode_kernel only
    }
}

TEST_F(StreamTest, PropertiesByte225AndAboveAreRefusedAfterTheWholeHeaderIsRead) {
    // There are 9 * 5 * 5 = 225 combinations, numbered 0 to 224, so 225 is the first byte without
    // a meaning.
    for (int properties : {225, 226, 0xF0, 254, 255}) {
        SCOPED_TRACE(properties);
        SetUp();
        const Bytes s = with_header(static_cast<std::uint8_t>(properties), 0x00F30521);
        use_stream(s);
        EXPECT_EQ(read_stream_header(), StreamHeader::kBadProperties);
        // The size is stored and the pointer has moved past the 13 header bytes even though the
        // header is refused. The properties stay zero.
        EXPECT_EQ(kernel_size, 0x00F30521u);
        EXPECT_EQ(decoder_props.lc, 0u);
        EXPECT_EQ(decoder_props.lp, 0u);
        EXPECT_EQ(decoder_props.pb, 0u);
        EXPECT_EQ(stream_ptr, pointer_to_address(stream_->data() + 13));
        EXPECT_EQ(stream_left, s.size() - 13);
    }
}

// The header is 1 properties byte, 4 dictionary bytes and 8 size bytes, 13 in all. With 100 data
// bytes behind it, pointer plus count must land exactly on the end of the buffer.
TEST_F(StreamTest, HeaderLeavesStreamPointerOnTheLzmaData) {
    const Bytes s = with_header(0x6D, 15926561, Bytes(100, 7));
    use_stream(s);
    ASSERT_EQ(read_stream_header(), StreamHeader::kAccepted);
    EXPECT_EQ(stream_ptr, pointer_to_address(stream_->data() + 13));
    EXPECT_EQ(stream_left, 100u);
    EXPECT_EQ(stream_ptr + stream_left, pointer_to_address(stream_->end()));
    EXPECT_EQ(kernel_size, 15926561u);
}

TEST_F(StreamTest, SizeIsTheLowHalfOfTheSizeField) {
    Bytes s = with_header(0x6D, 0);
    // The low four bytes, read least significant first, are 0x00F30521 or 15926561. The 1 in the
    // fifth byte would add 4 GiB if the high half counted, but the header is accepted with the low
    // half alone.
    const std::uint8_t size_field[] = {0x21, 0x05, 0xF3, 0x00, 0x01, 0x00, 0x00, 0x00};
    std::copy(std::begin(size_field), std::end(size_field), s.begin() + 5);
    use_stream(s);
    EXPECT_EQ(read_stream_header(), StreamHeader::kAccepted);
    EXPECT_EQ(kernel_size, 15926561u);
}

TEST_F(StreamTest, SizeGuardRefusesWhatCannotBoot) {
    struct Case {
        std::uint64_t size;
        StreamHeader expected;
    };
    // Tests both sides of each limit: 0 and 1, then kKernelRoom and one more. The value with all
    // bits set is refused because its low half, 0xFFFFFFFF, exceeds the room.
    const Case cases[] = {
        {0, StreamHeader::kBadSize},
        {1, StreamHeader::kAccepted},
        {kKernelRoom, StreamHeader::kAccepted},
        {kKernelRoom + 1, StreamHeader::kBadSize},
        {~std::uint64_t{0}, StreamHeader::kBadSize},  // "size unknown"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        SetUp();
        use_stream(with_header(0x6D, c.size));
        EXPECT_EQ(read_stream_header(), c.expected);
        // kernel_size is stored before it is judged, so it holds the header's value after a
        // refusal too.
        EXPECT_EQ(kernel_size, static_cast<std::uint32_t>(c.size));
        if (c.expected != StreamHeader::kAccepted) {
            EXPECT_EQ(decoder_props.lc + decoder_props.lp + decoder_props.pb, 0u);
        }
    }
    // The properties test comes first.
    SetUp();
    // Both fields are bad here, so the result shows which one is tested first.
    use_stream(with_header(225, 0));
    EXPECT_EQ(read_stream_header(), StreamHeader::kBadProperties);
}

TEST_F(StreamTest, RealStreamDecodesToTheKernel) {
    const Bytes kernel = test_stream::sample(200000);
    // An ASSERT, because comparing the output is of no use if the decoding failed.
    ASSERT_EQ(boot_stream(test_stream::stream(kernel)), DecodeResult::kSuccess);
    EXPECT_EQ(output(kernel.size()), kernel);
    EXPECT_EQ(decoder_props.workspace, pointer_to_address(workspace_->data()));
    // The decoder reads its range once and leaves the byte reader's words alone.
    EXPECT_EQ(stream_ptr, pointer_to_address(stream_->data() + 13));
}

TEST_F(StreamTest, DictionarySizeHasNoEffect) {
    const Bytes kernel = test_stream::sample(50000, 3);
    const Bytes reference = test_stream::stream(kernel);
    // Covers zero, one, a usual size and the largest value, written little-endian into bytes 1 to
    // 4. The rest of the stream is unchanged, so the output must be the same each time.
    for (std::uint32_t dictionary : {0u, 1u, 0x00800000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(dictionary);
        SetUp();
        Bytes s = reference;
        for (int i = 0; i < 4; ++i) {
            s[1 + i] = static_cast<std::uint8_t>(dictionary >> (8 * i));
        }
        ASSERT_EQ(boot_stream(s), DecodeResult::kSuccess);
        EXPECT_EQ(output(kernel.size()), kernel);
    }
}

TEST_F(StreamTest, LargestLiteralContextDecodes) {
    const Bytes kernel = test_stream::sample(30000, 5);
    // With lc 8 and lp 4 the sum is 12, the most a valid properties byte can give. The workspace
    // is then 4 * (1846 + (768 << 12)) = 12590296 bytes.
    ASSERT_EQ(boot_stream(test_stream::stream(kernel, {8, 4, 4})), DecodeResult::kSuccess);
    EXPECT_EQ(decoder_props.lc + decoder_props.lp, 12u);
    EXPECT_EQ(workspace_->size(), 12590296u);
    EXPECT_EQ(output(kernel.size()), kernel);
}

// One missing byte is enough for an error, so the decoder must compare its position with the end
// of the stream and not read on into the inaccessible page.
TEST_F(StreamTest, StreamCutByItsLastByteIsADataError) {
    Bytes s = test_stream::stream(test_stream::sample(50000, 7));
    s.pop_back();
    EXPECT_EQ(boot_stream(s), DecodeResult::kDataError);
}

TEST_F(StreamTest, LzmaDataShorterThanFiveBytesFailsBeforeAnyOutput) {
    for (std::size_t data_bytes = 0; data_bytes < 5; ++data_bytes) {
        SCOPED_TRACE(data_bytes);
        SetUp();
        EXPECT_EQ(boot_stream(with_header(0x6D, 64, Bytes(data_bytes, 0))), DecodeResult::kDataError);
        // 0xAA is the fill pattern of the output buffer. Finding it in all 64 bytes shows that the
        // decoder gave up before it stored anything.
        EXPECT_EQ(output(64), Bytes(64, 0xAA));
    }
}

TEST_F(StreamTest, SmallerSizeThanTheDataYieldsExactlyThatManyBytes) {
    const Bytes kernel = test_stream::sample(60000, 9);
    Bytes s = test_stream::stream(kernel);
    const std::uint32_t size = 20001;
    set_size(s, size);
    // The spare byte moves the inaccessible page one byte further, so a write just past the kernel
    // shows as a changed 0xAA and not as a fault.
    ASSERT_EQ(boot_stream(s, 1), DecodeResult::kSuccess);
    EXPECT_EQ(output(size), Bytes(kernel.begin(), kernel.begin() + size));
    EXPECT_EQ(output_->data()[size], 0xAA);  // the byte after the kernel
}

TEST_F(StreamTest, BytesAfterTheLastOneTakenHaveNoEffect) {
    const Bytes kernel = test_stream::sample(60000, 11);
    Bytes s = test_stream::stream(kernel);
    // Stop at a third of the data: the last third of the stream is never reached.
    const std::uint32_t size = 20000;
    set_size(s, size);
    for (std::size_t i = s.size() - s.size() / 3; i < s.size(); ++i) {
        // XOR with a nonzero value changes each of these bytes, so a decoder that took one of them
        // would be working on different data.
        s[i] ^= 0x5A;
    }
    s.insert(s.end(), 100, 0xEE);
    ASSERT_EQ(boot_stream(s), DecodeResult::kSuccess);
    EXPECT_EQ(output(size), Bytes(kernel.begin(), kernel.begin() + size));
}

TEST_F(StreamTest, EndMarkerBeforeTheSizeIsADataError) {
    const Bytes kernel = test_stream::sample(5000, 13);
    // The header claims 5001 bytes while the data holds 5000 and then an end marker. The last
    // argument of compress asks for that marker.
    Bytes s = test_stream::header(0x6D, 1 << 23, kernel.size() + 1);
    const Bytes body = test_stream::compress(kernel, {1, 2, 2, true});
    s.insert(s.end(), body.begin(), body.end());
    EXPECT_EQ(boot_stream(s), DecodeResult::kDataError);
    // Bytes decoded before the error stay in the output, so a failed decode can leave a
    // complete-looking kernel behind. The result code is what tells them apart.
    EXPECT_EQ(output(kernel.size()), kernel);
}

// The size alone ends the decoding: after 5000 bytes the decoder stops and the marker behind them
// counts as unused data.
TEST_F(StreamTest, EndMarkerAtTheSizeIsNeverRead) {
    const Bytes kernel = test_stream::sample(5000, 15);
    Bytes s = test_stream::header(0x6D, 1 << 23, kernel.size());
    const Bytes body = test_stream::compress(kernel, {1, 2, 2, true});
    s.insert(s.end(), body.begin(), body.end());
    ASSERT_EQ(boot_stream(s), DecodeResult::kSuccess);
    EXPECT_EQ(output(kernel.size()), kernel);
}

TEST_F(StreamTest, CorruptedOpeningByteIsADataError) {
    const Bytes kernel = test_stream::sample(20000, 17);
    Bytes s = test_stream::stream(kernel);
    s[13] = 1;  // the first byte of LZMA data must be 0
    EXPECT_EQ(boot_stream(s), DecodeResult::kDataError);
}

// Crafted LZMA data: symbols that a normal encoder never writes.
Bytes crafted(lzma_craft::Encoder& encoder, std::uint64_t size) {
    // The properties come from the encoder, so the header agrees with the way the symbols were
    // coded. finish() closes the data, so the symbols must be added before this call.
    Bytes s = lzma_craft::header(encoder.properties(), 0x00800000, size);
    const Bytes data = encoder.finish();
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

TEST_F(StreamTest, MatchReachingTheFirstByteIsValidOnePastIsADataError) {
    struct Case {
        std::uint32_t distance_past_produced;  // 0: reaches the first byte exactly
        DecodeResult expected;
    };
    for (const Case c : {Case{0, DecodeResult::kSuccess}, Case{1, DecodeResult::kDataError}}) {
        SCOPED_TRACE(c.distance_past_produced);
        SetUp();
        lzma_craft::Encoder encoder(1, 2, 2);
        encoder.literals({'a', 'b', 'c', 'd', 'e'});
        // After five literals a distance of 5 points at the first byte, and copying 10 bytes
        // repeats abcde twice. With the z that makes 16 bytes. A distance of 6 would start one
        // byte before the output.
        encoder.match(5 + c.distance_past_produced, 10);
        encoder.literal('z');
        const Bytes produced = encoder.produced();
        EXPECT_EQ(boot_stream(crafted(encoder, produced.size())), c.expected);
        if (c.expected == DecodeResult::kSuccess) {
            EXPECT_EQ(output(produced.size()), produced);
        }
    }
}

TEST_F(StreamTest, OneByteRepeatAtTheFirstPositionIsADataError) {
    lzma_craft::Encoder encoder(1, 2, 2);
    // A short repeat copies one byte from the last distance used. At the first position no byte
    // has been produced, so there is nothing to copy from, whatever that distance is.
    encoder.short_rep();
    encoder.literals({'a', 'b'});
    EXPECT_EQ(boot_stream(crafted(encoder, 3)), DecodeResult::kDataError);
}

TEST_F(StreamTest, CraftedEndMarkerBeforeTheSizeIsADataError) {
    lzma_craft::Encoder encoder(1, 2, 2);
    encoder.literals({'H', 'i', '\n'});
    encoder.end_marker();
    // Three literals are followed by the marker while the header asks for 4 bytes, so the output
    // is one byte short when the marker is reached.
    EXPECT_EQ(boot_stream(crafted(encoder, 4), 0), DecodeResult::kDataError);
}

}  // namespace
