// Fuzz target for the kernel stream. The input is a whole stream, header and
// LZMA data, in a buffer of exactly its size; the header is read and, when it
// is accepted, the data is decoded into a load area of exactly kernel_size
// bytes with a workspace of exactly the decoder's size. Each buffer borders an
// inaccessible page, so an access outside it faults or is reported by the
// sanitizer, and the link routes the decoder call through __wrap_LzmaDecode,
// so the harness sees what the loader asked of the decoder and what the
// decoder answered.
//
// Every expanded size the header can pass (up to kKernelRoom, 24,772,608
// bytes) is decoded: the mappings are lazy, so only the pages the decoder
// touches cost anything, and the large sizes are where an overrun of the load
// area would hit the loader on the board. Most inputs take tens of
// microseconds; one that expands to the whole room takes about 45 ms, and a
// workspace for lc + lp = 12 (12.6 MB, written whole by the decoder) about 2 ms.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "boot/layout.h"
#include "boot/state.h"
#include "boot/stream.h"
#include "fuzz/check.h"
#include "fuzz/page_start_buffer.h"
#include "low_memory.h"

extern "C" {
#include "LzmaDec.h"
}

namespace {

constexpr std::size_t kHeaderBytes = 13;
constexpr std::uint32_t kPropertiesLimit = 9 * 5 * 5;
// What decoder_props holds before the header is read, so that the harness
// sees whether read_stream_header wrote it.
constexpr std::uint32_t kUntouched = 0xA5A5A5A5;

// Where a buffer sits against its guard pages. Ending at a guard page catches
// an access just past the end by a fault; starting after one catches an
// access just before the start by a fault, and one past the end through the
// sanitizer's poisoned tail.
enum class Placement { kEndAtGuard, kStartAtGuard };

class Region {
public:
    Region(std::size_t size, Placement placement) {
        if (placement == Placement::kEndAtGuard) {
            data_ = end_at_guard_.emplace(size).data();
        } else {
            data_ = start_at_guard_.emplace(size).data();
        }
    }
    std::uint8_t* data() const { return data_; }

private:
    std::optional<GuardedBuffer> end_at_guard_;
    std::optional<PageStartBuffer> start_at_guard_;
    std::uint8_t* data_ = nullptr;
};

// The load area and the workspace of the previous input, kept while the next
// input asks for the same size and placement: faulting in fresh pages took
// about as long as the decoding itself. The buffers are exactly as large as asked
// either way. The load area is handed out all zero, as a fresh mapping is;
// the workspace keeps the previous decoder's table, which the decoder
// overwrites entirely before it reads any entry.
class CachedRegion {
public:
    std::uint8_t* get(std::size_t size, Placement placement) {
        if (!region_ || size_ != size || placement_ != placement) {
            region_.reset();
            region_.emplace(size, placement);
            size_ = size;
            placement_ = placement;
        }
        return region_->data();
    }

private:
    std::optional<Region> region_;
    std::size_t size_ = 0;
    Placement placement_ = Placement::kEndAtGuard;
};

CachedRegion load_area_cache;
CachedRegion workspace_cache;

std::uint32_t little_endian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// What the loader passed to the decoder and what came back, for one call.
struct DecoderCall {
    unsigned calls = 0;
    Byte* dest = nullptr;
    SizeT capacity = 0;
    SizeT produced = 0;
    const Byte* src = nullptr;
    SizeT available = 0;
    SizeT consumed = 0;
    Byte props[LZMA_PROPS_SIZE] = {};
    unsigned props_size = 0;
    ELzmaFinishMode finish_mode = LZMA_FINISH_END;
    SRes result = SZ_OK;
    // The loader's allocator, seen through a forwarding one.
    ISzAlloc* loader_alloc = nullptr;
    unsigned allocs = 0;
    unsigned frees = 0;
    size_t alloc_bytes = 0;
    void* allocated = nullptr;
    void* freed = nullptr;
};

DecoderCall decoder_call;

void* recording_alloc(void*, size_t size) {
    ++decoder_call.allocs;
    decoder_call.alloc_bytes = size;
    decoder_call.allocated = decoder_call.loader_alloc->Alloc(decoder_call.loader_alloc, size);
    return decoder_call.allocated;
}

// The decoder also frees a null table before it allocates one; only the
// release of a real table counts.
void recording_free(void*, void* address) {
    if (address != nullptr) {
        ++decoder_call.frees;
        decoder_call.freed = address;
    }
    decoder_call.loader_alloc->Free(decoder_call.loader_alloc, address);
}

}  // namespace

extern "C" SRes __real_LzmaDecode(Byte* dest, SizeT* destLen, const Byte* src, SizeT* srcLen,
                                  const Byte* propData, unsigned propSize,
                                  ELzmaFinishMode finishMode, ELzmaStatus* status,
                                  ISzAlloc* alloc);

