// padgen: builds a test kernel's raw image of a realistic size and make-up.
//
//   padgen PROFILE SIZE LOAD_ADDR OUT [HEAD]
//
// OUT gets HEAD (the small kernel: its code runs, so it comes first and is
// entered at its first byte), zeros up to the next 4 KiB boundary, as the
// next section of a linked kernel would start, and then generated contents up
// to SIZE bytes in all. Without HEAD the contents start at offset 0.
// LOAD_ADDR is where the image is loaded; the addresses inside the generated
// code and tables point into the image as if it ran there.
//
// The contents are sections of a few kinds, in the proportions PROFILE gives:
//
//   kernel         a kernel and its initramfs: mostly code, text tables,
//                  sparse and zeroed tables, some already-compressed blobs
//                  (firmware, the initramfs's packed files); LZMA (lc1 lp2
//                  pb2, 8 MiB dictionary) makes about a third of it
//   initramfs-mix  a kernel carrying a large initramfs of already-compressed
//                  files: about 60% high-entropy bytes, the rest code and text
//
// The output is the same on every machine: one fixed seed per profile, our
// own generator (splitmix64) and integer arithmetic only, since the standard
// library's distributions differ between implementations. For the same
// reason no expression makes two draws whose order C++ leaves open (two
// function arguments, the operands of + or &): each draw is a statement or
// an initialiser of its own, or on one side of ?:.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// splitmix64 (Steele, Lea, Flood): one 64-bit state and a few integer
// operations, so the same sequence on every machine.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // 0 <= value < n; the modulo bias is far below anything that matters here.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

    std::uint32_t range(std::uint32_t lo, std::uint32_t hi) { return lo + below(hi - lo + 1); }

    // Skewed towards 0: small values are much likelier than large ones, the
    // way a few functions, registers and offsets dominate real code.
    std::uint32_t skewed(std::uint32_t n) { return below(below(n) + 1); }

    bool chance(std::uint32_t percent) { return below(100) < percent; }

    // An index into `weights`, each chosen in proportion to its weight.
    template <std::size_t N>
    std::size_t pick(const std::uint32_t (&weights)[N]) {
        std::uint32_t total = 0;
        for (std::uint32_t w : weights) total += w;
        std::uint32_t r = below(total);
        for (std::size_t i = 0; i < N; ++i) {
            if (r < weights[i]) return i;
            r -= weights[i];
        }
        return N - 1;
    }

private:
    std::uint64_t state_;
};

void put32(Bytes& out, std::uint32_t word) {
    out.push_back(static_cast<std::uint8_t>(word >> 24));
    out.push_back(static_cast<std::uint8_t>(word >> 16));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
    out.push_back(static_cast<std::uint8_t>(word));
}

void put_text(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

void align(Bytes& out, std::size_t to) {
    while (out.size() % to != 0) out.push_back(0);
}

// ---------------------------------------------------------------------------
// MIPS32 instruction words, big-endian, from a small vocabulary.

namespace mips {

enum Reg : std::uint32_t {
    zero = 0, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7,
    t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15,
    s0 = 16, s1 = 17, s2 = 18, s3 = 19, s4 = 20, s5 = 21, s6 = 22, s7 = 23,
    t8 = 24, t9 = 25, gp = 28, sp = 29, fp = 30, ra = 31,
};

constexpr std::uint32_t kNop = 0;

constexpr std::uint32_t r_type(std::uint32_t rs, std::uint32_t rt, std::uint32_t rd, std::uint32_t sa,
                               std::uint32_t funct) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}

constexpr std::uint32_t i_type(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xffff);
}

constexpr std::uint32_t j_type(std::uint32_t op, std::uint32_t target) {
    return op << 26 | ((target >> 2) & 0x03ffffff);
}

// Opcodes and function codes used below.
constexpr std::uint32_t kOpRegimm = 0x01, kOpJ = 0x02, kOpJal = 0x03, kOpBeq = 0x04, kOpBne = 0x05,
                        kOpBlez = 0x06, kOpAddiu = 0x09, kOpSltiu = 0x0b, kOpAndi = 0x0c, kOpOri = 0x0d,
                        kOpLui = 0x0f, kOpSpecial2 = 0x1c, kOpSpecial3 = 0x1f, kOpLb = 0x20, kOpLh = 0x21,
                        kOpLw = 0x23, kOpLbu = 0x24, kOpLhu = 0x25, kOpSb = 0x28, kOpSh = 0x29, kOpSw = 0x2b;
