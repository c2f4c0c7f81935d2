// Region boundaries defined by the linker script boot/loader.ld. Arrays, so the
// code takes their addresses without `&`.
#pragma once

#include <cstdint>

extern "C" {
extern std::uint8_t kernel_stream_start[], kernel_stream_end[];
extern std::uint8_t zeroed_data_start[], zeroed_data_end[];
extern std::uint8_t stack_top[];
extern std::uint8_t decoder_workspace[];  // the stack top: the workspace grows upward from it
extern std::uint8_t kernel_load_area[];   // KERNEL_LOAD_ADDR
}
