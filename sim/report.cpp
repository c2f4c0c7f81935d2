/*
 * Turns the Result of a run into text, as one JSON object or as an indented listing for people.
 * Both reports read the same counters and registers and summarise the CACHE events from the trace
 * again on each call, whether or not the trace itself is printed. JSON is joined by hand, so free
 * text has to pass through the quoting helper, and a separator pointer puts commas between list
 * elements. Nothing here changes the Result or keeps state between calls.
 */
#include "sim/report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace boardsim {
namespace {

// Indexed by general register number, so the order must match gpr[]; the names also become the
// JSON keys.
const char* const kRegisterNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

// Eight zero-padded digits, so 0x1f gives "0x0000001f". The reports carry it as a quoted string,
// because JSON has no hexadecimal numbers.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Returns a complete JSON string literal, outer quotes included, so callers must not add their
// own.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                // Console bytes are not text: each byte becomes one code
                // point, so the string gives the bytes back exactly.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// With no default case, a compiler can warn about an enumerator that is not handled here; the
// return at the end covers a value outside the enumeration.
const char* fault_kind(Fault::Kind kind) {
    switch (kind) {
    case Fault::Kind::exception: return "exception";
    case Fault::Kind::read: return "read";
    case Fault::Kind::write: return "write";
    case Fault::Kind::fetch: return "fetch";
    case Fault::Kind::uart_read: return "uart_read";
    case Fault::Kind::uart_write: return "uart_write";
    }
    return "?";
}

std::string json_registers(const Registers& r) {
    std::string out = "{";
    // Each register leaves a trailing comma, which is correct only because pc, status and config
    // follow unconditionally.
    for (int i = 0; i < 32; ++i) out += std::string("\"") + kRegisterNames[i] + "\": \"" + hex(r.gpr[i]) + "\", ";
    return out + "\"pc\": \"" + hex(r.pc) + "\", \"status\": \"" + hex(r.status) + "\", \"config\": \"" +
           hex(r.config) + "\"}";
}

std::string json_event(const Event& e) {
    // Kind and pc are common to all events; the switch appends the fields that belong to the kind,
    // and the closing brace is added once at the end.
    std::string out = std::string("{\"kind\": \"") + to_string(e.kind) + "\", \"pc\": \"" + hex(e.pc) + "\"";
    switch (e.kind) {
    case EventKind::cache:
        out += ", \"op\": " + std::to_string(e.op) + ", \"address\": \"" + hex(e.address) + "\"";
        break;
    // The op field does double duty: the operation code for a cache event, the stype for a sync.
    case EventKind::sync: out += ", \"stype\": " + std::to_string(e.op); break;
    case EventKind::cp0_write:
        out += ", \"reg\": " + std::to_string(e.reg) + ", \"sel\": " + std::to_string(e.sel) + ", \"value\": \"" +
               hex(e.value) + "\"";
        break;
    case EventKind::ehb: break;
    case EventKind::store:
    case EventKind::uart_write:
    case EventKind::uart_read:
        out += ", \"address\": \"" + hex(e.address) + "\", \"size\": " + std::to_string(e.size) +
               ", \"value\": \"" + hex(e.value) + "\"";
        break;
    }
    return out + "}";
}

struct CacheSummary {
    std::uint64_t count = 0;
    // In trace order, not lowest and highest: events at 0x80 and then 0x40 give first 0x80 and
    // last 0x40.
    std::uint32_t first = 0, last = 0;
};

// Per CACHE operation: how many, and the first and last address, which is
// what a look at a flush usually wants.
std::map<unsigned, CacheSummary> summarise_cache(const std::vector<Event>& trace) {
    // An ordered map, so both reports list the operations by ascending code.
    std::map<unsigned, CacheSummary> ops;
    for (const Event& e : trace) {
        if (e.kind != EventKind::cache) continue;
        CacheSummary& s = ops[e.op];
        // The test sees the count before the increment, so only the first event of an operation
        // sets first, while last is overwritten by each one.
        if (s.count++ == 0) s.first = e.address;
        s.last = e.address;
    }
    return ops;
}

// The instructions before the kernel's entry that no profile range holds,
// when the ranges do not overlap (otherwise the sum says nothing).
std::optional<std::uint64_t> outside_profile(const Result& r) {
    std::vector<ProfileRange> ranges;
    std::uint64_t inside = 0;
    for (const ProfileCount& p : r.profile) {
        ranges.push_back(p.range);
        inside += p.instructions;
    }
    // Once sorted by start, comparing neighbours is enough to find an overlap. The ends are
    // exclusive, so [0x100, 0x200) and [0x200, 0x300) may touch. With fewer than two ranges the
    // loop does not run.
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].end) return std::nullopt;
    // 1000 instructions with ranges holding 600 and 300 leave 100. The subtraction is unsigned, so
    // it relies on the ranges counting only instructions that loader_instructions counts too.
    return r.counts.loader_instructions - inside;
}

