// The console's number formatter: one 32-bit value as one text field.
#pragma once

#include <cstdint>

// Writes `value` in `base` into buffer[0] onward as one field and returns the
// field's length, the larger of `width` (a signed comparison) and the digits
// plus the sign; digits and sign are never cut. No terminator is written and no
// byte past the field is touched. Every flag counts as set when nonzero.
//
//   negative     the field carries a "-"; `value` is then the magnitude
//   left_adjust  digits first, then spaces (the pad character is not used)
//   pad          only its low byte counts: the fill of a right-adjusted field;
//                "0" with `negative` puts the "-" before the zeros
//   upper_case   digit values 10 and up are "A".. instead of "a"..
//
// The interpreter passes bases 2, 8, 10 and 16 only. A base below 2 is taken
// as 2, so that every field has at most 33 characters before padding; the
// negative flag on the value 0 gives "-0".
extern "C" std::int32_t format_number(char* buffer, std::uint32_t value, std::uint32_t base,
                                      std::uint32_t negative, std::int32_t width,
                                      std::uint32_t left_adjust, std::uint32_t pad,
                                      std::uint32_t upper_case);
