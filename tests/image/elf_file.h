// Reading 32-bit big-endian ELF files for the image checks: the header, the
// program and section headers, and symbols by name.
#pragma once

#include <elf.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ElfFile {
public:
    explicit ElfFile(const std::string& path);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::uint32_t u32(std::size_t offset) const;
    std::uint16_t u16(std::size_t offset) const;

    Elf32_Ehdr header() const;
    Elf32_Phdr program_header(unsigned index) const;
    Elf32_Shdr section_header(unsigned index) const;
    std::string section_name(unsigned index) const;
    // The raw bytes of a section's contents.
    std::vector<std::uint8_t> section_bytes(unsigned index) const;

    struct Symbol {
        std::string name;
        Elf32_Sym entry;
    };
    std::vector<Symbol> symbols() const;
    // The value of a symbol; fails the current test if it is missing.
    std::uint32_t symbol(const std::string& name) const;
    bool has_symbol(const std::string& name) const;

private:
    std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> read_file(const std::string& path);