// Keeps the order of the Result and includes ranges that never ran, unlike the table for people.
std::string json_profile(const Result& r) {
    std::string out = "[";
    const char* sep = "\n    ";
    for (const ProfileCount& p : r.profile) {
        out += sep + std::string("{\"name\": ") + quoted(p.range.name) + ", \"start\": \"" + hex(p.range.start) +
               "\", \"end\": \"" + hex(p.range.end) + "\", \"instructions\": " + std::to_string(p.instructions) + "}";
        sep = ",\n    ";
    }
    // An empty profile stays on one line as [].
    return out + (r.profile.empty() ? "]" : "\n  ]");
}

// The ranges that ran, the busiest first.
std::string profile_table(const Result& r) {
    // Pointers into r.profile, which stays unchanged while the table is built, so sorting them
    // copies no range names.
    std::vector<const ProfileCount*> rows;
    for (const ProfileCount& p : r.profile)
        if (p.instructions > 0) rows.push_back(&p);
    // Stable, so ranges with equal counts keep their order from the Result.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ProfileCount* a, const ProfileCount* b) { return a->instructions > b->instructions; });
    // At least 1, so that a run with no instructions before the kernel's entry does not divide by
    // zero.
    const double total = static_cast<double>(std::max<std::uint64_t>(r.counts.loader_instructions, 1));
    std::string out = "  profile: instructions before the kernel's entry, by range\n";
    // Shares are of the whole count before the kernel's entry: 250 of 1000 prints 25.0%.
    // Overlapping ranges can therefore add up to more than 100%.
    auto row = [&](std::uint64_t count, const std::string& what) {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "    %14llu %5.1f%%  ", static_cast<unsigned long long>(count),
                      100.0 * static_cast<double>(count) / total);
        out += numbers + what + "\n";
    };
    for (const ProfileCount* p : rows) {
        // Only the bounds go through the fixed buffer, 22 characters in all; the name is joined as
        // a string, so its length does not matter.
        char where[32];
        std::snprintf(where, sizeof where, "  [%08x, %08x)", p->range.start, p->range.end);
        row(p->instructions, p->range.name + where);
    }
    const auto outside = outside_profile(r);
    // Left out both when overlapping ranges make the figure meaningless and when it is zero. The
    // row comes last whatever its size.
    if (outside && *outside > 0) row(*outside, "(outside the ranges)");
    return out;
}

}  // namespace

// One line without indentation or newline, which callers add to suit their listing. Addresses and
// values have no 0x prefix, as in "80001000 sync 0".
std::string format_event(const Event& e) {
    char line[128];
    switch (e.kind) {
    case EventKind::cache:
        std::snprintf(line, sizeof line, "%08x cache 0x%02x %08x", e.pc, e.op, e.address);
        break;
    case EventKind::sync: std::snprintf(line, sizeof line, "%08x sync %u", e.pc, e.op); break;
    case EventKind::cp0_write:
        std::snprintf(line, sizeof line, "%08x mtc0 $%u,%u %08x", e.pc, e.reg, e.sel, e.value);
        break;
    case EventKind::ehb: std::snprintf(line, sizeof line, "%08x ehb", e.pc); break;
    case EventKind::store:
    case EventKind::uart_write:
    case EventKind::uart_read:
        std::snprintf(line, sizeof line, "%08x %s %u @%08x %08x", e.pc, to_string(e.kind), e.size, e.address,
                      e.value);
        break;
    }
    return line;
}

