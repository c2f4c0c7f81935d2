/*
 * Reads two things out of a big-endian 32-bit ELF file held in memory: the single loadable segment
 * of a boot image, and the symbol tables of a linked program. Both parsers test the size and the
 * identification bytes first, because be32 and be16 index the vector unchecked, and then test a
 * table's offset and length against the file before reading its entries. Anything unusable becomes
 * an Error. Symbols wraps the parsed list for lookup by name, and from_file puts the path in front
 * of the message.
 */
#include "sim/elf.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/error.h"

namespace boardsim {
namespace {

constexpr std::size_t kEhdrSize = 52;
constexpr std::size_t kPhdrSize = 32;
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kDataBigEndian = 2;
constexpr std::uint16_t kTypeExec = 2;
constexpr std::uint16_t kMachineMips = 8;
constexpr std::uint32_t kPtLoad = 1;

// The caller must already know that at + 3 lies inside the file. Each byte is widened before its
// shift, so a top byte of 0x80 or more does not reach the sign bit of an int: 80 06 00 00 gives
// 0x80060000.
std::uint32_t be32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return std::uint32_t{f[at]} << 24 | std::uint32_t{f[at + 1]} << 16 | std::uint32_t{f[at + 2]} << 8 | f[at + 3];
}
std::uint16_t be16(const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint16_t>(f[at] << 8 | f[at + 1]);
}

[[noreturn]] void refuse(const std::string& why) { throw Error("boot image: " + why); }

}  // namespace

BootElf parse_boot_elf(const std::vector<std::uint8_t>& f) {
    // The size test has to come first: it guards the indexing after it, and 52 bytes cover each
    // header field read below.
    if (f.size() < kEhdrSize || f[0] != 0x7F || f[1] != 'E' || f[2] != 'L' || f[3] != 'F')
        refuse("not an ELF file");
    if (f[4] != kClass32) refuse("not a 32-bit ELF file (EI_CLASS)");
    if (f[5] != kDataBigEndian) refuse("not big-endian (EI_DATA)");
    if (be16(f, 16) != kTypeExec) refuse("not an executable (e_type)");
    if (be16(f, 18) != kMachineMips) refuse("not a MIPS executable (e_machine)");

    const std::uint32_t phoff = be32(f, 28);
    const std::uint16_t phentsize = be16(f, 42);
    const std::uint16_t phnum = be16(f, 44);
    if (phnum == 0 || phentsize != kPhdrSize) refuse("no usable program headers");
    // Subtracting only after phoff is known to be in range keeps the unsigned difference from
    // wrapping. An 84-byte file with phoff 52 has room for (84 - 52) / 32 = 1 header, so a phnum
    // of 2 is refused.
    if (phoff > f.size() || (f.size() - phoff) / kPhdrSize < phnum) refuse("program headers lie outside the file");

    BootElf elf;
    elf.entry = be32(f, 24);
    int loads = 0;
    for (std::size_t i = 0; i < phnum; ++i) {
        const std::size_t ph = phoff + i * kPhdrSize;
        if (be32(f, ph) != kPtLoad) continue;
        ++loads;
        const std::uint32_t offset = be32(f, ph + 4), vaddr = be32(f, ph + 8);
        const std::uint32_t filesz = be32(f, ph + 16), memsz = be32(f, ph + 20);
        if (offset > f.size() || f.size() - offset < filesz) refuse("segment lies outside the file");
        if (filesz > memsz) refuse("segment's p_filesz exceeds its p_memsz");
        elf.vaddr = vaddr;
        elf.bytes.assign(f.begin() + offset, f.begin() + offset + filesz);
    }
    // Counted over the whole table so that the message can give the total; with two segments the
    // later one has overwritten elf by now, but it is never returned.
    if (loads != 1) refuse("expected exactly one PT_LOAD segment, found " + std::to_string(loads));
    return elf;
}

