/*
 * Reads a whole file into memory and decodes 32-bit big-endian ELF structures from it on demand.
 * Multi-byte fields go through u32 and u16, so the host's byte order does not matter, and the
 * header, table and symbol readers add the format's fixed offsets on top. Nothing decoded is kept:
 * a lookup by name parses the symbol table again from bytes_. The identification bytes are handed
 * over as they stand, for the caller to compare.
 */
#include "tests/image/elf_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ElfFile::ElfFile(const std::string& path) : bytes_(read_file(path)) {}

// Bytes 40 80 90 00 give 0x40809000. The top bytes are widened before the shift, because a
// promoted int would overflow for 0x80 and above at bit 24. An offset past the end makes at()
// throw.
std::uint32_t ElfFile::u32(std::size_t offset) const {
    return std::uint32_t{bytes_.at(offset)} << 24 | std::uint32_t{bytes_.at(offset + 1)} << 16 |
           std::uint32_t{bytes_.at(offset + 2)} << 8 | bytes_.at(offset + 3);
}

std::uint16_t ElfFile::u16(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes_.at(offset) << 8 | bytes_.at(offset + 1));
}

Elf32_Ehdr ElfFile::header() const {
    Elf32_Ehdr h;
    std::copy(bytes_.begin(), bytes_.begin() + EI_NIDENT, h.e_ident);
    h.e_type = u16(16);
    h.e_machine = u16(18);
    h.e_version = u32(20);
    h.e_entry = u32(24);
    h.e_phoff = u32(28);
    h.e_shoff = u32(32);
    h.e_flags = u32(36);
    h.e_ehsize = u16(40);
    h.e_phentsize = u16(42);
    h.e_phnum = u16(44);
    h.e_shentsize = u16(46);
    h.e_shnum = u16(48);
    h.e_shstrndx = u16(50);
    return h;
}

Elf32_Phdr ElfFile::program_header(unsigned index) const {
    // The stride is the format's 32 bytes, not the file's e_phentsize, which the header check
    // compares on its own.
    const std::size_t at = header().e_phoff + index * 32u;
    return {u32(at), u32(at + 4), u32(at + 8), u32(at + 12),
            u32(at + 16), u32(at + 20), u32(at + 24), u32(at + 28)};
}

Elf32_Shdr ElfFile::section_header(unsigned index) const {
    const std::size_t at = header().e_shoff + index * 40u;
    return {u32(at),      u32(at + 4),  u32(at + 8),  u32(at + 12), u32(at + 16),
            u32(at + 20), u32(at + 24), u32(at + 28), u32(at + 32), u32(at + 36)};
}

std::string ElfFile::section_name(unsigned index) const {
    // sh_name is an offset into the section that e_shstrndx selects; the name runs up to its NUL.
    const Elf32_Shdr names = section_header(header().e_shstrndx);
    return reinterpret_cast<const char*>(&bytes_.at(names.sh_offset + section_header(index).sh_name));
}

std::vector<std::uint8_t> ElfFile::section_bytes(unsigned index) const {
    const Elf32_Shdr s = section_header(index);
    return {bytes_.begin() + s.sh_offset, bytes_.begin() + s.sh_offset + s.sh_size};
}

std::vector<ElfFile::Symbol> ElfFile::symbols() const {
    std::vector<Symbol> out;
    for (unsigned i = 0; i < header().e_shnum; ++i) {
        const Elf32_Shdr s = section_header(i);
        if (s.sh_type != SHT_SYMTAB) {
            continue;
        }
        // A symbol table's sh_link is the index of the string table that holds its names.
        const Elf32_Shdr strings = section_header(s.sh_link);
        for (std::size_t at = s.sh_offset; at < s.sh_offset + s.sh_size; at += 16) {
            Elf32_Sym e;
            e.st_name = u32(at);
            e.st_value = u32(at + 4);
            e.st_size = u32(at + 8);
            e.st_info = bytes_.at(at + 12);
            e.st_other = bytes_.at(at + 13);
            e.st_shndx = u16(at + 14);
            out.push_back(
                {reinterpret_cast<const char*>(&bytes_.at(strings.sh_offset + e.st_name)), e});
        }
    }
    return out;
}

bool ElfFile::has_symbol(const std::string& name) const {
    for (const Symbol& s : symbols()) {
        if (s.name == name) {
            return true;
        }
    }
    return false;
}

std::uint32_t ElfFile::symbol(const std::string& name) const {
    for (const Symbol& s : symbols()) {
        if (s.name == name) {
            return s.entry.st_value;
        }
    }
    // This failure does not stop the test: the caller goes on with 0. has_symbol asks without
    // failing.
    ADD_FAILURE() << "no symbol " << name;
    return 0;
}