constexpr std::uint32_t kFnSll = 0x00, kFnSrl = 0x02, kFnSra = 0x03, kFnJr = 0x08, kFnJalr = 0x09,
                        kFnMovz = 0x0a, kFnMovn = 0x0b, kFnMfhi = 0x10, kFnMflo = 0x12, kFnMultu = 0x19,
                        kFnAddu = 0x21, kFnSubu = 0x23, kFnAnd = 0x24, kFnOr = 0x25, kFnXor = 0x26,
                        kFnSlt = 0x2a, kFnSltu = 0x2b;
constexpr std::uint32_t kFn2Mul = 0x02, kFn3Ext = 0x00, kFn3Ins = 0x04;

constexpr std::uint32_t move(Reg rd, Reg rs) { return r_type(rs, zero, rd, 0, kFnOr); }

}  // namespace mips

// Functions, emitted one after another into code sections. Calls go to the
// functions already emitted, a few of them very often (the print, copy and
// lock routines of a real kernel); basic blocks recur, the way inlined
// helpers and macros repeat the same instructions.
class CodeGen {
public:
    CodeGen(Rng& rng, std::uint32_t load_addr) : rng_(rng), load_addr_(load_addr) {}

    // Appends whole functions to `out`, whose first byte lies at
    // `image_offset` in the image, until it holds at least `end` bytes; the
    // caller cuts the last one short.
    void emit(Bytes& out, std::uint32_t image_offset, std::size_t end) {
        while (out.size() < end) function(out, image_offset);
    }

private:
    using Block = std::vector<std::uint32_t>;

    // v0, a0-a3, s0-s3 and t0-t3 carry most values in compiled code.
    mips::Reg value_reg() {
        using namespace mips;
        static constexpr Reg regs[] = {v0, a0, a1, s0, a2, s1, v1, t0, s2, a3, t1, s3, t2, s4, t3, s5, t4,
                                       s6, t5, s7, t6, t7, t8, t9};
        return regs[rng_.skewed(sizeof regs / sizeof regs[0])];
    }

    std::uint32_t signed_small() {
        static constexpr std::int32_t values[] = {1, -1, 4, 8, 2, 16, 12, -4, 24, 32, 3, 20, -8, 64, 255, 128};
        return static_cast<std::uint32_t>(values[rng_.skewed(sizeof values / sizeof values[0])]);
    }

    // Each function works on a few structures through a few base registers
    // and field offsets, so its loads and stores repeat.
    struct Locals {
        mips::Reg bases[3];
        std::uint32_t offsets[5];
        std::uint32_t frame;
    };

    std::uint32_t load_store(const Locals& l) {
        using namespace mips;
        static constexpr std::uint32_t ops[] = {kOpLw, kOpSw, kOpLbu, kOpLhu, kOpSb, kOpSh, kOpLb, kOpLh};
        static constexpr std::uint32_t weights[] = {50, 25, 10, 5, 4, 3, 2, 1};
        std::uint32_t op = ops[rng_.pick(weights)];
        Reg value = value_reg();
        if (rng_.chance(15)) {  // a stack slot
            std::uint32_t slot = l.frame >= 24 ? 16 + 4 * rng_.below((l.frame - 16) / 4) : 16;
            return i_type(op, sp, value, slot);
        }
        Reg base = l.bases[rng_.skewed(3)];
        std::uint32_t offset = rng_.chance(80) ? l.offsets[rng_.skewed(5)] : 4 * rng_.skewed(96);
        if (op == kOpLbu || op == kOpSb || op == kOpLb) offset += rng_.below(4);
        return i_type(op, base, value, offset);
    }

