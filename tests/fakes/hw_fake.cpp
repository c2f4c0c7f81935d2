/*
 * Keeps one recorder for the whole process, built on first use.
 */
#include "hw/hw.h"

namespace hw {

void Recorder::reset() {
    reads.clear();
    default_read = 0x20;
    accesses.clear();
    halts = 0;
}

Recorder& recorder() {
    static Recorder instance;
    return instance;
}

}  // namespace hw
