// The image's regions for host tests of the kernel stream: the state words
// cleared as start-up leaves them, and guarded buffers below 4 GiB for the
// stream, the kernel (exactly kernel_size bytes, plus optional spare bytes)
// and the decoder's workspace (exactly its size), with the region symbols
// aimed at them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "boot/layout.h"
#include "boot/state.h"
#include "boot/stream.h"
#include "tests/fakes/low_memory.h"

class StreamRig {
public:
    StreamRig() { clear_state(); }

    static void clear_state() {
        stream_left = stream_ptr = kernel_size = kernel_addr = 0;
        decoder_props = {};
    }

    void use_stream(const std::vector<std::uint8_t>& bytes) {
        stream_ = std::make_unique<GuardedBuffer>(bytes);
        kernel_stream_start = stream_->data();
        kernel_stream_end = stream_->end();
    }

    // Decodes after an accepted header: `spare` bytes after the kernel's,
    // filled with 0xAA, show whether anything past kernel_size was written.
    DecodeResult decode(std::size_t spare = 0) {
        output_ = std::make_unique<GuardedBuffer>(kernel_size + spare, 0xAA);
        workspace_ =
            std::make_unique<GuardedBuffer>(4 * workspace_entries(decoder_props.lc, decoder_props.lp));
        kernel_load_area = output_->data();
        decoder_workspace = workspace_->data();
        return decode_kernel();
    }

    std::vector<std::uint8_t> output(std::size_t size) const {
        return {output_->data(), output_->data() + size};
    }

    std::unique_ptr<GuardedBuffer> stream_, output_, workspace_;
};
