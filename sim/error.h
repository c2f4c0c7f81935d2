// What the simulator throws when it is given something it cannot run: a bad
// image, an address outside the board's memory, a configuration it refuses.
// What happens while the image runs is reported in the Result, not thrown.
#pragma once

#include <stdexcept>

namespace boardsim {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace boardsim