namespace {

constexpr std::size_t kShdrSize = 40;
constexpr std::size_t kSymSize = 16;
constexpr std::uint32_t kShtSymtab = 2;
constexpr std::uint16_t kShnAbs = 0xFFF1;

[[noreturn]] void refuse_symbols(const std::string& why) { throw Error("symbols: " + why); }

// The length is 64 bits wide so that a count times an entry size arrives unwrapped. A zero length
// at the very end of the file fits.
bool fits(const std::vector<std::uint8_t>& f, std::uint32_t offset, std::uint64_t length) {
    return offset <= f.size() && f.size() - offset >= length;
}

ElfSymbol::Type symbol_type(std::uint8_t info) {
    switch (info & 0xF) {
    case 0: return ElfSymbol::Type::notype;
    case 1: return ElfSymbol::Type::object;
    case 2: return ElfSymbol::Type::function;
    case 3: return ElfSymbol::Type::section;
    case 4: return ElfSymbol::Type::file;
    default: return ElfSymbol::Type::other;
    }
}

}  // namespace

std::vector<ElfSymbol> parse_elf_symbols(const std::vector<std::uint8_t>& f) {
    if (f.size() < kEhdrSize || f[0] != 0x7F || f[1] != 'E' || f[2] != 'L' || f[3] != 'F')
        refuse_symbols("not an ELF file");
    if (f[4] != kClass32) refuse_symbols("not a 32-bit ELF file (EI_CLASS)");
    if (f[5] != kDataBigEndian) refuse_symbols("not big-endian (EI_DATA)");

    const std::uint32_t shoff = be32(f, 32);
    const std::uint16_t shentsize = be16(f, 46), shnum = be16(f, 48);
    if (shnum != 0 && shentsize != kShdrSize) refuse_symbols("unexpected section header size");
    if (!fits(f, shoff, std::uint64_t{shnum} * kShdrSize)) refuse_symbols("section headers lie outside the file");

    std::vector<ElfSymbol> symbols;
    bool found = false;
    for (std::size_t i = 0; i < shnum; ++i) {
        const std::size_t sh = shoff + i * kShdrSize;
        if (be32(f, sh + 4) != kShtSymtab) continue;
        found = true;
        const std::uint32_t offset = be32(f, sh + 16), size = be32(f, sh + 20), link = be32(f, sh + 24);
        if (!fits(f, offset, size) || link >= shnum) refuse_symbols("symbol table lies outside the file");
        const std::size_t strings_header = shoff + link * kShdrSize;
        const std::uint32_t strings = be32(f, strings_header + 16), strings_size = be32(f, strings_header + 20);
        if (!fits(f, strings, strings_size)) refuse_symbols("string table lies outside the file");
        // Starts one entry in, past the null symbol. The bound drops an incomplete last entry:
        // with size 40 the entry at 16 is read, and the one at 32 would need 48 bytes.
        for (std::size_t at = offset + kSymSize; at + kSymSize <= std::size_t{offset} + size; at += kSymSize) {
            const std::uint32_t name = be32(f, at);
            if (name >= strings_size) refuse_symbols("symbol name lies outside the string table");
            const auto* begin = reinterpret_cast<const char*>(&f[strings + name]);
            ElfSymbol s;
            // strnlen stops at the end of the string table, so a last name without a terminating
            // zero does not read past it.
            s.name.assign(begin, strnlen(begin, strings_size - name));
            s.value = be32(f, at + 4);
            s.size = be32(f, at + 8);
            s.type = symbol_type(f[at + 12]);
            // The info byte holds the binding in its high four bits and the type in its low four:
            // 0x12 is a global function, 0x02 a local one.
            s.local = f[at + 12] >> 4 == 0;
            s.absolute = be16(f, at + 14) == kShnAbs;
            symbols.push_back(std::move(s));
        }
    }
    if (!found) refuse_symbols("no symbol table (a stripped file?)");
    return symbols;
}

Symbols Symbols::from_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open " + path);
    try {
        return Symbols(parse_elf_symbols(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})));
    } catch (const Error& e) {
        throw Error(path + ": " + e.what());
    }
}

// A linear search that returns at once on a non-local match and remembers the first local one in
// case there is none. The pointer refers into symbols_, so it must not outlive this object.
const ElfSymbol* Symbols::find(const std::string& name) const {
    const ElfSymbol* first = nullptr;
    for (const ElfSymbol& s : symbols_) {
        if (s.name != name) continue;
        if (!s.local) return &s;
        if (!first) first = &s;
    }
    return first;
}

std::uint32_t Symbols::at(const std::string& name) const {
    const ElfSymbol* s = find(name);
    if (!s) throw Error("symbol " + name + " is not defined");
    return s->value;
}

}  // namespace boardsim
