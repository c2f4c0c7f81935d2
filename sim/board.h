// The board simulator: a MIPS32 24Kc big-endian processor with RAM, the
// SoC's 16550 UART and a boot firmware that enters the boot image, built on
// the Unicorn CPU emulator. It runs the loader the way the board does and
// records what a test needs to check: the console bytes, the registers where
// it stopped, and one ordered trace of the cache maintenance, barriers and
// coprocessor 0 writes that the emulator itself does not report. On request
// it also checks the run: the stores made outside the memory the loader owns,
// how deep the loader went into its stack, and its instructions per address
// range.
//
// A Board is used once: configure, load, optionally pre-fill memory, run(),
// then inspect the Result and read memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/error.h"

namespace boardsim {

// A span of board addresses (KSEG0, KSEG1 or physical).
struct Range {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

// A named span of code addresses, [start, end), whose instructions
// Config::profile counts.
struct ProfileRange {
    std::string name;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// The word Config::stack is painted with before the run.
constexpr std::uint32_t kStackPaint = 0x5A5A5A5A;

struct Config {
    std::uint32_t ram_size = 64u << 20;  // RAM at physical 0, a multiple of 4 KiB
    std::uint32_t kernel_load_addr = 0x80060000;
    std::uint32_t loader_link_addr = 0x81800000;
    std::uint32_t uart_base = 0xB8020000;
    std::array<std::uint32_t, 4> args{};  // a0-a3 as the firmware hands them over

    // CP0 Status and Config that the firmware writes (with MTC0, so only the
    // processor's writable bits take) before it enters the image. Unset: the
    // 24Kc's reset values, Status 0x00400004 (BEV, ERL) and Config
    // 0x80008482 (K0 = 2, uncached). Only Config's K0 field is writable.
    std::optional<std::uint32_t> status;
    std::optional<std::uint32_t> config;

    // LSR reads that show THRE clear (every other bit set) before each read
    // that shows it set.
    std::uint32_t uart_busy_reads = 0;

    std::optional<std::uint32_t> stop_at;  // stop when execution reaches it
    bool run_kernel = false;               // go on past the kernel's entry until a halt
    // A bound on the instructions run after the firmware's jump; 0: none.
    // Checked at the start of each translated block: the run stops before
    // the block that would take it past the bound.
    std::uint64_t max_instructions = 0;
    std::uint32_t halt_spins = 1;          // times a branch-to-itself is reached before the halt stop

    // Bytes from the start of the image that are searched for the
    // instructions the simulator traces (CACHE 0x15/0x10, SYNC, MTC0, EHB)
    // and for branches to themselves. They are searched at the image's load
    // address and at the loader's link address, and, with run_kernel, in
    // the kernel at its entry.
    std::uint32_t code_window = 64u << 10;

    // Stores into these ranges are traced. Empty: no memory hook at all,
    // which is what keeps emulation fast.
    std::vector<Range> watch_stores;

    // The referee of stores. When non-empty, each store made before the
    // kernel's entry must lie wholly inside one of these ranges (by physical
    // address: a KSEG0 range allows its KSEG1 alias too); each other one is
    // reported in Result::strays, made all the same, and the run goes on.
    // THR stores are the UART's and are not checked. The pages of RAM not
    // wholly inside the ranges are made read-only and each store to them is
    // checked and made by the simulator; stores to the other pages run at
    // full speed, with no memory hook. (Code that was translated in such a
    // page, then overwritten there before the kernel's entry, would run
    // stale; loaders do not run what they have just stored.)
    // loader_layout() (sim/layout.h) gives the loader's ranges.
    std::vector<Range> allowed_stores;
    std::uint32_t stray_limit = 16;  // strays kept in StrayStores::first

    // Painted with kStackPaint words before the run (a word-aligned range of
    // RAM), then searched for the deepest word the run changed: see
    // Result::stack. A store of the paint value itself goes unseen.
    std::optional<Range> stack;

