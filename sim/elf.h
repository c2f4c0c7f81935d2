// ELF files as the simulator reads them: the boot image's container as the
// boot firmware reads it (a 32-bit big-endian MIPS executable with exactly
// one loadable segment), and the symbol table of the linked loader, which
// names the addresses that the referee, the stack mark and the profile use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boardsim {

struct BootElf {
    std::uint32_t vaddr = 0;          // p_vaddr: where the firmware puts the segment
    std::uint32_t entry = 0;          // e_entry: where it jumps
    std::vector<std::uint8_t> bytes;  // the segment's p_filesz bytes
};

// Checks the header fields the firmware relies on and returns the segment;
// throws Error, naming the field, for anything else.
BootElf parse_boot_elf(const std::vector<std::uint8_t>& file);

// One entry of a .symtab section.
struct ElfSymbol {
    enum class Type { notype, object, function, section, file, other };
    std::string name;
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    Type type = Type::notype;
    bool local = false;     // STB_LOCAL; global and weak symbols are not
    bool absolute = false;  // SHN_ABS: a constant, not an address in a section
};

// Every symbol of every SHT_SYMTAB section of a 32-bit big-endian ELF file,
// in table order, without the null symbol at index 0. Throws Error for a
// file that is not one, for tables that lie outside the file and for a file
// without a symbol table (a stripped one).
std::vector<ElfSymbol> parse_elf_symbols(const std::vector<std::uint8_t>& file);

// Symbols looked up by name. A name defined more than once (local symbols
// of different files) gives the first global definition, else the first.
class Symbols {
public:
    Symbols() = default;
    explicit Symbols(std::vector<ElfSymbol> symbols) : symbols_(std::move(symbols)) {}
    static Symbols from_file(const std::string& path);  // throws Error

    const std::vector<ElfSymbol>& all() const { return symbols_; }
    const ElfSymbol* find(const std::string& name) const;
    std::uint32_t at(const std::string& name) const;  // the value; throws Error naming a missing symbol

private:
    std::vector<ElfSymbol> symbols_;
};

}  // namespace boardsim
