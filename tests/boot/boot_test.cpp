// Whole boots of built images in the board simulator: start-up on both of
// its paths, the boot of the demo kernel to its entry, and every failure end.
// Addresses come from each image's own linked symbols.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "sim/board.h"
#include "sim/elf.h"
#include "sim/layout.h"
#include "tests/image/elf_file.h"
#include "tests/support/boot_console.h"

#ifndef BUILD_DIR
#error "BUILD_DIR must name the build folder"
#endif

namespace {

using boardsim::Event;
using boardsim::EventKind;
using boardsim::StopReason;
using Bytes = std::vector<std::uint8_t>;
using Args = std::array<std::uint32_t, 4>;

constexpr std::uint32_t kLoad = KERNEL_LOAD_ADDR;
constexpr std::uint32_t kLink = LOADER_LINK_ADDR;
const std::string kBuild = BUILD_DIR;

const std::string kBanner = banner(LOADER_VERSION);
const std::string kBooted =
    kBanner + wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n");
const std::string kBadProperties = kBanner + wire("Incorrect LZMA stream properties!\n\nSystem halted!\n");
const std::string kBadSize = kBanner + wire("Incorrect LZMA stream size!\n\nSystem halted!\n");
const std::string kDataError =
    kBanner + wire("Decompressing kernel... failed, data error!\n\nSystem halted!\n");

const Args kArgPatterns[] = {
    {0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0x0BADF00D},
    {0, 0, 0, 0},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
};

// What follows the loaded image in memory: the copy takes as much of it as
// lies below the zeroed data (0 to 7 bytes).
const Bytes kGap = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};

// One built image: its container, raw bytes and the linked loader's symbols.
struct Image {
    explicit Image(const std::string& dir)
        : dir(dir),
          symbols(boardsim::Symbols::from_file(dir + "/loader.linked.elf")),
          raw(read_file(dir + "/loader.bin")),
          layout(boardsim::loader_layout(symbols, raw)) {}

    std::uint32_t sym(const char* name) const { return symbols.at(name); }

    std::string dir;
    boardsim::Symbols symbols;
    Bytes raw;
    boardsim::LoaderLayout layout;
};

const Image& image(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Image>> images;
    auto& slot = images[name];
    if (!slot) {
        slot = std::make_unique<Image>(name == "main" ? kBuild : kBuild + "/img/" + name);
    }
    return *slot;
}

// Every boot runs under the referee: each store must fall in the memory the
// loader owns, and the stack is painted so its depth shows.
boardsim::Config refereed(const Image& img, boardsim::Config config = {}) {
    config.allowed_stores = img.layout.stores();
    config.stack = img.layout.stack;
    return config;
}

void expect_referee_clean(const Image& img, const boardsim::Result& r) {
    ASSERT_TRUE(r.strays.has_value());
    EXPECT_EQ(r.strays->count, 0u) << "first stray at pc " << std::hex
                                   << (r.strays->first.empty() ? 0 : r.strays->first[0].pc);
    ASSERT_TRUE(r.stack.has_value());
    EXPECT_LT(r.stack->high_water, 2048u);
    const std::string name = img.dir == kBuild ? "main" : img.dir.substr(img.dir.rfind('/') + 1);
    std::printf("[ referee  ] %s: no stray store; stack high-water mark %u of 8192 bytes\n",
                name.c_str(), r.stack->high_water);
}

std::vector<Event> of_kind(const boardsim::Result& r, EventKind kind) {
    std::vector<Event> out;
    std::copy_if(r.trace.begin(), r.trace.end(), std::back_inserter(out),
                 [kind](const Event& e) { return e.kind == kind; });
    return out;
}

// Index in the trace of the first event matching `pred`, or the trace's size.
template <typename Pred>
std::size_t first_index(const boardsim::Result& r, Pred pred) {
    return std::find_if(r.trace.begin(), r.trace.end(), pred) - r.trace.begin();
}

