#include "sim/board.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <unordered_map>

#include "sim/elf.h"
#include "sim/mips.h"

namespace boardsim {
namespace {

constexpr std::uint32_t kKseg0 = 0x80000000;
constexpr std::uint32_t kKseg1 = 0xA0000000;
constexpr std::uint32_t kKseg2 = 0xC0000000;
constexpr std::uint32_t kSegmentOffset = 0x1FFFFFFF;
constexpr std::uint32_t kPage = 0x1000;

// The boot ROM at the reset vector, one page, holds the firmware stub.
constexpr std::uint32_t kBootRom = 0xBFC00000;

// uc_emu_start's end address. It is odd, and a MIPS32 fetch address never is,
// so execution never ends there: every stop comes from a hook.
constexpr std::uint64_t kNoEnd = 0xFFFFFFFF;

// The 16550, one register per 32-bit word from the UART base.
constexpr std::uint32_t kUartThr = 0x00;
constexpr std::uint32_t kUartLsr = 0x14;
constexpr std::uint32_t kUartRegisters = 8 * 4;
constexpr std::uint32_t kLsrThre = 0x20;
constexpr std::uint32_t kLsrTemt = 0x40;
// Idle: holding register and transmitter empty. Busy: THRE clear and every
// other bit set, so code that tests more than THRE shows up.
constexpr std::uint32_t kLsrIdle = kLsrThre | kLsrTemt;
constexpr std::uint32_t kLsrBusy = ~kLsrThre;

void check(uc_err err, const std::string& what) {
    if (err != UC_ERR_OK) throw Error(what + ": " + uc_strerror(err));
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Like physical_address(), for addresses that come from the running code,
// which may use any segment: the mapped ones are passed through unchanged.
std::uint32_t segment_offset(std::uint32_t address) {
    return address >= kKseg0 && address < kKseg2 ? address & kSegmentOffset : address;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

const char* uart_register_name(std::uint32_t offset) {
    static const char* const names[] = {"RBR/THR", "IER", "IIR/FCR", "LCR", "MCR", "LSR", "MSR", "SCR"};
    return offset < kUartRegisters && offset % 4 == 0 ? names[offset / 4] : "no register";
}

// How many of the instruction addresses start, start + 4, ... below `end`
// lie in `range`.
std::uint64_t instructions_in(const ProfileRange& range, std::uint32_t start, std::uint32_t end) {
    const std::uint64_t low = std::max(range.start, start), high = std::min(range.end, end);
    if (low >= high) return 0;
    return (high - start + 3) / 4 - (low - start + 3) / 4;
}

// Adds the instructions from `start` up to `end` to the profile ranges that
// hold them, or takes them back.
void count_span(std::vector<ProfileCount>& profile, std::uint32_t start, std::uint32_t end, bool add) {
    for (ProfileCount& p : profile) {
        const std::uint64_t n = instructions_in(p.range, start, end);
        p.instructions = add ? p.instructions + n : p.instructions - n;
    }
}

bool traced_instruction(std::uint32_t w, std::uint32_t pc) {
    if (auto c = mips::decode_cache(w)) return c->op == mips::kHitWritebackInvD || c->op == mips::kHitInvalidateI;
    return mips::decode_sync(w) || mips::decode_mtc0(w) || mips::is_ehb(w) || mips::is_branch_to_self(w, pc);
}

}  // namespace

std::uint32_t physical_address(std::uint32_t address) {
    if (address >= kKseg2) throw Error("address " + hex(address) + " is in a mapped segment (KSEG2/KSEG3)");
    return segment_offset(address);
}

const char* to_string(StopReason reason) {
    switch (reason) {
    case StopReason::stop_address: return "stop_address";
    case StopReason::kernel_entry: return "kernel_entry";
    case StopReason::halt: return "halt";
    case StopReason::idle: return "idle";
    case StopReason::exception: return "exception";
    case StopReason::unmapped_access: return "unmapped_access";
    case StopReason::unmodeled_device: return "unmodeled_device";
    case StopReason::instruction_bound: return "instruction_bound";
    case StopReason::emulator_error: return "emulator_error";
    }
    return "?";
}

const char* to_string(EventKind kind) {
    switch (kind) {
    case EventKind::cache: return "cache";
    case EventKind::sync: return "sync";
    case EventKind::cp0_write: return "cp0_write";
    case EventKind::ehb: return "ehb";
    case EventKind::store: return "store";
    case EventKind::uart_write: return "uart_write";
    case EventKind::uart_read: return "uart_read";
    }
    return "?";
}

// Unicorn's MIPS core numbers exceptions its own way; these are the ones a
// boot can raise, each seen on this emulator.
const char* exception_name(std::uint32_t number) {
    switch (number) {
    case 8: return "Int";
    case 12: return "AdEL";
    case 13: return "AdES";
    case 16: return "DBp";
    case 17: return "Sys";
    case 18: return "Bp";
    case 19: return "CpU";
    case 20: return "RI";
    case 21: return "Ov";
    case 22: return "Tr";
    case 26: return "TLBL";
    case 27: return "TLBS";
    default: return "unnamed";
    }
}

// The host memory behind the board's RAM: an anonymous mapping, so that the
// pages a run never touches cost nothing.
struct HostMemory {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;

    explicit HostMemory(std::size_t length) : size(length) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw Error("cannot allocate " + std::to_string(size) + " bytes of RAM");
        bytes = static_cast<std::uint8_t*>(p);
    }
    ~HostMemory() { munmap(bytes, size); }
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;
};

// One Unicorn engine with the board's memory map.
struct Board::Machine {
    std::uint32_t ram_size = 0;
    std::uint32_t uart_physical = 0;
    // RAM is the simulator's own memory, so that the referee can make a
    // store itself in nanoseconds (uc_mem_write takes microseconds).
    std::unique_ptr<HostMemory> ram;
    uc_engine* uc = nullptr;