// The link (-Wl,--wrap=LzmaDecode) routes the loader's decoder call here.
extern "C" SRes __wrap_LzmaDecode(Byte* dest, SizeT* destLen, const Byte* src, SizeT* srcLen,
                                  const Byte* propData, unsigned propSize,
                                  ELzmaFinishMode finishMode, ELzmaStatus* status,
                                  ISzAlloc* alloc) {
    DecoderCall& call = decoder_call;
    ++call.calls;
    call.dest = dest;
    call.capacity = *destLen;
    call.src = src;
    call.available = *srcLen;
    call.props_size = propSize;
    std::memcpy(call.props, propData, propSize < LZMA_PROPS_SIZE ? propSize : LZMA_PROPS_SIZE);
    call.finish_mode = finishMode;
    call.loader_alloc = alloc;
    ISzAlloc recording = {recording_alloc, recording_free};
    call.result = __real_LzmaDecode(dest, destLen, src, srcLen, propData, propSize, finishMode,
                                    status, &recording);
    call.produced = *destLen;
    call.consumed = *srcLen;
    return call.result;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The image build refuses a stream shorter than its header, and the loader
    // reads the 13 header bytes without a test, so such a stream never
    // reaches it.
    if (size < kHeaderBytes) {
        return 0;
    }
    // The parity of the bytes' sum picks the buffers' placement: a change to
    // any one byte flips it half the time, so the inputs that descend from
    // each corpus entry try both placements about equally.
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum += data[i];
    }
    const Placement placement = (sum & 1) != 0 ? Placement::kStartAtGuard
                                               : Placement::kEndAtGuard;

    Region stream(size, placement);
    std::memcpy(stream.data(), data, size);
    kernel_stream_start = stream.data();
    kernel_stream_end = stream.data() + size;
    decoder_props = {kUntouched, kUntouched, kUntouched, kUntouched};

    const StreamHeader verdict = read_stream_header();

    // The header: all 13 bytes taken, the size's low half kept, and the
    // verdict and the properties as the header's fields give them.
    CHECK(stream_ptr == pointer_to_address(stream.data()) + kHeaderBytes);
    CHECK(stream_left == size - kHeaderBytes);
    const std::uint32_t properties = data[0];
    const std::uint32_t declared_size = little_endian32(data + 5);
    CHECK(kernel_size == declared_size);
    if (properties >= kPropertiesLimit) {
        CHECK(verdict == StreamHeader::kBadProperties);
    } else if (declared_size == 0 || declared_size > kKernelRoom) {
        CHECK(verdict == StreamHeader::kBadSize);
    } else {
        CHECK(verdict == StreamHeader::kAccepted);
    }
    if (verdict != StreamHeader::kAccepted) {
        CHECK(decoder_props.lc == kUntouched && decoder_props.lp == kUntouched &&
              decoder_props.pb == kUntouched && decoder_props.workspace == kUntouched);
        return 0;
    }
    CHECK(decoder_props.lc == properties % 9);
    CHECK(decoder_props.lp == properties % 45 / 9);
    CHECK(decoder_props.pb == properties / 45);
    CHECK(decoder_props.workspace == kUntouched);

    const DecoderProps props = decoder_props;
    const std::uint32_t workspace_bytes = 4 * workspace_entries(props.lc, props.lp);
    std::uint8_t* const output = load_area_cache.get(kernel_size, placement);
    std::uint8_t* const workspace = workspace_cache.get(workspace_bytes, placement);
    kernel_load_area = output;
    decoder_workspace = workspace;
    const std::uint32_t ptr_before = stream_ptr;
    const std::uint32_t left_before = stream_left;
    decoder_call = DecoderCall{};

    const DecodeResult result = decode_kernel();

    // The loader's state: the stream words as they were, the workspace placed,
    // the properties and the size kept.
    CHECK(stream_ptr == ptr_before);
    CHECK(stream_left == left_before);
    CHECK(decoder_props.workspace == pointer_to_address(workspace));
    CHECK(decoder_props.lc == props.lc && decoder_props.lp == props.lp &&
          decoder_props.pb == props.pb);
    CHECK(kernel_size == declared_size);

    // The one decoder call: the load area with room for exactly kernel_size
    // bytes, the data after the header, the header's properties with the
    // largest dictionary, and no demand that the data end at the output's end.
    const DecoderCall& call = decoder_call;
    CHECK(call.calls == 1);
    CHECK(call.dest == output);
    CHECK(call.capacity == kernel_size);
    CHECK(call.src == stream.data() + kHeaderBytes);
    CHECK(call.available == size - kHeaderBytes);
    CHECK(call.props_size == LZMA_PROPS_SIZE);
    CHECK(call.props[0] == properties);
    CHECK(call.props[1] == 0xFF && call.props[2] == 0xFF && call.props[3] == 0xFF &&
          call.props[4] == 0xFF);
    CHECK(call.finish_mode == LZMA_FINISH_ANY);
    CHECK(call.produced <= kernel_size);
    CHECK(call.consumed <= call.available);
    // The decoder asks for its table once (unless the data is too short to
    // start), gets the workspace, which is as large as the request, and
    // hands it back.
    CHECK(call.allocs == call.frees);
    CHECK(call.allocs <= 1);
    if (call.allocs == 1) {
        CHECK(call.alloc_bytes == workspace_bytes);
        CHECK(call.allocated == workspace);
        CHECK(call.freed == workspace);
    }

    // Success exactly when the decoder reports no error after producing all
    // kernel_size bytes.
    const bool complete = call.result == SZ_OK && call.produced == kernel_size;
    CHECK((result == DecodeResult::kSuccess) == complete);
    CHECK(result == DecodeResult::kSuccess || result == DecodeResult::kDataError);

    // The decoder writes only the bytes it reports; zeroing them leaves the
    // load area as the next input would find a fresh one.
    std::memset(output, 0, call.produced);
    return 0;
}