    std::uint32_t alu() {
        using namespace mips;
        static constexpr std::uint32_t weights[] = {30, 14, 10, 8, 8, 6, 5, 5, 4, 3, 3, 2, 2};
        Reg d = value_reg(), s = value_reg(), t = value_reg();
        std::uint32_t x = rng_.below(32), y = rng_.below(32);  // spare fields
        bool other = rng_.chance(50);  // the variant of an operation
        switch (rng_.pick(weights)) {
        case 0: return i_type(kOpAddiu, s, d, signed_small());
        case 1: return move(d, s);
        case 2: return r_type(s, t, d, 0, kFnAddu);
        case 3: return r_type(zero, s, d, other ? x & 0x1c : x, kFnSll);
        case 4: return i_type(kOpAndi, s, d, other ? 0xff : 1u << (x % 16));
        case 5: return r_type(zero, s, d, x % 24 + 1, other ? kFnSrl : kFnSra);
        case 6: return r_type(s, t, d, 0, kFnSltu);
        case 7: return r_type(s, t, d, 0, other ? kFnOr : kFnAnd);
        case 8: return r_type(s, t, d, 0, kFnSubu);
        case 9: return i_type(kOpSltiu, s, d, 2 * x + 1);
        case 10: return i_type(kOpOri, s, d, 1u << (x % 16));
        case 11: return r_type(s, t, d, 0, other ? kFnMovz : kFnMovn);
        default:
            switch (y % 4) {
            case 0: return r_type(s, t, d, 0, kFnXor);
            case 1: return r_type(s, t, d, 0, kFnSlt);
            case 2: return kOpSpecial2 << 26 | r_type(s, t, d, 0, kFn2Mul);
            default: return kOpSpecial3 << 26 | r_type(s, t, x % 8, y % 24, other ? kFn3Ext : kFn3Ins);
            }
        }
    }

    // lui/addiu (or lw) of a kernel address: a global variable or a string.
    void address_load(Block& b) {
        using namespace mips;
        Reg d = value_reg();
        std::uint32_t addr = load_addr_ + 4 * rng_.below(image_words_ + 1);
        std::uint32_t hi = (addr + 0x8000) >> 16;  // %hi: the low half is signed
        std::uint32_t op = rng_.chance(60) ? kOpAddiu : kOpLw;
        Reg target = rng_.chance(60) ? d : value_reg();
        b.push_back(i_type(kOpLui, zero, d, hi));
        b.push_back(i_type(op, d, target, addr));
    }

    std::uint32_t call_target() {
        if (functions_.empty()) return load_addr_;
        // The first few functions are the "library" that everything calls;
        // otherwise the likeliest targets are the nearest ones before.
        if (rng_.chance(35)) return functions_[rng_.skewed(std::min<std::size_t>(functions_.size(), 24))];
        std::size_t n = functions_.size();
        return functions_[n - 1 - rng_.skewed(static_cast<std::uint32_t>(std::min<std::size_t>(n, 4096)))];
    }