    explicit Machine(const Config& config) : ram_size(config.ram_size) {
        if (ram_size == 0 || ram_size % kPage != 0) throw Error("RAM size must be a non-zero multiple of 4 KiB");
        uart_physical = physical_address(config.uart_base);
        const std::uint32_t rom = physical_address(kBootRom);
        if (ram_size > (uart_physical & ~(kPage - 1)) || ram_size > rom)
            throw Error("RAM of " + std::to_string(ram_size) + " bytes would overlap the UART or the boot ROM");
        if ((uart_physical & ~(kPage - 1)) == rom) throw Error("the UART cannot share the boot ROM's page");

        check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc), "uc_open");
        check(uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_24KC), "selecting the 24Kc");
        // Unicorn maps KSEG0 and KSEG1 onto these physical addresses itself,
        // for the running code and for uc_mem_read/uc_mem_write alike.
        ram = std::make_unique<HostMemory>(ram_size);
        check(uc_mem_map_ptr(uc, 0, ram_size, UC_PROT_ALL, ram->bytes), "mapping RAM");
        check(uc_mem_map(uc, rom, kPage, UC_PROT_READ | UC_PROT_EXEC), "mapping the boot ROM");
    }
    ~Machine() { uc_close(uc); }

    void check_ram(std::uint32_t physical, std::size_t length) const {
        if (physical > ram_size || ram_size - physical < length)
            throw Error("range " + hex(physical) + " + " + std::to_string(length) + " lies outside RAM");
    }
    void write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        const std::uint32_t physical = physical_address(address);
        check_ram(physical, bytes.size());
        check(uc_mem_write(uc, physical, bytes.data(), bytes.size()), "writing RAM");
    }
    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t length) const {
        const std::uint32_t physical = physical_address(address);
        check_ram(physical, length);
        std::vector<std::uint8_t> bytes(length);
        check(uc_mem_read(uc, physical, bytes.data(), length), "reading RAM");
        return bytes;
    }
    std::uint32_t gpr(unsigned r) const {
        std::uint32_t value = 0;
        uc_reg_read(uc, UC_MIPS_REG_0 + static_cast<int>(r), &value);
        return value;
    }
    std::uint32_t fetch(std::uint32_t pc) const {
        std::uint8_t word[4] = {};
        uc_mem_read(uc, pc, word, 4);
        return be32(word);
    }
};

// One run of the boot on a Machine: the firmware stub, the UART, the hooks
// and what they record.
struct Board::Run {
    Machine& m;
    const Config& cfg;
    std::uint32_t entry, image_address, image_size;

    bool record = true;   // off for the replay that only looks for a pc
    bool quiet = false;   // set while the simulator runs its own read-back code
    Result res;
    bool stopped = false;

    // The block executing now, as Unicorn's block hook reports it, and how far
    // into it the last placed memory access was.
    std::uint32_t block_start = 0, block_size = 0, block_cursor = 0;
    // For the replay: the block to watch, and the last instruction of it seen.
    std::optional<Range> pinpoint;
    std::optional<std::uint32_t> pinpoint_pc;
    std::uint32_t fault_block_start = 0, fault_block_size = 0;

    std::uint32_t link_extent;
    bool ran_at_link = false, kernel_entered = false, rescan_pending = false;
    std::unordered_map<std::uint32_t, std::uint32_t> spins;
    std::set<std::uint32_t> hooked;

    std::uint32_t busy_left = 0;
    bool thr_full = false;

    // Counting for the profile, which ends at the kernel's entry, and the
    // instructions run up to there.
    bool profiling = false;
    std::uint64_t loader_instructions = 0;

    // The profile's attribution of each block, remembered by its start in a
    // direct-mapped table so that the block hook seldom looks at the ranges:
    // all of the block's instructions in profile range `range` (none: -1),
    // or, for a block across ranges, -2: counted afresh each time.
    struct ProfileSlot {
        std::uint32_t start = 1;  // odd: no block yet
        std::uint32_t size = 0;
        std::int32_t range = -1;
        std::uint32_t instructions = 0;
    };
    static constexpr std::uint32_t kProfileSlots = 4096;
    std::vector<ProfileSlot> profile_slots;

