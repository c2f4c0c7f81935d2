#include "boot/stream.h"

#include "boot/layout.h"
#include "boot/state.h"

extern "C" {
#include "LzmaDec.h"
}

namespace {

constexpr std::uint32_t kHeaderBytes = 13;
constexpr std::uint32_t kPropertiesLimit = 9 * 5 * 5;  // lc < 9, lp < 5, pb < 5

// The decoder asks its allocator once for the probability table; it always
// gets the workspace above the stack, whose size the RAM must provide.
void* workspace_alloc(void*, size_t) {
    return address_to_pointer(decoder_props.workspace);
}
void workspace_free(void*, void*) {}

}  // namespace

extern "C" std::uint32_t stream_next_byte() {
    std::uint32_t byte = *address_to_pointer(stream_ptr);
    ++stream_ptr;
    --stream_left;
    return byte;
}

extern "C" StreamHeader read_stream_header() {
    stream_ptr = pointer_to_address(kernel_stream_start);
    stream_left = static_cast<std::uint32_t>(kernel_stream_end - kernel_stream_start);

    std::uint32_t properties = stream_next_byte();
    for (int i = 0; i < 4; ++i) {
        stream_next_byte();  // the dictionary size: the output is the whole dictionary
    }
    std::uint32_t size = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        size |= stream_next_byte() << shift;
    }
    kernel_size = size;
    for (int i = 0; i < 4; ++i) {
        stream_next_byte();  // the size's high half: no kernel comes near 4 GiB
    }
    static_assert(kHeaderBytes == 1 + 4 + 4 + 4, "header fields");

    if (properties >= kPropertiesLimit) {
        return StreamHeader::kBadProperties;
    }
    // Zero would leave nothing to enter and nothing to flush; more than the room
    // (the all-ones "size unknown" value among it) would overwrite the loader
    // and the stream while they are in use.
    if (kernel_size == 0 || kernel_size > kKernelRoom) {
        return StreamHeader::kBadSize;
    }
    decoder_props.pb = properties / 45;
    decoder_props.lp = properties % 45 / 9;
    decoder_props.lc = properties % 9;
    return StreamHeader::kAccepted;
}

extern "C" DecodeResult decode_kernel() {
    const Byte* input = address_to_pointer(stream_ptr);
    SizeT input_size = stream_left;
    decoder_props.workspace = pointer_to_address(decoder_workspace);

    // The decoder takes its parameters as the format's 5-byte block. Its
    // dictionary size is set to the largest value, so that every distance
    // back to the first output byte is valid, whatever the header says.
    const DecoderProps& p = decoder_props;
    const Byte block[LZMA_PROPS_SIZE] = {
        static_cast<Byte>((p.pb * 5 + p.lp) * 9 + p.lc), 0xFF, 0xFF, 0xFF, 0xFF};

    ISzAlloc workspace = {workspace_alloc, workspace_free};
    SizeT output_size = kernel_size;
    ELzmaStatus status;
    SRes result = LzmaDecode(kernel_load_area, &output_size, input, &input_size, block,
                             LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &workspace);
    // The decoder stops at kernel_size bytes. Fewer means an end marker came
    // early, which would leave the kernel incomplete.
    if (result != SZ_OK || output_size != kernel_size) {
        return DecodeResult::kDataError;
    }
    return DecodeResult::kSuccess;
}
