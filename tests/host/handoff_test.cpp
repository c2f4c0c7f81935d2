// The flush's line arithmetic, through the recording hardware seam.

#include <gtest/gtest.h>

#include "boot/handoff.h"
#include "hw/hw.h"

namespace {

// Both line fields are start addresses of 32-byte cache lines, and last_line is inclusive: it is
// the line holding the byte at address + size - 1.
struct FlushCase {
    std::uint32_t address, size;
    std::uint32_t first_line, last_line;
};

class FlushTest : public ::testing::TestWithParam<FlushCase> {};

TEST_P(FlushTest, VisitsEachLineOnceDataCacheFirst) {
    const FlushCase& c = GetParam();
    hw::recorder().reset();
    flush_kernel_caches(c.address, c.size);

    const auto& accesses = hw::recorder().accesses;
    // For address 0x8006001F and size 2 the lines start at 0x80060000 and 0x80060020, so this
    // gives 32 / 32 + 1 = 2.
    const std::uint32_t lines = (c.last_line - c.first_line) / 32 + 1;
    // Must hold before the loop, which indexes two entries per line.
    ASSERT_EQ(accesses.size(), 2u * lines);
    for (std::uint32_t i = 0; i < lines; ++i) {
        const std::uint32_t line = c.first_line + 32 * i;
        // Data cache first: the instruction cache refills from memory, which must already hold the
        // written-back bytes.
        ASSERT_EQ(accesses[2 * i], (hw::Access{hw::Access::kCacheD, line, 0})) << i;
        ASSERT_EQ(accesses[2 * i + 1], (hw::Access{hw::Access::kCacheI, line, 0})) << i;
    }
}

// The sizes step across line ends: 32 aligned bytes need one line, but 33, or 32 starting at
// offset 0x10, need two.
INSTANTIATE_TEST_SUITE_P(
    Lines, FlushTest,
    ::testing::Values(FlushCase{0x80060000, 1, 0x80060000, 0x80060000},
                      FlushCase{0x80060000, 32, 0x80060000, 0x80060000},
                      FlushCase{0x80060000, 33, 0x80060000, 0x80060020},
                      FlushCase{0x80060010, 32, 0x80060000, 0x80060020},
                      FlushCase{0x8006001F, 2, 0x80060000, 0x80060020},
                      // The demo-sized kernel: 497,706 lines.
                      FlushCase{0x80060000, 15926561, 0x80060000, 0x80F90520},
                      // The whole kernel room, up to the loader's first byte.
                      FlushCase{0x80060000, 24772608, 0x80060000, 0x817FFFE0}));

}  // namespace