// Every 32-byte line of [first, end) gets Hit_Writeback_Inv_D then
// Hit_Invalidate_I, in ascending order: the events from `at` on.
void expect_line_pairs(const std::vector<Event>& cache, std::size_t at, std::uint32_t first,
                       std::uint32_t end) {
    const std::size_t lines = (end - first) / 32;
    ASSERT_GE(cache.size(), at + 2 * lines);
    for (std::size_t i = 0; i < lines; ++i) {
        const std::uint32_t line = first + 32 * static_cast<std::uint32_t>(i);
        const Event& d = cache[at + 2 * i];
        const Event& ic = cache[at + 2 * i + 1];
        ASSERT_TRUE(d.op == 0x15 && d.address == line) << "line " << std::hex << line;
        ASSERT_TRUE(ic.op == 0x10 && ic.address == line) << "line " << std::hex << line;
    }
}

struct Cp0Write {
    std::uint8_t reg, sel;
    std::uint32_t value;
    bool operator==(const Cp0Write& o) const { return reg == o.reg && sel == o.sel && value == o.value; }
};

std::vector<Cp0Write> cp0_writes(const boardsim::Result& r) {
    std::vector<Cp0Write> out;
    for (const Event& e : of_kind(r, EventKind::cp0_write)) {
        out.push_back({e.reg, e.sel, e.value});
    }
    return out;
}

std::vector<Cp0Write> startup_writes(std::uint32_t status, std::uint32_t config) {
    return {{18, 0, 0}, {19, 0, 0}, {13, 0, 0}, {12, 0, (status | 0x1000001F) ^ 0x1F},
            {16, 0, (config & ~7u) | 3}, {9, 0, 0}, {11, 0, 0}};
}

// The trace's first `count` events in short: "mtc0 12", "ehb",
// "store 81800000", "cache 15 81800000", ...
std::vector<std::string> trace_head(const boardsim::Result& r, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < std::min(count, r.trace.size()); ++i) {
        const Event& e = r.trace[i];
        char text[32];
        switch (e.kind) {
        case EventKind::cp0_write: std::snprintf(text, sizeof text, "mtc0 %u", e.reg); break;
        case EventKind::store: std::snprintf(text, sizeof text, "store %08x", e.address); break;
        case EventKind::cache: std::snprintf(text, sizeof text, "cache %02x %08x", e.op, e.address); break;
        default: std::snprintf(text, sizeof text, "%s", boardsim::to_string(e.kind));
        }
        out.push_back(text);
    }
    return out;
}

// Start-up's processor state, then the first watched store: one barrier
// directly after the Status write, the other directly after the Compare
// write.
std::vector<std::string> startup_head(std::uint32_t first_store) {
    char store[32];
    std::snprintf(store, sizeof store, "store %08x", first_store);
    return {"mtc0 18", "mtc0 19", "mtc0 13", "mtc0 12", "ehb",
            "mtc0 16", "mtc0 9",  "mtc0 11", "ehb",     store};
}

// ---- Start-up -------------------------------------------------------------

struct StartupCase {
    const char* image;
    Args args;
};

class StartupFromLoadAddress : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupFromLoadAddress, ReachesBootMainWithTheImageMovedAndTheStateSet) {
    const Image& img = image(GetParam().image);
    const Args& args = GetParam().args;
    const std::uint32_t zeroed = img.sym("zeroed_data_start");
    boardsim::Config config;
    config.args = args;
    config.stop_at = img.sym("boot_main");
    config.watch_stores = {{kLink, 4}, {zeroed, 32}};  // the copy's first word and the zero fill
    boardsim::Board board(refereed(img, config));
    board.load_elf_file(img.dir + "/loader.elf", kGap);
    board.write(zeroed, Bytes(32, 0x5C));  // garbage where the state words go

