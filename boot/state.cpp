#include "boot/state.h"

// Each word lands in its own .bss.<name> section, which the linker script
// places in a fixed order inside the zeroed data.
extern "C" {
std::uint32_t stream_left;
std::uint32_t stream_ptr;
DecoderProps decoder_props;
std::uint32_t kernel_size;
std::uint32_t kernel_addr;
}

static_assert(sizeof(stream_left) + sizeof(stream_ptr) + sizeof(decoder_props) +
                      sizeof(kernel_size) + sizeof(kernel_addr) == 8 * 4,
              "the zeroed data holds exactly eight 32-bit words");