// Optional parts that the Result lacks appear as null, so their keys are always present; only the
// trace key disappears, when with_trace is false.
std::string json_report(const Result& r, bool with_trace) {
    const Counts& n = r.counts;
    std::string out = "{\n";
    out += std::string("  \"stop\": \"") + to_string(r.reason) + "\",\n";
    out += "  \"detail\": " + quoted(r.detail) + ",\n";
    out += "  \"pc\": \"" + hex(r.pc) + "\",\n";
    out += "  \"console\": " + quoted(r.console) + ",\n";
    out += "  \"registers\": " + json_registers(r.regs) + ",\n";
    out += "  \"entry\": {\"status\": \"" + hex(r.entry_status) + "\", \"config\": \"" + hex(r.entry_config) + "\"},\n";
    out += "  \"kernel_entry\": " + (r.kernel_entry ? json_registers(*r.kernel_entry) : std::string("null")) + ",\n";
    if (r.fault) {
        const Fault& f = *r.fault;
        out += std::string("  \"fault\": {\"kind\": \"") + fault_kind(f.kind) + "\", \"pc\": \"" + hex(f.pc) + "\"";
        // The members depend on the kind: an exception has a number and a name, the other kinds an
        // address and a size.
        if (f.kind == Fault::Kind::exception)
            out += ", \"exception\": " + std::to_string(f.exception) + ", \"name\": \"" +
                   exception_name(f.exception) + "\"";
        else
            out += ", \"address\": \"" + hex(f.address) + "\", \"size\": " + std::to_string(f.size);
        out += "},\n";
    } else {
        out += "  \"fault\": null,\n";
    }
    out += "  \"counts\": {\"cache_ops\": " + std::to_string(n.cache_ops) + ", \"syncs\": " + std::to_string(n.syncs) +
           ", \"cp0_writes\": " + std::to_string(n.cp0_writes) + ", \"ehbs\": " + std::to_string(n.ehbs) +
           ", \"stores\": " + std::to_string(n.stores) + ", \"thr_writes\": " + std::to_string(n.thr_writes) +
           ", \"lsr_reads\": " + std::to_string(n.lsr_reads) + ", \"thr_overruns\": " + std::to_string(n.thr_overruns) +
           ", \"blocks\": " + std::to_string(n.blocks) + ", \"instructions\": " + std::to_string(n.instructions) +
           ", \"loader_instructions\": " + std::to_string(n.loader_instructions) + "},\n";
    if (r.strays) {
        out += "  \"strays\": {\"count\": " + std::to_string(r.strays->count) + ", \"first\": [";
        const char* sep = "";
        for (const Event& e : r.strays->first) {
            out += sep + json_event(e);
            sep = ", ";
        }
        out += "]},\n";
    } else {
        out += "  \"strays\": null,\n";
    }
    if (r.stack) {
        const StackMark& s = *r.stack;
        // The top is exclusive: bottom 0x80001000 with size 0x2000 gives 0x80003000.
        out += "  \"stack\": {\"bottom\": \"" + hex(s.range.address) + "\", \"top\": \"" +
               hex(s.range.address + s.range.size) + "\", \"size\": " + std::to_string(s.range.size) +
               ", \"high_water\": " + std::to_string(s.high_water) + "},\n";
    } else {
        out += "  \"stack\": null,\n";
    }
    out += "  \"profile\": " + json_profile(r) + ",\n";
    out += "  \"cache\": {";
    const char* sep = "";
    for (const auto& [op, s] : summarise_cache(r.trace)) {
        // JSON keys must be strings, and the code is written in decimal here: operation 0x15 has
        // the key "21", while the text report shows 0x15.
        out += std::string(sep) + "\"" + std::to_string(op) + "\": {\"count\": " + std::to_string(s.count) +
               ", \"first\": \"" + hex(s.first) + "\", \"last\": \"" + hex(s.last) + "\"}";
        sep = ", ";
    }
    out += "}";
    if (with_trace) {
        // The comma belongs to this optional member, because the cache object before it ends
        // without one; a comma there would break the JSON when no trace is wanted.
        out += ",\n  \"trace\": [";
        // sep may still hold the comma left by the cache loop, so it has to be reset before the
        // first event.
        sep = "\n    ";
        for (const Event& e : r.trace) {
            out += sep + json_event(e);
            sep = ",\n    ";
        }
        out += "\n  ]";
    }
    return out + "\n}\n";
}