    const boardsim::Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::stop_address) << r.detail;
    expect_referee_clean(img, r);
    EXPECT_EQ(r.pc, img.sym("boot_main"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.regs.gpr[4 + i], args[i]) << "a" << i;
    }
    EXPECT_EQ(r.regs.gpr[29], img.sym("stack_top") - 16);
    EXPECT_EQ(board.read(zeroed, 32), Bytes(32, 0));

    // The copy: the raw image, then the bytes that followed it, up to the zeroed data.
    Bytes expected = img.raw;
    const std::size_t gap = zeroed - kLink - img.raw.size();
    ASSERT_LT(gap, 8u);
    expected.insert(expected.end(), kGap.begin(), kGap.begin() + gap);
    EXPECT_TRUE(board.read(kLink, zeroed - kLink) == expected);

    // Every copied line, data cache first, then one SYNC before the zero fill.
    const auto cache = of_kind(r, EventKind::cache);
    EXPECT_EQ(cache.size(), 2 * (zeroed / 32 * 32 - kLink) / 32);
    expect_line_pairs(cache, 0, kLink, zeroed & ~31u);
    ASSERT_EQ(of_kind(r, EventKind::sync).size(), 1u);
    const std::size_t sync = first_index(r, [](const Event& e) { return e.kind == EventKind::sync; });
    const std::size_t last_cache =
        r.trace.rend() - std::find_if(r.trace.rbegin(), r.trace.rend(),
                                      [](const Event& e) { return e.kind == EventKind::cache; }) - 1;
    const std::size_t zero_fill = first_index(
        r, [zeroed](const Event& e) { return e.kind == EventKind::store && e.address == zeroed; });
    EXPECT_LT(last_cache, sync);
    EXPECT_LT(sync, zero_fill);
    EXPECT_EQ(of_kind(r, EventKind::store).size(), 9u);
    EXPECT_EQ(cp0_writes(r), startup_writes(r.entry_status, r.entry_config));
    // Both barriers come before the copy's first store, and no other is made.
    EXPECT_EQ(trace_head(r, 10), startup_head(kLink));
    EXPECT_EQ(of_kind(r, EventKind::ehb).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Images, StartupFromLoadAddress,
                         ::testing::Values(StartupCase{"main", kArgPatterns[0]},
                                           StartupCase{"main", kArgPatterns[1]},
                                           StartupCase{"main", kArgPatterns[2]},
                                           StartupCase{"gap0", kArgPatterns[0]},
                                           StartupCase{"gap7", kArgPatterns[0]}),
                         [](const auto& info) {
                             return std::string(info.param.image) + "_" + std::to_string(info.index);
                         });

TEST(StartupFromLinkAddress, MakesNoCopyNoCacheOperationAndNoSync) {
    const Image& img = image("small");
    const std::uint32_t zeroed = img.sym("zeroed_data_start");
    boardsim::Config config;
    config.args = kArgPatterns[0];
    config.stop_at = img.sym("boot_main");
    config.watch_stores = {{kLink, zeroed + 32 - kLink}};
    boardsim::Board board(refereed(img, config));
    board.load_raw(img.raw, kLink);
    board.write(zeroed, Bytes(32, 0xC3));

    const boardsim::Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::stop_address) << r.detail;
    expect_referee_clean(img, r);
    EXPECT_EQ(r.pc, img.sym("boot_main"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.regs.gpr[4 + i], kArgPatterns[0][i]);
    }
    EXPECT_EQ(r.regs.gpr[29], img.sym("stack_top") - 16);
    EXPECT_EQ(board.read(zeroed, 32), Bytes(32, 0));
    EXPECT_TRUE(of_kind(r, EventKind::cache).empty());
    EXPECT_TRUE(of_kind(r, EventKind::sync).empty());
    const auto stores = of_kind(r, EventKind::store);
    ASSERT_EQ(stores.size(), 8u);  // the zero fill alone
    for (std::size_t i = 0; i < stores.size(); ++i) {
        EXPECT_EQ(stores[i].address, zeroed + 4 * i);
    }
    EXPECT_EQ(cp0_writes(r), startup_writes(r.entry_status, r.entry_config));
    EXPECT_EQ(trace_head(r, 10), startup_head(zeroed));
    EXPECT_EQ(of_kind(r, EventKind::ehb).size(), 2u);
}

struct Cp0Case {
    const char* name;
    std::uint32_t status, config;
};

class StartupCp0 : public ::testing::TestWithParam<Cp0Case> {};

