// The console's format interpreter.
#pragma once

#include <cstdint>

// Writes `format` to the console, replacing each conversion with its field.
// `arguments` points at consecutive 32-bit slots, one for each recognised
// conversion in order; an "s" slot holds the 32-bit address of a
// NUL-terminated string. A conversion is "%", then optionally "l", "-",
// "0", a decimal width and "." with digits (ignored), in that order, then the
// conversion character: b d D o O u U x X c s. Any other conversion character
// is printed as itself, with no slot taken.
//
// A literal run or a field longer than 256 characters prints "fatal error in
// lp_Print!" and halts; everything before it has already been sent.
extern "C" void lp_Print(const char* format, const std::uint32_t* arguments);
