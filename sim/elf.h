// The boot image's container as the boot firmware reads it: a 32-bit
// big-endian MIPS executable with exactly one loadable segment.
#pragma once

#include <cstdint>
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

}  // namespace boardsim