TEST_P(StartupCp0, SetsItsFieldsAndKeepsTheRest) {
    const Image& img = image("small");
    boardsim::Config config;
    config.status = GetParam().status;
    config.config = GetParam().config;
    config.stop_at = img.sym("boot_main");
    boardsim::Board board(refereed(img, config));
    board.load_elf_file(img.dir + "/loader.elf", kGap);
    const boardsim::Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::stop_address) << r.detail;
    expect_referee_clean(img, r);
    ASSERT_EQ(r.entry_status, GetParam().status);
    EXPECT_EQ(cp0_writes(r), startup_writes(GetParam().status, r.entry_config));
    // Read back: CU0 on, KSU/ERL/EXL/IE off, BEV and the mask as they were; K0 = 3.
    EXPECT_EQ(r.regs.status & 0x1040FF1F, (GetParam().status & 0x0040FF00) | 0x10000000);
    EXPECT_EQ(r.regs.config & 7, 3u);
    EXPECT_EQ(r.regs.config & ~7u, r.entry_config & ~7u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StartupCp0,
    ::testing::Values(Cp0Case{"Reset", 0x00400004, 0x80008482},
                      // BEV, IM7..IM0, KSU 2 (user), ERL, EXL, IE.
                      Cp0Case{"Hostile", 0x0040FF17, 0x80008482},
                      Cp0Case{"AlreadySet", 0x10000000, 0x80008483}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Whole boots ----------------------------------------------------------

class KernelBoot : public ::testing::Test {
protected:
    boardsim::Result boot(const std::string& name, const Args& args, boardsim::Config config = {}) {
        const Image& img = image(name);
        config.args = args;
        board_ = std::make_unique<boardsim::Board>(refereed(img, config));
        board_->load_elf_file(img.dir + "/loader.elf", kGap);
        boardsim::Result r = board_->run();
        expect_referee_clean(img, r);
        return r;
    }

    void expect_handed_over(const boardsim::Result& r, const std::string& name, const Args& args) {
        ASSERT_EQ(r.reason, StopReason::kernel_entry) << r.detail;
        ASSERT_TRUE(r.kernel_entry.has_value());
        const boardsim::Registers& at = *r.kernel_entry;
        EXPECT_EQ(at.pc, kLoad);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(at.gpr[4 + i], args[i]) << "a" << i;
        }
        EXPECT_EQ(at.gpr[25], kLoad);  // t9
        EXPECT_EQ(at.gpr[29], image(name).sym("stack_top") - 16);
        EXPECT_EQ(r.console, kBooted);
    }

    std::unique_ptr<boardsim::Board> board_;
};

TEST_F(KernelBoot, DemoKernelIsExpandedFlushedAndEntered) {
    const Args& args = kArgPatterns[0];
    const boardsim::Result r = boot("main", args);
    expect_handed_over(r, "main", args);

    const Bytes kernel = read_file(kBuild + "/kernels/demo.bin");
    EXPECT_TRUE(board_->read(kLoad, static_cast<std::uint32_t>(kernel.size())) == kernel);

    // After start-up's lines, exactly the kernel's lines, and nothing else.
    const Image& img = image("main");
    const std::uint32_t copy_end = img.sym("zeroed_data_start") & ~31u;
    const std::size_t startup_ops = 2 * (copy_end - kLink) / 32;
    const auto cache = of_kind(r, EventKind::cache);
    const std::uint32_t kernel_end = (kLoad + static_cast<std::uint32_t>(kernel.size()) + 31) & ~31u;
    ASSERT_EQ(cache.size(), startup_ops + 2 * (kernel_end - kLoad) / 32);
    expect_line_pairs(cache, startup_ops, kLoad, kernel_end);

    // "done!" is on the wire before the first kernel line is flushed, and the
    // final message after the last.
    std::size_t cache_seen = 0, thr_bytes = 0, first_flush_bytes = 0, last_flush_bytes = 0;
    for (const Event& e : r.trace) {
        if (e.kind == EventKind::uart_write) {
            ++thr_bytes;
        } else if (e.kind == EventKind::cache && ++cache_seen > startup_ops) {
            if (cache_seen == startup_ops + 1) {
                first_flush_bytes = thr_bytes;
            }
            last_flush_bytes = thr_bytes;
        }
    }
    const std::string before_flush = kBanner + wire("Decompressing kernel... done!\n");
    EXPECT_EQ(first_flush_bytes, before_flush.size());
    EXPECT_EQ(last_flush_bytes, before_flush.size());
    EXPECT_EQ(of_kind(r, EventKind::sync).size(), 1u);
    EXPECT_EQ(of_kind(r, EventKind::cp0_write).size(), 7u);
    EXPECT_EQ(of_kind(r, EventKind::ehb).size(), 2u);  // start-up's, and none after
}

class HandOff : public KernelBoot, public ::testing::WithParamInterface<Args> {};

TEST_P(HandOff, KernelReceivesTheFirmwaresArgumentWords) {
    const boardsim::Result r = boot("small", GetParam());
    expect_handed_over(r, "small", GetParam());
    const Bytes kernel = read_file(kBuild + "/kernels/demo-small.bin");
    EXPECT_TRUE(board_->read(kLoad, static_cast<std::uint32_t>(kernel.size())) == kernel);
}

INSTANTIATE_TEST_SUITE_P(ArgumentPatterns, HandOff, ::testing::ValuesIn(kArgPatterns));

TEST_F(KernelBoot, KernelIsEnteredByAJumpThatLeavesRaAsBootMainsCallSetIt) {
    // ra where boot_main's call arrives in enter_kernel: the return address
    // into boot_main, or just past its end when the call is its last
    // instruction (nothing follows a call that never returns).
    const Image& img = image("small");
    boardsim::Config config;
    config.stop_at = img.sym("enter_kernel");
    const boardsim::Result call = boot("small", kArgPatterns[0], config);
    ASSERT_EQ(call.reason, StopReason::stop_address) << call.detail;
    const std::uint32_t ra = call.regs.gpr[31];
    const boardsim::ElfSymbol* boot_main = img.symbols.find("boot_main");
    ASSERT_NE(boot_main, nullptr);
    EXPECT_GT(ra, boot_main->value);
    EXPECT_LE(ra, boot_main->value + boot_main->size);

    const boardsim::Result r = boot("small", kArgPatterns[0]);
    expect_handed_over(r, "small", kArgPatterns[0]);
    EXPECT_EQ(r.kernel_entry->gpr[31], ra) << std::hex << "enter_kernel at " << img.sym("enter_kernel");
}

TEST_F(KernelBoot, BusyUartAndHostileStartStateGiveTheSameBoot) {
    boardsim::Config config;
    config.uart_busy_reads = 1000;  // LSR busy (every bit but THRE set) 1000 times per ready read
    config.status = 0x0040FF17;     // BEV, IM7..IM0, KSU 2, ERL, EXL, IE
    const boardsim::Result r = boot("small", kArgPatterns[0], config);
    expect_handed_over(r, "small", kArgPatterns[0]);
    EXPECT_EQ(r.counts.lsr_reads, 2 * 1001 * r.console.size());
    EXPECT_EQ(r.counts.thr_overruns, 0u);
    EXPECT_EQ(r.kernel_entry->status & 0x1040FF1F, 0x1040FF00u);
}

TEST_F(KernelBoot, EachByteWaitsOutAVeryLongBusyStretchAndGoesOutOnce) {
    boardsim::Config config;
    config.uart_busy_reads = 300000;
    // A wait costs about 1.2 million instructions here: the bound lets the
    // first two bytes out and stops long before the boot ends.
    config.max_instructions = 5000000;
    const boardsim::Result r = boot("small", kArgPatterns[0], config);
    ASSERT_EQ(r.reason, StopReason::instruction_bound) << r.detail;
    ASSERT_GE(r.console.size(), 2u);
    EXPECT_EQ(r.console, kBooted.substr(0, r.console.size()));
    EXPECT_EQ(r.counts.thr_overruns, 0u);
    // Every store comes right after the read that shows THRE set.
    const Event* read = nullptr;
    for (const Event& e : r.trace) {
        if (e.kind == EventKind::uart_read) {
            read = &e;
        } else if (e.kind == EventKind::uart_write) {
            ASSERT_TRUE(read != nullptr && (read->value & 0x20) != 0) << "store at pc " << std::hex << e.pc;
            read = nullptr;
        }
    }
}

TEST(DemoKernel, PrintsTheRegistersItWasEnteredWith) {
    const Image& img = image("small");
    boardsim::Config config;
    config.args = kArgPatterns[0];
    config.run_kernel = true;
    boardsim::Board board(refereed(img, config));
    board.load_elf_file(img.dir + "/loader.elf", kGap);
    const boardsim::Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::halt) << r.detail;
    expect_referee_clean(img, r);
    char line[128];
    std::snprintf(line, sizeof line,
                  "demo kernel: a0=01234567 a1=89abcdef a2=deadbeef a3=0badf00d t9=%08x sp=%08x\n",
                  kLoad, img.sym("stack_top") - 16);
    EXPECT_EQ(r.console, kBooted + wire(line));
}