    // A basic block: a few loads, stores and ALU operations, ending in a call
    // or a branch with its delay slot.
    Block block(const Locals& l, std::size_t block_index) {
        using namespace mips;
        Block b;
        std::uint32_t n = rng_.range(1, 7);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t kind = rng_.below(100);
            if (kind < 45) b.push_back(load_store(l));
            else if (kind < 88) b.push_back(alu());
            else address_load(b);
        }
        static constexpr std::uint32_t weights[] = {30, 34, 8, 6, 6, 16};
        switch (rng_.pick(weights)) {
        case 0:  // call: the argument setup often sits in the delay slot
            if (rng_.chance(50)) b.push_back(move(a0, l.bases[rng_.below(3)]));
            b.push_back(j_type(kOpJal, call_target()));
            if (rng_.chance(55)) {
                b.push_back(kNop);
            } else {
                Reg argument = static_cast<Reg>(a0 + rng_.skewed(3));
                b.push_back(move(argument, value_reg()));
            }
            break;
        case 1: {  // conditional branch, mostly forward within the function
            std::int32_t off = rng_.chance(85) ? static_cast<std::int32_t>(rng_.range(2, 24))
                                               : -static_cast<std::int32_t>(rng_.range(3, 4 + 8 * block_index));
            std::uint32_t op = rng_.chance(60) ? kOpBeq : kOpBne;
            Reg rs = value_reg();
            Reg rt = rng_.chance(65) ? zero : value_reg();
            b.push_back(i_type(op, rs, rt, static_cast<std::uint32_t>(off)));
            b.push_back(rng_.chance(70) ? kNop : alu());
            break;
        }
        case 2: {  // sign test: bltz/bgez (REGIMM rt 0/1) or blez
            Reg rs = value_reg();
            std::uint32_t rt = rng_.below(3);
            std::uint32_t off = rng_.range(2, 20);
            b.push_back(rt < 2 ? i_type(kOpRegimm, rs, rt, off) : i_type(kOpBlez, rs, zero, off));
            b.push_back(kNop);
            break;
        }
        case 3: {  // a call through a function pointer
            Reg base = l.bases[rng_.skewed(3)];
            std::uint32_t offset = l.offsets[rng_.below(5)];
            b.push_back(i_type(kOpLw, base, t9, offset));
            b.push_back(r_type(t9, zero, ra, 0, kFnJalr));
            b.push_back(kNop);
            break;
        }
        case 4: {  // a jump into the middle of a function
            std::uint32_t target = call_target();
            target += 4 * rng_.range(4, 40);
            b.push_back(j_type(kOpJ, target));
            b.push_back(kNop);
            break;
        }
        default: {  // an index times a size
            Reg s = value_reg(), t = value_reg(), d = value_reg();
            b.push_back(r_type(s, t, 0, 0, kFnMultu));
            b.push_back(r_type(0, 0, d, 0, rng_.chance(80) ? kFnMflo : kFnMfhi));
            break;
        }
        }
        return b;
    }

    void function(Bytes& out, std::uint32_t image_offset) {
        using namespace mips;
        functions_.push_back(load_addr_ + image_offset + static_cast<std::uint32_t>(out.size()));
        image_words_ = (image_offset + static_cast<std::uint32_t>(out.size())) / 4;

        static constexpr Reg base_choice[] = {a0, s0, s1, v0, a1, s2, s3, gp};
        Locals l{};
        for (auto& r : l.bases) r = base_choice[rng_.skewed(8)];
        for (auto& o : l.offsets) o = 4 * rng_.skewed(40);
        std::uint32_t saved = rng_.skewed(9);  // s0..s(saved-1)
        bool leaf = rng_.chance(25);
        l.frame = leaf ? 0 : 8 * rng_.range(3 + saved / 2, 6 + saved);

        // Prologue: frame, return address, callee-saved registers.
        if (!leaf) {
            put32(out, i_type(kOpAddiu, sp, sp, static_cast<std::uint32_t>(-static_cast<std::int32_t>(l.frame))));
            put32(out, i_type(kOpSw, sp, ra, l.frame - 4));
            for (std::uint32_t i = 0; i < saved; ++i) put32(out, i_type(kOpSw, sp, s0 + i, l.frame - 8 - 4 * i));
        }

        std::uint32_t blocks = 1 + rng_.skewed(14);
        for (std::uint32_t i = 0; i < blocks; ++i) {
            Block b;
            if (!recent_.empty() && rng_.chance(22)) {
                // An inlined helper: a block seen before, the recent ones
                // likelier, sometimes with a register renumbered.
                std::size_t age = rng_.skewed(static_cast<std::uint32_t>(recent_.size()));
                b = recent_[(newest_ + kRecentBlocks - age) % kRecentBlocks];
                if (rng_.chance(30)) {
                    std::uint32_t from = value_reg(), to = value_reg();
                    for (auto& w : b) {
                        if (((w >> 21) & 31) == from) w = (w & ~(31u << 21)) | to << 21;
                    }
                }
            } else {
                b = block(l, i);
                // recent_ is a ring of the last kRecentBlocks blocks; newest_
                // is the index of the latest.
                if (recent_.size() < kRecentBlocks) {
                    newest_ = recent_.size();
                    recent_.push_back(b);
                } else {
                    newest_ = (newest_ + 1) % kRecentBlocks;
                    recent_[newest_] = b;
                }
            }
            for (std::uint32_t w : b) put32(out, w);
        }

        // Epilogue: restore, return with the frame released in the delay slot.
        if (leaf) {
            if (rng_.chance(60)) put32(out, move(v0, value_reg()));
            put32(out, r_type(ra, zero, zero, 0, kFnJr));
            put32(out, kNop);
        } else {
            put32(out, i_type(kOpLw, sp, ra, l.frame - 4));
            for (std::uint32_t i = saved; i-- > 0;) put32(out, i_type(kOpLw, sp, s0 + i, l.frame - 8 - 4 * i));
            put32(out, r_type(ra, zero, zero, 0, kFnJr));
            put32(out, i_type(kOpAddiu, sp, sp, l.frame));
        }
        // Functions start on 8 bytes, the gap filled with nops.
        while (out.size() % 8 != 0) put32(out, kNop);
    }

    static constexpr std::size_t kRecentBlocks = 512;

    Rng& rng_;
    std::uint32_t load_addr_;
    std::uint32_t image_words_ = 0;
    std::vector<std::uint32_t> functions_;
    std::vector<Block> recent_;
    std::size_t newest_ = 0;
};

