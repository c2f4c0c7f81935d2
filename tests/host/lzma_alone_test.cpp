// The .lzma test files of XZ Utils (tests/data/lzma-alone), read and decoded
// as the loader does. Some results differ from the files' own good/bad labels
// where the loader cannot or must not know better: it refuses every stream
// that does not state its size, and it stops at the stated size without
// reading further.

#include <gtest/gtest.h>

#include "tests/image/elf_file.h"
#include "tests/support/stream_rig.h"

#ifndef LZMA_ALONE_DIR
#error "LZMA_ALONE_DIR must name the folder of the test files"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Outcome { kBoots, kSizeRefused, kDataError };

struct AloneCase {
    const char* file;
    Outcome outcome;
    const char* output;  // the kernel when it boots
};

class LzmaAloneFile : public ::testing::TestWithParam<AloneCase> {};

TEST_P(LzmaAloneFile, GivesTheLoadersResult) {
    const AloneCase& c = GetParam();
    StreamRig rig;
    rig.use_stream(read_file(std::string(LZMA_ALONE_DIR) + "/" + c.file + ".lzma"));

    const StreamHeader header = read_stream_header();
    if (c.outcome == Outcome::kSizeRefused) {
        EXPECT_EQ(header, StreamHeader::kBadSize);
        return;
    }
    ASSERT_EQ(header, StreamHeader::kAccepted);
    const DecodeResult result = rig.decode();
    if (c.outcome == Outcome::kDataError) {
        EXPECT_EQ(result, DecodeResult::kDataError);
        return;
    }
    ASSERT_EQ(result, DecodeResult::kSuccess);
    const std::string expected = c.output;
    EXPECT_EQ(rig.output_->bytes(), Bytes(expected.begin(), expected.end()));
}

const AloneCase kCases[] = {
    {"good-known_size-without_eopm", Outcome::kBoots, "Hello\nWorld!\n"},
    {"good-known_size-with_eopm", Outcome::kBoots, "Hello\nWorld!\n"},
    {"good-unknown_size-with_eopm", Outcome::kSizeRefused, ""},
    {"bad-unknown_size-without_eopm", Outcome::kSizeRefused, ""},
    {"bad-too_big_size-with_eopm", Outcome::kDataError, ""},
    // Only the header's size is produced: the bytes that would make the
    // stream bad lie beyond it and are never read.
    {"bad-too_small_size-without_eopm-1", Outcome::kBoots, "Hello\nWorld!"},
    {"bad-too_small_size-without_eopm-2", Outcome::kBoots, "Hel"},
    {"bad-too_small_size-without_eopm-3", Outcome::kBoots, "Hello\nYel"},
};

INSTANTIATE_TEST_SUITE_P(Files, LzmaAloneFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

}  // namespace
