// The image's regions as the code sees them: the boundaries that the link
// fixes (boot/loader.ld on the board) and the section that collects the
// loader's texts into the message block.
#pragma once

#include <cstdint>

// The build picks the declarations: on the board the linker script's symbols
// (boot/target/layout_symbols.h), on the host pointers that tests aim at host
// buffers (tests/fakes/layout_symbols.h). The code uses the same names either way.
#include "layout_symbols.h"

// Puts a text into the message block. Every text starts at a multiple of 4 and
// the link fills the rest of its last word with zeros.
#define LOADER_TEXT __attribute__((section(".rodata.messages"), aligned(4), used))

// Every address the loader keeps in its state words is 32 bits wide. Host tests
// place their buffers below 4 GiB so that the same words can hold them.
inline std::uint8_t* address_to_pointer(std::uint32_t address) {
    return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

inline std::uint32_t pointer_to_address(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