TEST(LargestLiteralContext, StreamWithLcPlusLp12DecodesWhenRamReachesTheWorkspace) {
    const Image& img = image("lc8lp4");
    const std::uint32_t workspace_end = img.sym("decoder_workspace") + 4 * (1846 + (768u << 12));
    for (std::uint32_t ram : {64u << 20, 32u << 20}) {
        SCOPED_TRACE(ram);
        boardsim::Config config;
        config.ram_size = ram;
        boardsim::Board board(refereed(img, config));
        board.load_elf_file(img.dir + "/loader.elf", kGap);
        const boardsim::Result r = board.run();
        expect_referee_clean(img, r);
        if (workspace_end - 0x80000000u <= ram) {
            ASSERT_EQ(r.reason, StopReason::kernel_entry) << r.detail;
            EXPECT_EQ(r.console, kBooted);
            const Bytes kernel = read_file(kBuild + "/kernels/demo-small.bin");
            EXPECT_TRUE(board.read(kLoad, static_cast<std::uint32_t>(kernel.size())) == kernel);
        } else {
            EXPECT_EQ(r.reason, StopReason::unmapped_access) << r.detail;
        }
    }
}

TEST(GapImages, BootWithNoGapAndWithSevenBytes) {
    for (const char* name : {"gap0", "gap7"}) {
        SCOPED_TRACE(name);
        const Image& img = image(name);
        boardsim::Board board(refereed(img));
        board.load_elf_file(img.dir + "/loader.elf", kGap);
        const boardsim::Result r = board.run();
        ASSERT_EQ(r.reason, StopReason::kernel_entry) << r.detail;
        expect_referee_clean(img, r);
        EXPECT_EQ(r.console, kBooted);
        EXPECT_EQ(r.kernel_entry->gpr[29], img.sym("stack_top") - 16);
    }
}