    // The referee: the allowed physical spans [first, second), merged and in
    // order, and the pages it guards, given back at the kernel's entry.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> allowed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> guarded;
    // The store last placed and by which hook, for a store both the watch and
    // the referee see: the second hook is given the same pc.
    enum StoreHook { kByNone, kByWatch, kByReferee };
    struct Placed {
        StoreHook by = kByNone;
        std::uint32_t block = 0, address = 0, value = 0, size = 0, pc = 0;
    } placed;

    std::uint32_t stub_handoff = 0, stub_readback = 0, stub_readback_end = 0;
    bool readback_failed = false;

    Run(Machine& machine, const Config& config, std::uint32_t entry_address, std::uint32_t image_at,
        std::uint32_t image_bytes)
        : m(machine), cfg(config), entry(entry_address), image_address(image_at), image_size(image_bytes),
          link_extent(image_bytes), busy_left(config.uart_busy_reads) {}

    void hook(int type, void* callback, std::uint64_t begin, std::uint64_t end) {
        uc_hook handle;
        check(uc_hook_add(m.uc, &handle, type, callback, this, begin, end), "adding a hook");
    }
    void add(Event event) {
        if (record) res.trace.push_back(event);
    }
    void stop(StopReason reason, std::uint32_t pc) {
        if (stopped) return;
        stopped = true;
        res.reason = reason;
        res.pc = pc;
        uncount_from(pc);
        uc_emu_stop(m.uc);
    }
    // The block counted at its start stops before `pc` (a hook stops before
    // its instruction runs; a fault's instruction does not complete).
    void uncount_from(std::uint32_t pc) {
        if ((block_start & ~(kPage - 1)) == kBootRom || pc - block_start >= block_size) return;
        const std::uint32_t untaken = (block_start + block_size - pc) / 4;
        res.counts.instructions -= untaken;
        if (profiling) count_span(res.profile, pc, block_start + block_size, false);
    }
    void fail(const Fault& fault, StopReason reason) {
        if (stopped) return;
        res.fault = fault;
        fault_block_start = block_start;
        fault_block_size = block_size;
        stop(reason, fault.pc);
    }

    // Unicorn updates the pc only between blocks, so an access is placed by
    // searching the current block, from the last access placed, for the
    // first load or store that forms the same address from the registers as
    // they are now (and, for a store, holds the value stored). Two stores of
    // one block with the same address and value are told apart by order only.
    std::uint32_t place(bool store, std::uint32_t address, unsigned size, std::optional<std::uint32_t> value) {
        const std::uint32_t target = segment_offset(address);
        for (std::uint32_t off = block_cursor; off < block_size; off += 4) {
            const auto insn = mips::decode_memory(m.fetch(block_start + off));
            if (!insn || insn->store != store) continue;
            const std::uint32_t ea = segment_offset(m.gpr(insn->base) + static_cast<std::uint32_t>(insn->offset));
            if (insn->word_part) {
                if ((ea & ~3u) != (target & ~3u)) continue;
            } else {
                if (insn->size != size || ea != target) continue;
                const std::uint32_t mask = size == 4 ? ~0u : (1u << 8 * size) - 1;
                if (value && (m.gpr(insn->rt) & mask) != (*value & mask)) continue;
            }
            block_cursor = off + 4;
            return block_start + off;
        }
        return block_start;
    }

    // place() for a store that hook `by` reports, when another store hook
    // may report the same store too: the two are called one after the
    // other, and a store's hooks depend on its address alone.
    std::uint32_t place_store(StoreHook by, std::uint32_t address, unsigned size, std::uint32_t value) {
        if (placed.by != kByNone && placed.by != by && placed.block == block_start && placed.address == address &&
            placed.size == size && placed.value == value) {
            placed.by = kByNone;
            return placed.pc;
        }
        const std::uint32_t pc = place(true, address, size, value);
        placed = Placed{by, block_start, address, value, size, pc};
        return pc;
    }

    void count_profile(std::uint32_t start, std::uint32_t size) {
        ProfileSlot& slot = profile_slots[start / 4 % kProfileSlots];
        if (slot.start != start || slot.size != size) {
            slot = ProfileSlot{start, size, -1, 0};
            for (std::size_t i = 0; i < res.profile.size(); ++i) {
                const auto n = static_cast<std::uint32_t>(instructions_in(res.profile[i].range, start, start + size));
                if (n == 0) continue;
                if (slot.range != -1) {
                    slot.range = -2;
                    break;
                }
                slot.range = static_cast<std::int32_t>(i);
                slot.instructions = n;
            }
        }
        if (slot.range >= 0)
            res.profile[static_cast<std::size_t>(slot.range)].instructions += slot.instructions;
        else if (slot.range == -2)
            count_span(res.profile, start, start + size, true);
    }

    // Whether a store of `size` bytes at physical `address` lies inside one
    // allowed span.
    bool allowed_store(std::uint32_t address, unsigned size) const {
        for (const auto& [begin, end] : allowed)
            if (address >= begin && address + std::uint64_t{size} <= end) return true;
        return false;
    }