    // Instructions counted per range, from the block hook that counts them
    // all: exact and deterministic. Only those run before the kernel's entry
    // are counted, as in Counts::loader_instructions. Ranges may overlap; an
    // instruction counts in each range that holds its address.
    std::vector<ProfileRange> profile;
};

enum class StopReason {
    stop_address,        // execution reached Config::stop_at
    kernel_entry,        // the loader jumped to the kernel (and run_kernel is off)
    halt,                // a branch to itself was reached halt_spins times
    idle,                // WAIT with nothing to wake the processor
    exception,           // a processor exception; see Result::fault
    unmapped_access,     // a load, store or fetch outside memory, or a store to the boot ROM
    unmodeled_device,    // a UART access other than a 32-bit THR store or LSR load
    instruction_bound,   // the next block would pass max_instructions
    emulator_error,      // Unicorn stopped for a reason of its own; see Result::detail
};
const char* to_string(StopReason reason);

enum class EventKind {
    cache,       // pc, op, address = base register + offset
    sync,        // pc, op = stype
    cp0_write,   // pc, reg, sel, value = the value written by MTC0
    ehb,         // pc
    store,       // a store into a watched range: pc, address, size, value
    uart_write,  // THR store: pc, address, size, value
    uart_read,   // LSR load: pc, address, size, value = what the load returned
};
const char* to_string(EventKind kind);

struct Event {
    EventKind kind;
    std::uint32_t pc = 0;
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    std::uint8_t op = 0;
    std::uint8_t reg = 0;
    std::uint8_t sel = 0;
    std::uint8_t size = 0;
};

struct Registers {
    std::array<std::uint32_t, 32> gpr{};
    std::uint32_t pc = 0;
    std::uint32_t status = 0;  // CP0 Status
    std::uint32_t config = 0;  // CP0 Config (select 0), read back with MFC0; 0 if that faults
};

// What stopped a run with reason exception, unmapped_access or
// unmodeled_device. pc is the instruction that caused it; Unicorn does not
// report it, so the simulator finds it by running the same boot again.
struct Fault {
    enum class Kind { exception, read, write, fetch, uart_read, uart_write };
    Kind kind = Kind::exception;
    std::uint32_t pc = 0;
    std::uint32_t exception = 0;  // Unicorn's exception number, for Kind::exception
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::uint32_t value = 0;      // for writes
    bool write_protected = false; // a store to the boot ROM rather than outside memory
};
// "AdEL", "Sys", ... for the exception numbers Unicorn's MIPS core raises.
const char* exception_name(std::uint32_t number);

struct Counts {
    std::uint64_t cache_ops = 0;
    std::uint64_t syncs = 0;
    std::uint64_t cp0_writes = 0;
    std::uint64_t ehbs = 0;
    std::uint64_t stores = 0;       // traced stores into watched ranges
    std::uint64_t thr_writes = 0;
    std::uint64_t lsr_reads = 0;
    std::uint64_t thr_overruns = 0; // THR stores made before an LSR read had shown the previous byte gone
    std::uint64_t blocks = 0;       // translated blocks executed
    std::uint64_t instructions = 0; // run after the firmware's jump
    std::uint64_t loader_instructions = 0;  // of those, the ones before the kernel's entry
};

// Stores outside Config::allowed_stores: how many, and the first ones as
// store events (pc, address, size, value).
struct StrayStores {
    std::uint64_t count = 0;
    std::vector<Event> first;
};

// How deep the run went into Config::stack: the bytes from the range's top
// down to the lowest word that no longer holds kStackPaint, 0 if none. It is
// measured at the kernel's entry when that is reached (the kernel gets the
// same stack), else where the run stopped.
struct StackMark {
    Range range;
    std::uint32_t high_water = 0;
};

// One Config::profile range and the instructions counted in it.
struct ProfileCount {
    ProfileRange range;
    std::uint64_t instructions = 0;
};

struct Result {
    StopReason reason = StopReason::emulator_error;
    std::uint32_t pc = 0;  // where it stopped: the next instruction, or the faulting one
    Registers regs;
    std::string console;   // every byte stored to THR, in order
    std::vector<Event> trace;
    Counts counts;
    std::optional<Fault> fault;
    std::string detail;    // one line on the stop, for people

    // The firmware's hand-over: CP0 Status and Config read back just before
    // it jumps to the image.
    std::uint32_t entry_status = 0;
    std::uint32_t entry_config = 0;

    // The registers at the kernel's first instruction, when it was reached
    // (with run_kernel too).
    std::optional<Registers> kernel_entry;

    std::optional<StrayStores> strays;  // with Config::allowed_stores
    std::optional<StackMark> stack;     // with Config::stack
    std::vector<ProfileCount> profile;  // one per Config::profile range, in its order
};

class Board {
public:
    explicit Board(const Config& config = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const Config& config() const { return config_; }

    // The boot firmware's path: checks the container (class, byte order,
    // machine, one PT_LOAD), puts the segment at p_vaddr and `gap` right
    // after it, and enters at e_entry. Throws Error.
    void load_elf(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& gap = {});
    void load_elf_file(const std::string& path, const std::vector<std::uint8_t>& gap = {});
    // A raw image put at `address` and entered there.
    void load_raw(const std::vector<std::uint8_t>& image, std::uint32_t address);

    // RAM access by KSEG0, KSEG1 or physical address; throws Error outside RAM.
    void write(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    void write32(std::uint32_t address, std::uint32_t value);  // big-endian
    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t length) const;
    std::uint32_t read32(std::uint32_t address) const;

    std::uint32_t entry() const { return entry_; }

    Result run();

private:
    struct Machine;
    struct Run;
    void remember(std::uint32_t address, const std::vector<std::uint8_t>& bytes);

    Config config_;
    std::unique_ptr<Machine> machine_;
    // Everything written before the run, so that the boot can be replayed
    // to find a faulting instruction.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> writes_;
    std::uint32_t image_address_ = 0;
    std::uint32_t image_size_ = 0;
    std::uint32_t entry_ = 0;
    bool loaded_ = false;
    bool ran_ = false;
};

// KSEG0 and KSEG1 addresses map onto physical memory by dropping the top
// bits; an address below KSEG0 is taken as physical. Throws Error for KSEG2/3.
std::uint32_t physical_address(std::uint32_t address);

}  // namespace boardsim