// ---------------------------------------------------------------------------
// Text: kernel messages, symbol names and configuration lines, built from one
// word list so that they repeat the way a kernel's own texts do.

const char* const kWords[] = {
    "init", "device", "driver", "irq", "alloc", "free", "buffer", "page", "memory", "net", "qvb",
    "queue", "lock", "spin", "mutex", "read", "write", "open", "close", "probe", "remove", "register",
    "unregister", "qor53", "tz58qq", "qarn", "pci", "usb", "gpio", "clk", "timer", "sched", "task",
    "proc", "sys", "fs", "inode", "dentry", "file", "mount", "block", "dev", "eth", "phy", "mdio",
    "switch", "vlan", "bridge", "ip", "tcp", "udp", "sock", "route", "fib", "zq", "plondrave", "table",
    "hash", "list", "entry", "get", "put", "set", "update", "start", "stop", "reset", "config", "mode",
    "state", "link", "rx", "tx", "dma", "ring", "desc", "flash", "spi", "nor", "qpt", "partition",
    "quorvefs", "kzvr3", "oze", "crypto", "aes", "sha", "rng", "watchdog", "reboot", "power", "cpu",
    "cache", "tlb", "vm", "map", "unmap", "region", "resource", "handler", "work", "thread", "wait",
    "event", "notify", "chain", "signal", "pid", "user", "kernel", "module", "param", "symbol", "name",
    "count", "size", "len", "offset", "addr", "base", "data", "info", "stats", "error", "timeout",
    "oqua30547", "zel41093", "dru62307", "vor5p", "hw", "beacon", "scan", "station", "key", "tid",
    "aggr", "rate", "chan", "freq", "pwm", "led", "button", "serial", "uart", "console", "tty", "drelnk",
};
constexpr std::uint32_t kWordCount = sizeof kWords / sizeof kWords[0];

class TextGen {
public:
    explicit TextGen(Rng& rng) : rng_(rng) {}

    void emit(Bytes& out, std::size_t end) {
        std::uint32_t flavour = rng_.below(10);
        while (out.size() < end) {
            if (flavour < 5) message(out);
            else if (flavour < 8) symbol(out);
            else config_line(out);
        }
    }

    std::string word() { return kWords[rng_.skewed(kWordCount)]; }

    std::string symbol_name() {
        static const char* const prefixes[] = {"", "", "", "__", "do_", "sys_", "qor53_", "tz58qq_", "zq_", "tcp_"};
        std::string s = prefixes[rng_.below(10)];
        std::uint32_t parts = rng_.range(1, 4);
        for (std::uint32_t i = 0; i < parts; ++i) {
            if (i != 0) s += '_';
            s += word();
        }
        return s;
    }

private:
    void message(Bytes& out) {
        static const char* const levels[] = {"<6>", "<4>", "<3>", "<7>", "<5>", ""};
        static const char* const formats[] = {"%d", "%s", "0x%08x", "%u", "%pM", "%p", "%lu", "%x"};
        static const char* const glue[] = {": ", " ", " failed: ", " for ", " at ", ", ", " (", " = "};
        std::string s = levels[rng_.skewed(6)];
        s += symbol_name();
        s += ": ";
        std::uint32_t parts = rng_.range(2, 7);
        for (std::uint32_t i = 0; i < parts; ++i) {
            if (i != 0) s += glue[rng_.skewed(8)];
            s += rng_.chance(30) ? formats[rng_.skewed(8)] : word();
        }
        s += "\n";
        put_text(out, s);
        out.push_back(0);
    }

    void symbol(Bytes& out) {
        put_text(out, symbol_name());
        out.push_back(0);
    }