    void mark_stack() {
        if (!cfg.stack || res.stack) return;
        const Range& range = *cfg.stack;
        const auto words = m.read(range.address, range.size);
        StackMark mark{range, 0};
        for (std::uint32_t off = 0; off < range.size; off += 4) {
            if (be32(&words[off]) != kStackPaint) {
                mark.high_water = range.size - off;
                break;
            }
        }
        res.stack = mark;
    }

    // ---- Hook callbacks.

    static Run& of(void* user) { return *static_cast<Run*>(user); }

    static void on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
        Run& r = of(user);
        if (r.quiet || r.stopped) return;
        r.block_start = static_cast<std::uint32_t>(address);
        r.block_size = size;
        r.block_cursor = 0;
        ++r.res.counts.blocks;
        if (r.block_start - r.cfg.loader_link_addr < r.link_extent) r.ran_at_link = true;
        if ((r.block_start & ~(kPage - 1)) == kBootRom) return;  // the firmware's are not counted
        // Instructions are counted a block at a time; stop() takes back the
        // part of the last block that did not run.
        const std::uint64_t insns = size / 4;
        if (r.cfg.max_instructions && r.res.counts.instructions + insns > r.cfg.max_instructions) {
            r.block_size = 0;
            r.stop(StopReason::instruction_bound, r.block_start);
            return;
        }
        r.res.counts.instructions += insns;
        // A block may reach past the range of its start (code that falls
        // through into the next function), so the profile counts by address.
        if (r.profiling) r.count_profile(r.block_start, size);
    }

    static void on_traced(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        Run& r = of(user);
        if (r.quiet || r.stopped) return;
        // The kernel later runs at the addresses the loader had here, so the
        // hook looks at what is at pc now.
        const auto pc = static_cast<std::uint32_t>(address);
        const std::uint32_t w = r.m.fetch(pc);
        Counts& n = r.res.counts;
        if (auto c = mips::decode_cache(w)) {
            if (c->op != mips::kHitWritebackInvD && c->op != mips::kHitInvalidateI) return;
            ++n.cache_ops;
            Event e{EventKind::cache, pc};
            e.address = r.m.gpr(c->base) + static_cast<std::uint32_t>(c->offset);
            e.op = static_cast<std::uint8_t>(c->op);
            r.add(e);
        } else if (auto s = mips::decode_sync(w)) {
            ++n.syncs;
            Event e{EventKind::sync, pc};
            e.op = static_cast<std::uint8_t>(*s);
            r.add(e);
        } else if (auto t = mips::decode_mtc0(w)) {
            ++n.cp0_writes;
            Event e{EventKind::cp0_write, pc};
            e.value = r.m.gpr(t->rt);
            e.reg = static_cast<std::uint8_t>(t->rd);
            e.sel = static_cast<std::uint8_t>(t->sel);
            r.add(e);
        } else if (mips::is_ehb(w)) {
            ++n.ehbs;
            r.add(Event{EventKind::ehb, pc});
        } else if (mips::is_branch_to_self(w, pc)) {
            if (++r.spins[pc] >= std::max<std::uint32_t>(r.cfg.halt_spins, 1)) r.stop(StopReason::halt, pc);
        }
    }

    static void on_stop_at(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        Run& r = of(user);
        if (!r.quiet) r.stop(StopReason::stop_address, static_cast<std::uint32_t>(address));
    }

    // The loader's own start-up runs at the kernel's address first when the
    // firmware enters it there, so the kernel's entry is the first arrival
    // after code has run at the loader's link address.
    static void on_kernel_address(uc_engine* uc, std::uint64_t address, std::uint32_t, void* user) {
        Run& r = of(user);
        if (r.quiet || r.stopped || !r.ran_at_link || r.kernel_entered) return;
        r.kernel_entered = true;
        if (!r.cfg.run_kernel) {
            r.stop(StopReason::kernel_entry, static_cast<std::uint32_t>(address));
        } else {
            r.rescan_pending = true;
            r.uncount_from(static_cast<std::uint32_t>(address));  // the block runs again on resuming
            uc_emu_stop(uc);
        }
        // The kernel's first block, counted as the loader's, was taken back.
        r.loader_instructions = r.res.counts.instructions;
        r.profiling = false;
    }

    static void on_handoff(uc_engine*, std::uint64_t, std::uint32_t, void* user) {
        Run& r = of(user);
        if (r.quiet) return;
        r.res.entry_config = r.m.gpr(mips::t0);
        r.res.entry_status = r.m.gpr(mips::t1);
    }

    static void on_pinpoint(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        Run& r = of(user);
        if (!r.quiet) r.pinpoint_pc = static_cast<std::uint32_t>(address);
    }

    static void on_store(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void* user) {
        Run& r = of(user);
        if (r.quiet || r.stopped) return;
        ++r.res.counts.stores;
        Event e{EventKind::store};
        e.address = static_cast<std::uint32_t>(address);
        e.value = static_cast<std::uint32_t>(value);
        e.size = static_cast<std::uint8_t>(size);
        e.pc = r.place_store(kByWatch, e.address, e.size, e.value);
        r.add(e);
    }

    static void on_exception(uc_engine* uc, std::uint32_t number, void* user) {
        Run& r = of(user);
        uc_emu_stop(uc);  // Unicorn would go on at an address of its own choosing
        if (r.quiet) {
            r.readback_failed = true;
            return;
        }
        Fault f;
        f.kind = Fault::Kind::exception;
        f.exception = number;
        f.pc = r.block_start;
        r.fail(f, StopReason::exception);
    }

    static bool on_invalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                           void* user) {
        Run& r = of(user);
        const auto virt = static_cast<std::uint32_t>(address);
        if (type == UC_MEM_WRITE_PROT && !r.guarded.empty() && segment_offset(virt) < r.m.ram_size) {
            r.referee_store(virt, static_cast<unsigned>(size), static_cast<std::uint64_t>(value));
            return true;  // the store is made: on with the next instruction
        }
        if (r.quiet) {
            r.readback_failed = true;
            return false;
        }
        Fault f;
        f.address = static_cast<std::uint32_t>(address);
        f.size = static_cast<std::uint32_t>(size);
        switch (type) {
        case UC_MEM_FETCH_UNMAPPED:
        case UC_MEM_FETCH_PROT: f.kind = Fault::Kind::fetch; break;
        case UC_MEM_WRITE_UNMAPPED:
        case UC_MEM_WRITE_PROT: f.kind = Fault::Kind::write; break;
        default: f.kind = Fault::Kind::read; break;
        }
        f.write_protected = type == UC_MEM_WRITE_PROT;
        f.value = static_cast<std::uint32_t>(value);
        f.pc = f.kind == Fault::Kind::fetch ? f.address : r.block_start;
        r.fail(f, StopReason::unmapped_access);
        return false;
    }

    std::uint32_t uart_offset(std::uint64_t page_offset) const {
        return (m.uart_physical & ~(kPage - 1)) + static_cast<std::uint32_t>(page_offset) - m.uart_physical;
    }

    void uart_fault(Fault::Kind kind, std::uint32_t offset, unsigned size, std::uint32_t value) {
        Fault f;
        f.kind = kind;
        f.address = cfg.uart_base + offset;
        f.size = size;
        f.value = value;
        f.pc = block_start;
        fail(f, StopReason::unmodeled_device);
    }

    static std::uint64_t on_uart_read(uc_engine*, std::uint64_t page_offset, unsigned size, void* user) {
        Run& r = of(user);
        if (r.quiet || r.stopped) return 0;
        const std::uint32_t offset = r.uart_offset(page_offset);
        if (offset != kUartLsr || size != 4) {
            r.uart_fault(Fault::Kind::uart_read, offset, size, 0);
            return 0;
        }
        ++r.res.counts.lsr_reads;
        std::uint32_t value = kLsrIdle;
        if (r.busy_left > 0) {
            --r.busy_left;
            value = kLsrBusy;
        } else {
            r.busy_left = r.cfg.uart_busy_reads;
            r.thr_full = false;
        }
        Event e{EventKind::uart_read};
        e.address = r.cfg.uart_base + offset;
        e.value = value;
        e.size = 4;
        e.pc = r.place(false, e.address, 4, std::nullopt);
        r.add(e);
        return value;
    }

    static void on_uart_write(uc_engine*, std::uint64_t page_offset, unsigned size, std::uint64_t value, void* user) {
        Run& r = of(user);
        if (r.quiet || r.stopped) return;
        const std::uint32_t offset = r.uart_offset(page_offset);
        const auto word = static_cast<std::uint32_t>(value);
        if (offset != kUartThr || size != 4) {
            r.uart_fault(Fault::Kind::uart_write, offset, size, word);
            return;
        }
        ++r.res.counts.thr_writes;
        if (r.thr_full) ++r.res.counts.thr_overruns;
        r.thr_full = true;
        r.res.console.push_back(static_cast<char>(word & 0xFF));
        Event e{EventKind::uart_write};
        e.address = r.cfg.uart_base + offset;
        e.value = word;
        e.size = 4;
        e.pc = r.place(true, e.address, 4, word);
        r.add(e);
    }

    // ---- Set-up.

    // Hooks every traced instruction among `bytes`, taken to lie at `base`:
    // one hook per run of neighbouring instructions, none twice.
    void scan(std::uint32_t base, const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint32_t> found;
        for (std::size_t off = 0; off + 4 <= bytes.size(); off += 4) {
            const std::uint32_t pc = base + static_cast<std::uint32_t>(off);
            if (traced_instruction(be32(&bytes[off]), pc) && hooked.insert(pc).second) found.push_back(pc);
        }
        for (std::size_t i = 0; i < found.size();) {
            std::size_t last = i;
            while (last + 1 < found.size() && found[last + 1] == found[last] + 4) ++last;
            hook(UC_HOOK_CODE, reinterpret_cast<void*>(on_traced), found[i], found[last]);
            i = last + 1;
        }
    }

    // `length` bytes of RAM from `address`, cut short at the end of RAM.
    std::vector<std::uint8_t> ram_window(std::uint32_t address, std::uint32_t length) const {
        const std::uint32_t physical = segment_offset(address);
        if (physical >= m.ram_size) return {};
        return m.read(address, std::min(length, m.ram_size - physical));
    }

    // The firmware stub in the boot ROM: the CP0 presets, a read-back of
    // Status and Config for the report, a0-a3, and the jump. It clears the
    // registers it used, so the image gets only a0-a3 from it. After it
    // lies the read-back of Config that the simulator runs at the end.
    void write_stub() {
        using namespace mips;
        Program p;
        if (cfg.config) p.li(t0, *cfg.config) << mtc0(t0, cp0_config);
        if (cfg.status) p.li(t0, *cfg.status) << mtc0(t0, cp0_status);
        p << ehb << mfc0(t0, cp0_config) << mfc0(t1, cp0_status);
        for (unsigned i = 0; i < 4; ++i) p.li(a0 + i, cfg.args[i]);
        p.li(k0, entry);
        stub_handoff = kBootRom + p.size();
        p << move(t0, zero) << move(t1, zero) << jr(k0) << move(k0, zero);
        stub_readback = kBootRom + p.size();
        p << mfc0(t0, cp0_config);
        stub_readback_end = kBootRom + p.size();
        p << nop;
        const auto bytes = p.bytes();
        check(uc_mem_write(m.uc, physical_address(kBootRom), bytes.data(), bytes.size()), "writing the boot ROM");
    }

    void set_up() {
        write_stub();
        const std::uint32_t uart_page = m.uart_physical & ~(kPage - 1);
        check(uc_mmio_map(m.uc, uart_page, kPage, on_uart_read, this, on_uart_write, this), "mapping the UART");

        hook(UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), 1, 0);
        hook(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(on_invalid), 1, 0);
        hook(UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), 1, 0);
        hook(UC_HOOK_CODE, reinterpret_cast<void*>(on_handoff), stub_handoff, stub_handoff);
        if (cfg.stop_at) hook(UC_HOOK_CODE, reinterpret_cast<void*>(on_stop_at), *cfg.stop_at, *cfg.stop_at);
        hook(UC_HOOK_CODE, reinterpret_cast<void*>(on_kernel_address), cfg.kernel_load_addr, cfg.kernel_load_addr);

        const auto image = ram_window(image_address, std::min(cfg.code_window, image_size));
        scan(image_address, image);
        if (cfg.loader_link_addr != image_address) {
            scan(cfg.loader_link_addr, image);  // where start-up's copy puts the image
            scan(cfg.loader_link_addr, ram_window(cfg.loader_link_addr, std::min(cfg.code_window, image_size)));
        }

        for (const Range& w : cfg.watch_stores) {
            if (w.size == 0) continue;
            const std::uint32_t physical = physical_address(w.address);
            if (physical > kSegmentOffset || kSegmentOffset - physical < w.size - 1)
                throw Error("watched range " + hex(w.address) + " does not fit KSEG0/KSEG1");
            // The hook sees the address the code used; KSEG0 and KSEG1 alias.
            for (std::uint32_t segment : {kKseg0, kKseg1})
                hook(UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_store), segment | physical,
                     (segment | physical) + w.size - 1);
        }
        if (!cfg.allowed_stores.empty()) set_up_referee();
        if (cfg.stack) {
            const Range& s = *cfg.stack;
            if (s.address % 4 != 0 || s.size % 4 != 0) throw Error("the stack range must be whole words");
            std::vector<std::uint8_t> paint(s.size);
            for (std::size_t i = 0; i < paint.size(); ++i)
                paint[i] = static_cast<std::uint8_t>(kStackPaint >> (24 - 8 * (i % 4)));
            m.write(s.address, paint);
        }
        for (const ProfileRange& p : cfg.profile) res.profile.push_back(ProfileCount{p, 0});
        profiling = !cfg.profile.empty();
        if (profiling) profile_slots.resize(kProfileSlots);
        if (pinpoint)
            hook(UC_HOOK_CODE, reinterpret_cast<void*>(on_pinpoint), pinpoint->address,
                 pinpoint->address + pinpoint->size - 1);
    }

    void set_up_referee() {
        res.strays = StrayStores{};
        for (const Range& a : cfg.allowed_stores) {
            const std::uint64_t begin = segment_offset(a.address);
            const std::uint64_t end = std::min<std::uint64_t>(begin + a.size, m.ram_size);
            if (begin < end) allowed.emplace_back(begin, end);
        }
        std::sort(allowed.begin(), allowed.end());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
        for (const auto& span : allowed) {
            if (!merged.empty() && span.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, span.second);
            else
                merged.push_back(span);
        }
        allowed = merged;
        // Every page of RAM not wholly inside an allowed span becomes
        // read-only, so that each store to it comes to on_invalid, which
        // checks the store and makes it. Stores to the other pages need no
        // memory hook, which would send every load and store of the run
        // through Unicorn's slow path.
        for (std::uint32_t page = 0; page < m.ram_size; page += kPage) {
            if (allowed_store(page, kPage)) continue;
            if (!guarded.empty() && guarded.back().second == page)
                guarded.back().second += kPage;
            else
                guarded.emplace_back(page, page + kPage);
        }
        guard(true);
    }

    void guard(bool on) {
        for (const auto& [begin, end] : guarded)
            check(uc_mem_protect(m.uc, begin, end - begin, on ? UC_PROT_READ | UC_PROT_EXEC : UC_PROT_ALL),
                  "setting the referee's pages");
    }

    // A store that hit a page the referee guards: a stray unless an allowed
    // span holds it, and made either way, as the board would make it.
    void referee_store(std::uint32_t address, unsigned size, std::uint64_t value) {
        const std::uint32_t physical = segment_offset(address);
        const auto word = static_cast<std::uint32_t>(value);
        if (!stopped && !kernel_entered && !allowed_store(physical, size)) {
            StrayStores& strays = *res.strays;
            ++strays.count;
            if (strays.first.size() < cfg.stray_limit) {
                Event e{EventKind::store};
                e.address = address;
                e.value = size == 4 ? word : word & ((1u << 8 * size) - 1);
                e.size = static_cast<std::uint8_t>(size);
                e.pc = place_store(kByReferee, address, size, e.value);
                strays.first.push_back(e);
            }
        }
        // Straight into RAM, big-endian: the pages it guards are only data
        // to the loader, and their translated code is dropped at the
        // kernel's entry.
        for (unsigned i = 0; i < size && i < 4 && physical + i < m.ram_size; ++i)
            m.ram->bytes[physical + i] = static_cast<std::uint8_t>(word >> 8 * (size - 1 - i));
    }

    // Config (select 0) has no Unicorn register, so the simulator runs the
    // stub's MFC0 with the processor state saved around it.
    std::uint32_t read_config() {
        uc_context* saved = nullptr;
        check(uc_context_alloc(m.uc, &saved), "saving the processor state");
        uc_context_save(m.uc, saved);
        quiet = true;
        readback_failed = false;  // the hooks set it if the MFC0 faults (user mode)
        if (uc_emu_start(m.uc, stub_readback, stub_readback_end, 0, 0) != UC_ERR_OK) readback_failed = true;
        const std::uint32_t value = readback_failed ? 0 : m.gpr(mips::t0);
        quiet = false;
        uc_context_restore(m.uc, saved);
        uc_context_free(saved);
        return value;
    }

    Registers registers() {
        Registers regs;
        for (unsigned i = 0; i < 32; ++i) regs.gpr[i] = m.gpr(i);
        uc_reg_read(m.uc, UC_MIPS_REG_PC, &regs.pc);
        uc_reg_read(m.uc, UC_MIPS_REG_CP0_STATUS, &regs.status);
        regs.config = read_config();
        return regs;
    }

    Result go() {
        set_up();
        std::uint64_t pc = kBootRom;
        for (;;) {
            const uc_err err = uc_emu_start(m.uc, pc, kNoEnd, 0, 0);
            if (rescan_pending) {
                // Stopped by a hook at the kernel's first instruction, a jump
                // target, so no branch is pending and execution resumes
                // exactly there. The kernel's code is in RAM now: search it,
                // and drop the blocks translated before its hooks existed.
                rescan_pending = false;
                res.kernel_entry = registers();
                mark_stack();
                guard(false);  // the kernel's stores are not refereed
                for (const auto& [begin, end] : guarded)
                    for (std::uint32_t segment : {kKseg0, kKseg1})
                        uc_ctl_remove_cache(m.uc, segment | begin, std::uint64_t{segment | (end - 1)} + 1);
                guarded.clear();
                scan(cfg.kernel_load_addr, ram_window(cfg.kernel_load_addr, cfg.code_window));
                uc_ctl_remove_cache(m.uc, cfg.kernel_load_addr, std::uint64_t{cfg.kernel_load_addr} + cfg.code_window);
                pc = cfg.kernel_load_addr;
                continue;
            }
            if (!stopped) {
                std::uint32_t now = 0;
                uc_reg_read(m.uc, UC_MIPS_REG_PC, &now);
                stop(err == UC_ERR_OK ? StopReason::idle : StopReason::emulator_error, now);
                if (err != UC_ERR_OK) res.detail = uc_strerror(err);
            }
            break;
        }
        res.regs = registers();
        if (res.fault) {
            res.regs.pc = res.pc;  // Unicorn's pc after an exception is not the faulting one
        } else {
            res.pc = res.regs.pc;  // a stop requested in a delay slot lands on the branch target
        }
        if (res.reason == StopReason::kernel_entry) res.kernel_entry = res.regs;
        res.counts.loader_instructions = kernel_entered ? loader_instructions : res.counts.instructions;
        mark_stack();
        return std::move(res);
    }
};

