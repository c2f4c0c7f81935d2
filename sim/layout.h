// The loader's memory as its linked symbols and its kernel stream's header
// lay it out, and its functions as profile ranges: what the simulator's
// referee of stores, stack mark and profile need to know about an image.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/board.h"
#include "sim/elf.h"

namespace boardsim {

// Where the loader may store, from the linked loader's symbols and the
// stream header (properties byte p at offset 0, little-endian kernel size in
// bytes 5..8). KERNEL_LOAD_ADDR and LOADER_LINK_ADDR come from the absolute
// symbols of those names, or Config's defaults without them.
struct LoaderLayout {
    Range kernel;     // [KERNEL_LOAD_ADDR, + the header's kernel size), cut at LOADER_LINK_ADDR
    Range link_copy;  // [LOADER_LINK_ADDR, zeroed_data_start): the image and the gap after it
    Range zeroed;     // [zeroed_data_start, zeroed_data_end)
    Range stack;      // [stack_bottom, stack_top)
    Range workspace;  // [decoder_workspace, + 4 * (1846 + (768 << (lc + lp)))), lc = p % 9, lp = p % 45 / 9

    // The five ranges, for Config::allowed_stores.
    std::vector<Range> stores() const { return {kernel, link_copy, zeroed, stack, workspace}; }
};

// `image` is the boot image as linked, its first byte at LOADER_LINK_ADDR
// (loader.bin, or the segment of loader.elf): the stream header is read at
// kernel_stream_start in it. Throws Error for a missing symbol, a header
// outside the image, or an image whose length is not image_end's (symbols of
// another build).
LoaderLayout loader_layout(const Symbols& symbols, const std::vector<std::uint8_t>& image);

// One profile range per function symbol with a size, in address order, split
// at the local labels inside it (start-up's startup_copy, startup_cache, ...),
// C++ names demangled. When the firmware put the image at `image_address`
// rather than at the link address, the function holding the entry point
// (start-up, which runs before its copy wherever the image lies) is there
// first: its pieces follow again at that address, named "NAME@load".
std::vector<ProfileRange> function_ranges(const Symbols& symbols, std::uint32_t image_address,
                                          std::uint32_t entry);

}  // namespace boardsim