// ---- Failure ends ---------------------------------------------------------

struct FailureCase {
    const char* image;
    const std::string* console;
    // When decoding starts: the kernel the stream was made from, under the
    // build folder, and how many of its bytes at least come out before the
    // error. nullptr when the header is refused.
    const char* kernel;
    std::uint32_t decoded;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.image;
}

class FailureEnd : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureEnd, PrintsItsMessagesHaltsForGoodAndKeepsTheDecodedBytes) {
    const Image& img = image(GetParam().image);
    const std::uint32_t workspace = img.sym("decoder_workspace");
    boardsim::Config config;
    config.halt_spins = 100000;  // nothing more comes, however long it spins
    boardsim::Board board(refereed(img, config));
    board.load_elf_file(img.dir + "/loader.elf", kGap);
    board.write(workspace, Bytes(4096, 0x77));
    // The load area as it was before decoding: the image as loaded, its gap,
    // then memory that holds something other than zero.
    const std::uint32_t area = img.layout.kernel.size;
    Bytes before;
    if (GetParam().kernel != nullptr) {
        const std::uint32_t loaded = static_cast<std::uint32_t>(img.raw.size() + kGap.size());
        if (area > loaded) {
            board.write(kLoad + loaded, Bytes(area - loaded, 0x3C));
        }
        before = board.read(kLoad, area);
    }

