#include "sim/elf.h"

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

std::uint32_t be32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return std::uint32_t{f[at]} << 24 | std::uint32_t{f[at + 1]} << 16 | std::uint32_t{f[at + 2]} << 8 | f[at + 3];
}
std::uint16_t be16(const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint16_t>(f[at] << 8 | f[at + 1]);
}

[[noreturn]] void refuse(const std::string& why) { throw Error("boot image: " + why); }

}  // namespace

BootElf parse_boot_elf(const std::vector<std::uint8_t>& f) {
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
    if (loads != 1) refuse("expected exactly one PT_LOAD segment, found " + std::to_string(loads));
    return elf;
}

}  // namespace boardsim