namespace {

bool same_fault(const Fault& a, const Fault& b) {
    return a.kind == b.kind && a.address == b.address && a.exception == b.exception && a.size == b.size;
}

std::string describe(const Result& r, const Config& config) {
    const std::string at = hex(r.pc);
    switch (r.reason) {
    case StopReason::stop_address: return "reached the stop address " + at;
    case StopReason::kernel_entry: return "entered the kernel at " + at;
    case StopReason::halt: return "halted in the branch to itself at " + at;
    case StopReason::idle: return "the processor went idle (WAIT) before " + at;
    case StopReason::instruction_bound:
        return "stopped after " + std::to_string(r.counts.instructions) + " instructions, at " + at;
    case StopReason::emulator_error: return "the emulator stopped at " + at + ": " + r.detail;
    default: break;
    }
    const Fault& f = *r.fault;
    const std::string width = std::to_string(f.size * 8) + "-bit ";
    switch (f.kind) {
    case Fault::Kind::exception:
        return "exception " + std::to_string(f.exception) + " (" + exception_name(f.exception) + ") at pc " + at;
    case Fault::Kind::fetch: return "instruction fetch from unmapped address " + hex(f.address);
    case Fault::Kind::read: return width + "load from unmapped address " + hex(f.address) + " at pc " + at;
    case Fault::Kind::write:
        return width + "store of " + hex(f.value) + (f.write_protected ? " to the read-only boot ROM at " :
                                                     " to unmapped address ") + hex(f.address) + " at pc " + at;
    case Fault::Kind::uart_read:
    case Fault::Kind::uart_write:
        return "unmodeled UART access: " + width +
               (f.kind == Fault::Kind::uart_read ? "load from " : "store of " + hex(f.value) + " to ") +
               hex(f.address) + " (" + uart_register_name(f.address - config.uart_base) + ") at pc " + at;
    }
    return "";
}

}  // namespace