    const boardsim::Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::halt) << r.detail;
    expect_referee_clean(img, r);
    EXPECT_FALSE(r.kernel_entry.has_value());
    EXPECT_EQ(r.console, *GetParam().console);
    // No cache operation beyond start-up's: the kernel is never flushed.
    const std::uint32_t copy_end = img.sym("zeroed_data_start") & ~31u;
    EXPECT_EQ(of_kind(r, EventKind::cache).size(), 2 * (copy_end - kLink) / 32);
    if (GetParam().kernel != nullptr) {
        // The kernel's bytes decoded before the error, then the rest of the
        // area, up to the header's size, as it was.
        const Bytes kernel = read_file(kBuild + "/" + GetParam().kernel);
        const Bytes after = board.read(kLoad, area);
        const std::size_t common = std::min(after.size(), kernel.size());
        const std::size_t decoded =
            std::mismatch(after.begin(), after.begin() + common, kernel.begin()).first - after.begin();
        EXPECT_GE(decoded, GetParam().decoded);
        const std::size_t changed =
            std::mismatch(after.begin() + decoded, after.end(), before.begin() + decoded).first -
            after.begin();
        EXPECT_EQ(changed, after.size()) << "after " << decoded << " decoded bytes";
    } else {
        // Refused before decoding: the load area and the workspace are untouched.
        EXPECT_TRUE(board.read(kLoad, static_cast<std::uint32_t>(img.raw.size())) == img.raw);
        EXPECT_EQ(board.read(workspace, 4096), Bytes(4096, 0x77));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FailureEnd,
    ::testing::Values(FailureCase{"props225", &kBadProperties, nullptr, 0},
                      FailureCase{"props255", &kBadProperties, nullptr, 0},
                      FailureCase{"size0", &kBadSize, nullptr, 0},
                      FailureCase{"sizebig", &kBadSize, nullptr, 0},
                      FailureCase{"sizeunknown", &kBadSize, nullptr, 0},
                      FailureCase{"corrupt", &kDataError, "kernels/demo-small.bin", 0},
                      FailureCase{"truncated", &kDataError, "kernels/demo-small.bin", 300},
                      FailureCase{"half", &kDataError, "kernels/demo-small.bin", 100},
                      FailureCase{"eos", &kDataError, "kernels/demo-small.bin", 330},
                      FailureCase{"headcut", &kDataError, "img/demo-head.bin", 4096}),
    [](const auto& info) { return std::string(info.param.image); });

// ---- XZ Utils' .lzma test files, each booted as an image's stream ---------

struct AloneBoot {
    const char* file;
    const std::string* console;
    const char* kernel;  // what lies at the load address when the kernel is entered
};

class LzmaAloneBoot : public ::testing::TestWithParam<AloneBoot> {};

TEST_P(LzmaAloneBoot, EndsAsTheLoaderMust) {
    const Image& img = image(std::string("alone-") + GetParam().file);
    boardsim::Config config;
    config.halt_spins = 1000;
    boardsim::Board board(refereed(img, config));
    board.load_elf_file(img.dir + "/loader.elf", kGap);
    const boardsim::Result r = board.run();
    expect_referee_clean(img, r);
    EXPECT_EQ(r.console, *GetParam().console);
    if (GetParam().console == &kBooted) {
        ASSERT_EQ(r.reason, StopReason::kernel_entry) << r.detail;
        const std::string kernel = GetParam().kernel;
        EXPECT_EQ(board.read(kLoad, static_cast<std::uint32_t>(kernel.size())),
                  Bytes(kernel.begin(), kernel.end()));
    } else {
        EXPECT_EQ(r.reason, StopReason::halt) << r.detail;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LzmaAloneBoot,
    ::testing::Values(AloneBoot{"good-known_size-without_eopm", &kBooted, "Hello\nWorld!\n"},
                      AloneBoot{"good-known_size-with_eopm", &kBooted, "Hello\nWorld!\n"},
                      AloneBoot{"good-unknown_size-with_eopm", &kBadSize, ""},
                      AloneBoot{"bad-unknown_size-without_eopm", &kBadSize, ""},
                      AloneBoot{"bad-too_big_size-with_eopm", &kDataError, ""},
                      AloneBoot{"bad-too_small_size-without_eopm-1", &kBooted, "Hello\nWorld!"},
                      AloneBoot{"bad-too_small_size-without_eopm-2", &kBooted, "Hel"},
                      AloneBoot{"bad-too_small_size-without_eopm-3", &kBooted, "Hello\nYel"}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name) {
            if (ch == '-') ch = '_';
        }
        return name;
    });

// ---- The console's fatal path on the processor ----------------------------

TEST(ConsoleOnTheBoard, RunOverTheLimitPrintsTheFatalMessageAndHalts) {
    boardsim::Config config;
    config.halt_spins = 10000;
    boardsim::Board board(config);
    board.load_raw(read_file(kBuild + "/tests/console_program.bin"), kLoad);
    const boardsim::Result r = board.run();
    ASSERT_EQ(r.reason, StopReason::halt) << r.detail;
    EXPECT_EQ(r.console, wire("before the limit\n") + "fatal error in lp_Print!");
}

}  // namespace