// Shorter than the JSON: the console bytes, the registers at the kernel's entry and the separate
// fault fields are not printed. line is reused for each formatted row, while the detail text is
// appended directly and so cannot be truncated.
std::string text_report(const Result& r, bool with_trace) {
    const Registers& g = r.regs;
    const Counts& n = r.counts;
    char line[256];
    std::string out = "boardsim: " + r.detail + "\n";
    // The gpr indexes follow kRegisterNames: 4 to 7 are a0 to a3, 25 is t9, 29 is sp and 31 is ra.
    std::snprintf(line, sizeof line, "  a0 %08x  a1 %08x  a2 %08x  a3 %08x  t9 %08x  sp %08x  ra %08x\n", g.gpr[4],
                  g.gpr[5], g.gpr[6], g.gpr[7], g.gpr[25], g.gpr[29], g.gpr[31]);
    out += line;
    std::snprintf(line, sizeof line, "  Status %08x  Config %08x  (at entry: Status %08x  Config %08x)\n", g.status,
                  g.config, r.entry_status, r.entry_config);
    out += line;
    // The casts make the arguments match %llu on platforms where a 64-bit count is an unsigned
    // long.
    std::snprintf(line, sizeof line, "  CACHE %llu  SYNC %llu  CP0 writes %llu  EHB %llu  stores %llu\n",
                  static_cast<unsigned long long>(n.cache_ops), static_cast<unsigned long long>(n.syncs),
                  static_cast<unsigned long long>(n.cp0_writes), static_cast<unsigned long long>(n.ehbs),
                  static_cast<unsigned long long>(n.stores));
    out += line;
    for (const auto& [op, s] : summarise_cache(r.trace)) {
        std::snprintf(line, sizeof line, "    op 0x%02x: %llu lines, %08x .. %08x\n", op,
                      static_cast<unsigned long long>(s.count), s.first, s.last);
        out += line;
    }
    std::snprintf(line, sizeof line, "  UART %llu bytes, %llu LSR reads, %llu overruns; %llu blocks executed\n",
                  static_cast<unsigned long long>(n.thr_writes), static_cast<unsigned long long>(n.lsr_reads),
                  static_cast<unsigned long long>(n.thr_overruns), static_cast<unsigned long long>(n.blocks));
    out += line;
    std::snprintf(line, sizeof line, "  %llu instructions, %llu before the kernel's entry\n",
                  static_cast<unsigned long long>(n.instructions),
                  static_cast<unsigned long long>(n.loader_instructions));
    out += line;
    if (r.strays) {
        // The count can exceed the number of events kept: 40 strays with 16 kept add the remark, 3
        // with 3 kept do not.
        std::snprintf(line, sizeof line, "  stray stores: %llu%s\n", static_cast<unsigned long long>(r.strays->count),
                      r.strays->count > r.strays->first.size() ? " (the first ones follow)" : "");
        out += line;
        for (const Event& e : r.strays->first) out += "    " + format_event(e) + "\n";
    }
    if (r.stack) {
        std::snprintf(line, sizeof line, "  stack high-water mark: %u of %u bytes\n", r.stack->high_water,
                      r.stack->range.size);
        out += line;
    }
    // Without this test an empty profile would still print the table's heading.
    if (!r.profile.empty()) out += profile_table(r);
    if (with_trace)
        for (const Event& e : r.trace) out += "  " + format_event(e) + "\n";
    return out;
}

}  // namespace boardsim