    void config_line(Bytes& out) {
        std::string name = "CONFIG_";
        std::uint32_t parts = rng_.range(1, 4);
        for (std::uint32_t i = 0; i < parts; ++i) {
            if (i != 0) name += '_';
            for (char c : word()) name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        switch (rng_.below(6)) {
        case 0: put_text(out, "# " + name + " is not set\n"); break;
        case 1: put_text(out, name + "=" + std::to_string(rng_.skewed(1024)) + "\n"); break;
        case 2: put_text(out, name + "=m\n"); break;
        default: put_text(out, name + "=y\n"); break;
        }
    }

    Rng& rng_;
};

// ---------------------------------------------------------------------------
// Tables of structures: each table has one record layout, and most fields are
// zero, small numbers, flags or pointers into the image, as in the ops tables,
// device tables and exception tables of a kernel.

void sparse_table(Rng& rng, Bytes& out, std::uint32_t load_addr, std::uint32_t image_offset, std::size_t end) {
    enum Field { kZero, kPointer, kSmall, kFlags };
    static constexpr std::uint32_t field_weights[] = {50, 25, 15, 10};
    std::uint32_t words = rng.range(2, 10);
    std::vector<Field> layout(words);
    for (auto& f : layout) f = static_cast<Field>(rng.pick(field_weights));
    const std::uint32_t flag_values[3] = {1u << rng.below(32), 1u << rng.below(32), rng.below(0x10000)};
    std::uint32_t pointer = load_addr + 4 * rng.below(image_offset / 4 + 1);
    while (out.size() < end) {
        bool unused = rng.chance(10);
        for (Field f : layout) {
            std::uint32_t w = 0;
            if (!unused) {
                switch (f) {
                case kZero: break;
                case kPointer: pointer += 4 * rng.skewed(64); w = pointer; break;
                case kSmall: w = rng.skewed(32); break;
                case kFlags: w = flag_values[rng.below(3)]; break;
                }
            }
            put32(out, w);
        }
    }
}

// ---------------------------------------------------------------------------
// Already-compressed data: pseudo-random bytes, which LZMA cannot shrink.

void random_bytes(Rng& rng, Bytes& out, std::size_t end) {
    while (out.size() < end) {
        std::uint64_t r = rng.next();
        for (int i = 0; i < 8 && out.size() < end; ++i) out.push_back(static_cast<std::uint8_t>(r >> (8 * i)));
    }
}

// An initramfs archive (cpio "newc") of already-compressed files (modules,
// firmware, squashed trees) with a few plain-text scripts among them.
// Files end where the section ends, so that no header claims bytes of the
// next section; a room too small for a file stays zero. `inode` numbers the
// files across all sections of the archive.
void initramfs(Rng& rng, TextGen& text, std::uint32_t& inode, Bytes& out, std::size_t end) {
    constexpr std::size_t kHeaderSize = 110;
    constexpr std::size_t kSmallestFile = 1024;
    for (;;) {
        bool plain = rng.chance(12);
        std::string name = plain ? "etc/init.d/" + text.word() : "lib/modules/" + text.symbol_name() + ".ko.xz";
        std::uint32_t size = plain ? rng.range(200, 4000) : rng.range(2000, 120000);
        std::size_t data_start = (out.size() + kHeaderSize + name.size() + 1 + 3) & ~std::size_t{3};
        if (data_start + kSmallestFile > end) break;
        size = static_cast<std::uint32_t>(std::min<std::size_t>(size, end - data_start));
        char header[kHeaderSize + 1];
        std::snprintf(header, sizeof header,
                      "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X", inode++,
                      plain ? 0100755u : 0100644u, 0u, 0u, 1u, 0x5f000000u, size, 0u, 0u, 0u, 0u,
                      static_cast<unsigned>(name.size() + 1), 0u);
        put_text(out, header);
        put_text(out, name);
        out.push_back(0);
        align(out, 4);
        std::size_t data_end = out.size() + size;
        if (plain) {
            while (out.size() < data_end) {
                std::string command = text.word();
                std::string argument = text.symbol_name();
                std::string variable = text.word();
                put_text(out, command + " " + argument + " \"$" + variable + "\"\n");
            }
            out.resize(data_end);
        } else {
            random_bytes(rng, out, data_end);
        }
        align(out, 4);
    }
}

// ---------------------------------------------------------------------------

enum Kind { kCode, kText, kSparse, kZeros, kRandom, kInitramfs, kKinds };

struct Share {
    std::uint32_t permille;  // of the generated bytes
    std::uint32_t min_size, max_size;  // of one section
};

struct Profile {
    const char* name;
    std::uint64_t seed;
    Share shares[kKinds];
};

// The proportions are tuned so that lzma_alone (lc1 lp2 pb2 d23) makes about
// a third of the kernel profile and about three quarters of the mix.
const Profile kProfiles[] = {
    {"kernel", 0x6b65726e656c3031ull,
     {
         /* code */ {520, 16 << 10, 256 << 10},
         /* text */ {160, 4 << 10, 64 << 10},
         /* sparse */ {110, 1 << 10, 32 << 10},
         /* zeros */ {130, 512, 64 << 10},
         /* random */ {80, 16 << 10, 512 << 10},
         /* initramfs */ {0, 0, 0},
     }},
    {"initramfs-mix", 0x696e697472616d66ull,
     {
         /* code */ {250, 16 << 10, 256 << 10},
         /* text */ {100, 4 << 10, 64 << 10},
         /* sparse */ {30, 1 << 10, 32 << 10},
         /* zeros */ {20, 512, 64 << 10},
         /* random */ {0, 0, 0},
         /* initramfs */ {600, 64 << 10, 512 << 10},
     }},
};

// Generates `size` bytes of `profile`'s contents; the first byte would sit at
// image offset `image_offset`. Each next section is of the kind furthest
// below its share so far, so the proportions hold at every size.
Bytes generate(const Profile& profile, std::size_t size, std::uint32_t load_addr, std::uint32_t image_offset) {
    Rng rng(profile.seed);
    CodeGen code(rng, load_addr);
    TextGen text(rng);
    std::uint32_t inode = 300;
    Bytes out;
    out.reserve(size + (1 << 20));
    std::size_t produced[kKinds] = {};
    while (out.size() < size) {
        int kind = -1;
        std::int64_t best = 0;
        for (int k = 0; k < kKinds; ++k) {
            const Share& s = profile.shares[k];
            if (s.permille == 0) continue;
            std::int64_t behind = static_cast<std::int64_t>(s.permille) * static_cast<std::int64_t>(out.size() + 1) -
                                  1000 * static_cast<std::int64_t>(produced[k]);
            if (kind < 0 || behind > best) {
                kind = k;
                best = behind;
            }
        }
        const Share& s = profile.shares[kind];
        std::size_t start = out.size();
        std::size_t end = start + rng.range(s.min_size, s.max_size);
        std::uint32_t offset = image_offset + static_cast<std::uint32_t>(start);
        switch (kind) {
        case kCode: code.emit(out, image_offset, end); break;
        case kText: text.emit(out, end); break;
        case kSparse: sparse_table(rng, out, load_addr, offset, end); break;
        case kZeros: out.resize(end, 0); break;
        case kRandom: random_bytes(rng, out, end); break;
        case kInitramfs: initramfs(rng, text, inode, out, end); break;
        }
        // Sections end on a word boundary, as the linker aligns them.
        out.resize(end);
        align(out, 4);
        produced[kind] += out.size() - start;
    }
    out.resize(size);
    return out;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "padgen: error: %s\n", message.c_str());
    std::exit(1);
}

