#include "boot/layout.h"

// The host's region boundaries; each test aims them at its own buffers.
extern "C" {
std::uint8_t* kernel_stream_start;
std::uint8_t* kernel_stream_end;
std::uint8_t* zeroed_data_start;
std::uint8_t* zeroed_data_end;
std::uint8_t* stack_top;
std::uint8_t* decoder_workspace;
std::uint8_t* kernel_load_area;
}
