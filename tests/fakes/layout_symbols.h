// On the host the region boundaries are pointers that a test sets to its own
// buffers (allocated below 4 GiB, see tests/fakes/low_memory.h).
#pragma once

#include <cstdint>

extern "C" {
extern std::uint8_t *kernel_stream_start, *kernel_stream_end;
extern std::uint8_t *zeroed_data_start, *zeroed_data_end;
extern std::uint8_t* stack_top;
extern std::uint8_t* decoder_workspace;
extern std::uint8_t* kernel_load_area;
}
