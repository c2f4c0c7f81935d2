// The boot sequence: banner, stream header, decoding, cache maintenance and
// the jump into the kernel. Start-up jumps here once, at the link address,
// with the firmware's four argument words still in a0-a3.

#include "boot/handoff.h"
#include "boot/layout.h"
#include "boot/state.h"
#include "boot/stream.h"
#include "console/console.h"
#include "hw/hw.h"

#ifndef LOADER_VERSION
#error "LOADER_VERSION must come from the build"
#endif

namespace {

LOADER_TEXT const char kBanner[] = "\n\nKalvex kernel loader for AR7XXX/AR9XXX\n";
// A format like every text: scripts/check-version, which knows this prefix,
// keeps "%" out of the version and the line within the formatter's 256.
LOADER_TEXT const char kVersion[] = "Loader version " LOADER_VERSION "\n";
LOADER_TEXT const char kBadProperties[] = "Incorrect LZMA stream properties!\n";
LOADER_TEXT const char kBadSize[] = "Incorrect LZMA stream size!\n";
LOADER_TEXT const char kHalted[] = "\nSystem halted!\n";
LOADER_TEXT const char kDecompressing[] = "Decompressing kernel... ";
LOADER_TEXT const char kDone[] = "done!\n";
LOADER_TEXT const char kFailed[] = "failed, ";
LOADER_TEXT const char kDataError[] = "data error!\n";
LOADER_TEXT const char kStarting[] = "Starting kernel at %08x...\n\n";

[[noreturn]] void halt_after(const char* reason) {
    console_printf(reason);
    console_printf(kHalted);
    hw::halt();
}

}  // namespace

extern "C" [[noreturn]] void boot_main(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                                       std::uint32_t a3) {
    console_printf(kBanner);
    console_printf(kVersion);
    kernel_addr = KERNEL_LOAD_ADDR;

    switch (read_stream_header()) {
    case StreamHeader::kAccepted:
        break;
    case StreamHeader::kBadProperties:
        halt_after(kBadProperties);
    case StreamHeader::kBadSize:
        halt_after(kBadSize);
    }

    console_printf(kDecompressing);
    if (decode_kernel() != DecodeResult::kSuccess) {
        console_printf(kFailed);
        halt_after(kDataError);
    }
    console_printf(kDone);

    flush_kernel_caches(kernel_addr, kernel_size);
    console_printf(kStarting, kernel_addr);
    enter_kernel(kernel_addr, a0, a1, a2, a3);
}
