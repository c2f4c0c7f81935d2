// The serial console's one entry for the rest of the loader.
#pragma once

#include <cstdint>
#include <type_traits>

#include "boot/layout.h"
#include "console/lp_print.h"
#include "hw/hw.h"

namespace console_detail {

// What fits one argument slot: a 32-bit integer or a data pointer. Bytes,
// bools, enums, 64-bit values, floating point and function pointers are
// refused at compile time; widen a character to 32 bits before passing it.
template <typename T>
constexpr bool kFitsSlot = (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) == 4) ||
                           (std::is_pointer_v<T> && std::is_convertible_v<T, const void*>);

template <typename T>
inline std::uint32_t to_slot(T argument) {
    if constexpr (std::is_pointer_v<T>) {
        const std::uint32_t address = pointer_to_address(argument);
        // On the board every pointer fits and this compiles away; on a 64-bit
        // host it stops a pointer from being cut to 32 bits without notice.
        if (static_cast<std::uintptr_t>(address) != reinterpret_cast<std::uintptr_t>(argument)) {
            hw::halt();
        }
        return address;
    } else {
        return static_cast<std::uint32_t>(argument);
    }
}

}  // namespace console_detail

// Prints `format` through lp_Print with the arguments laid out as consecutive
// 32-bit slots, the first argument in the first slot. Arguments beyond those
// the format's conversions take are never read.
template <typename... Args>
inline void console_printf(const char* format, Args... arguments) {
    static_assert((console_detail::kFitsSlot<Args> && ...),
                  "console_printf takes 32-bit integers and pointers only");
    if constexpr (sizeof...(Args) == 0) {
        // No slots: a format without conversions reads none.
        lp_Print(format, nullptr);
    } else {
        const std::uint32_t slots[] = {console_detail::to_slot(arguments)...};
        lp_Print(format, slots);
    }
}