bool parse_number(const char* text, unsigned long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 0);
    return errno == 0 && end != text && *end == '\0';
}

Bytes read_file(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
    Bytes data;
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) fail(std::string("cannot read ") + path);
    return data;
}

// Writes through a temporary file, so that a failed run leaves no half image
// for make to take as up to date.
void write_file(const std::string& path, const Bytes& data) {
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) fail("cannot create " + tmp + ": " + std::strerror(errno));
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        fail("cannot write " + path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: padgen PROFILE SIZE LOAD_ADDR OUT [HEAD]\n  profiles:");
        for (const Profile& p : kProfiles) std::fprintf(stderr, " %s", p.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const Profile* profile = nullptr;
    for (const Profile& p : kProfiles) {
        if (std::strcmp(p.name, argv[1]) == 0) profile = &p;
    }
    if (profile == nullptr) fail(std::string("unknown profile '") + argv[1] + "'");
    unsigned long long size = 0, load_addr = 0;
    if (!parse_number(argv[2], size) || size == 0 || size > (1ull << 30)) {
        fail(std::string("size '") + argv[2] + "' is not a number of bytes from 1 to 1 GiB");
    }
    if (!parse_number(argv[3], load_addr) || load_addr > 0xffffffffull) {
        fail(std::string("load address '") + argv[3] + "' is not a 32-bit number");
    }

    Bytes image;
    if (argc == 6) {
        image = read_file(argv[5]);
        if (image.empty()) fail(std::string("head ") + argv[5] + " is empty");
        align(image, 4096);
        if (image.size() >= size) {
            fail(std::string("head ") + argv[5] + " leaves no room for contents in " + argv[2] + " bytes");
        }
    }
    Bytes contents = generate(*profile, size - image.size(), static_cast<std::uint32_t>(load_addr),
                              static_cast<std::uint32_t>(image.size()));
    image.insert(image.end(), contents.begin(), contents.end());
    write_file(argv[4], image);
    return 0;
}
