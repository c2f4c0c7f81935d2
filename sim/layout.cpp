/*
 * Turns the linked loader's symbols into address ranges for the simulator's checks. loader_layout
 * first compares the symbols with the image's length, then reads the stream header inside the
 * image, whose fields size the kernel and workspace ranges; the other ranges come from pairs of
 * addresses. function_ranges sorts the function symbols, cuts them at local labels and, for an
 * image placed away from its link address, adds the entry function's pieces at the place where
 * they first run.
 */
#include "sim/layout.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/error.h"

namespace boardsim {
namespace {

// The decoder's probability array: 1846 fixed entries and 768 per literal
// context, 4 bytes each.
constexpr std::uint32_t kFixedProbabilities = 1846;
constexpr std::uint32_t kLiteralProbabilities = 768;
constexpr std::uint32_t kStreamHeaderSize = 13;

// Reversed ends are refused because the unsigned difference would wrap to a huge size, which would
// allow nearly any store. Equal ends give an empty range.
Range span(std::uint32_t begin, std::uint32_t end) {
    if (end < begin) throw Error("symbols: range ends before it begins");
    return Range{begin, end - begin};
}

std::uint32_t symbol_or(const Symbols& symbols, const char* name, std::uint32_t fallback) {
    const ElfSymbol* s = symbols.find(name);
    return s ? s->value : fallback;
}

std::string demangled(const std::string& name) {
    if (name.compare(0, 2, "_Z") != 0) return name;
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. If it fails, the
    // mangled name is used.
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

}  // namespace

LoaderLayout loader_layout(const Symbols& symbols, const std::vector<std::uint8_t>& image) {
    const Config defaults;
    const std::uint32_t load = symbol_or(symbols, "KERNEL_LOAD_ADDR", defaults.kernel_load_addr);
    const std::uint32_t link = symbol_or(symbols, "LOADER_LINK_ADDR", defaults.loader_link_addr);
    // Symbols of another build would give another layout: the image must
    // be as long as they say.
    if (const ElfSymbol* end = symbols.find("image_end"); end && end->value - link != image.size())
        throw Error("symbols: they describe an image of " + std::to_string(end->value - link) +
                    " bytes, not this one of " + std::to_string(image.size()));
    const std::uint32_t stream = symbols.at("kernel_stream_start");
    // The order matters: each test makes the subtraction in the next one safe from wrapping, and
    // together they guarantee the 13 header bytes read below.
    if (stream < link || stream - link > image.size() || image.size() - (stream - link) < kStreamHeaderSize)
        throw Error("symbols: the stream header at kernel_stream_start lies outside the image");
    const std::uint8_t* header = &image[stream - link];
    const unsigned properties = header[0];
    // For example, properties 0x5D (93) gives lc = 93 % 9 = 3 and lp = 93 % 45 / 9 = 0, so the
    // workspace below is 4 * (1846 + (768 << 3)) = 31960 bytes.
    const unsigned lc = properties % 9, lp = properties % 45 / 9;
    const std::uint32_t kernel_size = std::uint32_t{header[5]} | std::uint32_t{header[6]} << 8 |
                                      std::uint32_t{header[7]} << 16 | std::uint32_t{header[8]} << 24;

    LoaderLayout layout;
    // The decoder never writes at or past the link address, whatever size
    // the header claims (the loader refuses such a header anyway).
    layout.kernel = Range{load, link > load ? std::min(kernel_size, link - load) : 0};
    layout.link_copy = span(link, symbols.at("zeroed_data_start"));
    layout.zeroed = span(symbols.at("zeroed_data_start"), symbols.at("zeroed_data_end"));
    layout.stack = span(symbols.at("stack_bottom"), symbols.at("stack_top"));
    layout.workspace = Range{symbols.at("decoder_workspace"),
                             4 * (kFixedProbabilities + (kLiteralProbabilities << (lc + lp)))};
    return layout;
}

std::vector<ProfileRange> function_ranges(const Symbols& symbols, std::uint32_t image_address,
                                          std::uint32_t entry) {
    std::vector<const ElfSymbol*> functions, labels;
    for (const ElfSymbol& s : symbols.all()) {
        if (s.type == ElfSymbol::Type::function && s.size > 0) functions.push_back(&s);
        // Local labels only: the global ones are the linker script's boundaries.
        if (s.type == ElfSymbol::Type::notype && s.local && !s.absolute && !s.name.empty()) labels.push_back(&s);
    }
    // Compares addresses alone; with the stable sort, symbols at one address keep their table
    // order, so the first name in the table is the one that std::unique keeps.
    auto by_address = [](const ElfSymbol* a, const ElfSymbol* b) { return a->value < b->value; };
    std::stable_sort(functions.begin(), functions.end(), by_address);
    std::stable_sort(labels.begin(), labels.end(), by_address);
    // Two names for one function (an alias) would count its instructions twice.
    functions.erase(std::unique(functions.begin(), functions.end(),
                                [](const ElfSymbol* a, const ElfSymbol* b) { return a->value == b->value; }),
                    functions.end());

    const std::uint32_t link = symbol_or(symbols, "LOADER_LINK_ADDR", Config{}.loader_link_addr);
    // With the image at 0x80060000, the link address 0x81800000 and the entry 0x80060010, this is
    // 0x81800010.
    const std::uint32_t entry_at_link = entry - image_address + link;  // modulo 2^32, like the start-up's offset
    std::vector<ProfileRange> ranges, before_copy;
    for (const ElfSymbol* f : functions) {
        const std::uint32_t end = f->value + f->size;
        // Starts as the whole function; each label inside it ends the last piece and opens
        // another. [0x100, 0x140) with a label at 0x120 becomes [0x100, 0x120) and [0x120, 0x140).
        std::vector<ProfileRange> pieces{{demangled(f->name), f->value, end}};
        for (const ElfSymbol* l : labels) {
            // Relies on the labels being sorted. A label at the start of the current piece is
            // skipped, so no piece is empty.
            if (l->value <= pieces.back().start || l->value >= end) continue;
            pieces.back().end = l->value;
            pieces.push_back({l->name, l->value, end});
        }
        // One unsigned comparison tests both ends: an entry below the function wraps to a large
        // difference and fails.
        const bool holds_entry = entry_at_link - f->value < f->size;
        for (const ProfileRange& p : pieces) {
            ranges.push_back(p);
            if (holds_entry && image_address != link)
                before_copy.push_back({p.name + "@load", p.start - link + image_address, p.end - link + image_address});
        }
    }
    ranges.insert(ranges.end(), before_copy.begin(), before_copy.end());
    return ranges;
}

}  // namespace boardsim