Board::Board(const Config& config) : config_(config), machine_(std::make_unique<Machine>(config_)) {}

Board::~Board() = default;

void Board::remember(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    writes_.emplace_back(address, bytes);
}

void Board::write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    machine_->write(address, bytes);
    remember(address, bytes);
}

void Board::write32(std::uint32_t address, std::uint32_t value) {
    write(address, {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                    static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

std::vector<std::uint8_t> Board::read(std::uint32_t address, std::uint32_t length) const {
    return machine_->read(address, length);
}

std::uint32_t Board::read32(std::uint32_t address) const { return be32(read(address, 4).data()); }

void Board::load_raw(const std::vector<std::uint8_t>& image, std::uint32_t address) {
    if (address % 4 != 0) throw Error("a raw image must start at a word address");
    write(address, image);
    image_address_ = address;
    image_size_ = static_cast<std::uint32_t>(image.size());
    entry_ = address;
    loaded_ = true;
}

void Board::load_elf(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& gap) {
    BootElf elf = parse_boot_elf(file);
    if (elf.vaddr < kKseg0 || elf.vaddr >= kKseg2)
        throw Error("boot image: segment address " + hex(elf.vaddr) + " is not in KSEG0 or KSEG1");
    const auto size = static_cast<std::uint32_t>(elf.bytes.size());
    write(elf.vaddr, elf.bytes);
    if (!gap.empty()) write(elf.vaddr + size, gap);
    image_address_ = elf.vaddr;
    image_size_ = size;
    entry_ = elf.entry;
    loaded_ = true;
}

void Board::load_elf_file(const std::string& path, const std::vector<std::uint8_t>& gap) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open " + path);
    load_elf(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), gap);
}

Result Board::run() {
    if (!loaded_) throw Error("nothing to run: load an image first");
    if (ran_) throw Error("a Board runs once");
    ran_ = true;

    Run run(*machine_, config_, entry_, image_address_, image_size_);
    Result result = run.go();

    // Unicorn reports a fault with the pc of its block at best. The boot is
    // deterministic, so running it again on a fresh machine with that block
    // under a code hook shows the instruction that faults. A fetch fault
    // needs no replay: its pc is the address.
    if (result.fault && result.fault->kind != Fault::Kind::fetch) {
        Machine again(config_);
        for (const auto& [address, bytes] : writes_) again.write(address, bytes);
        Run replay(again, config_, entry_, image_address_, image_size_);
        replay.record = false;
        replay.pinpoint = Range{run.fault_block_start, std::max<std::uint32_t>(run.fault_block_size, 4)};
        const Result second = replay.go();
        if (second.fault && same_fault(*second.fault, *result.fault) && replay.pinpoint_pc) {
            const std::uint32_t pc = *replay.pinpoint_pc;
            result.pc = result.regs.pc = result.fault->pc = pc;
            // The first run took back the whole block; the part before the
            // faulting instruction did run.
            if ((run.fault_block_start & ~(kPage - 1)) != kBootRom) {
                result.counts.instructions += (pc - run.fault_block_start) / 4;
                if (!result.kernel_entry) {  // the fault is the loader's
                    result.counts.loader_instructions += (pc - run.fault_block_start) / 4;
                    count_span(result.profile, run.fault_block_start, pc, true);
                }
            }
        }
    }
    result.detail = describe(result, config_);
    return result;
}

}  // namespace boardsim
