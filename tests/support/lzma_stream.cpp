#include "tests/support/lzma_stream.h"

#include <cstdlib>

extern "C" {
#include "LzmaDec.h"
#include "LzmaEnc.h"
}

namespace test_stream {
namespace {

void* alloc(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc heap = {alloc, release};

}  // namespace

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& data, const Options& options) {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 9;
    props.dictSize = 1 << 23;
    props.lc = static_cast<int>(options.lc);
    props.lp = static_cast<int>(options.lp);
    props.pb = static_cast<int>(options.pb);
    props.writeEndMark = options.end_marker ? 1 : 0;
    props.numThreads = 1;

    std::vector<std::uint8_t> out(data.size() + data.size() / 2 + 1024);
    SizeT out_size = out.size();
    Byte encoded_props[LZMA_PROPS_SIZE];
    SizeT props_size = LZMA_PROPS_SIZE;
    SRes result = LzmaEncode(out.data(), &out_size, data.data(), data.size(), &props, encoded_props,
                             &props_size, props.writeEndMark, nullptr, &heap, &heap);
    if (result != SZ_OK) {
        std::abort();
    }
    out.resize(out_size);
    return out;
}

std::vector<std::uint8_t> header(std::uint8_t properties, std::uint32_t dictionary, std::uint64_t size) {
    std::vector<std::uint8_t> h{properties};
    for (int i = 0; i < 4; ++i) {
        h.push_back(static_cast<std::uint8_t>(dictionary >> (8 * i)));
    }
    for (int i = 0; i < 8; ++i) {
        h.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    }
    return h;
}

std::vector<std::uint8_t> stream(const std::vector<std::uint8_t>& data, const Options& options) {
    const auto properties =
        static_cast<std::uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
    std::vector<std::uint8_t> s = header(properties, 1 << 23, data.size());
    const std::vector<std::uint8_t> body = compress(data, options);
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

Decoded decode(const std::vector<std::uint8_t>& stream, std::size_t size) {
    constexpr std::size_t kHeader = 13;
    Decoded d;
    if (stream.size() < kHeader) {
        d.result = SZ_ERROR_INPUT_EOF;
        return d;
    }
    d.output.resize(size + 1);  // +1: a zero-sized buffer still has data()
    SizeT out_size = size;
    SizeT in_size = stream.size() - kHeader;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    d.result = LzmaDecode(d.output.data(), &out_size, stream.data() + kHeader, &in_size,
                          stream.data(), LZMA_PROPS_SIZE, LZMA_FINISH_END, &status, &heap);
    d.status = status;
    d.output.resize(out_size);
    d.consumed = in_size;
    return d;
}

std::vector<std::uint8_t> sample(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"kernel ", "loader ", "mips ", "cache ", "stream ",
                                        "\n", "0x80060000 ", "init ", "board "};
    std::vector<std::uint8_t> out;
    std::uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (x % 7 == 0) {
            out.push_back(static_cast<std::uint8_t>(x >> 8));  // a stray binary byte
        } else {
            for (const char* w = words[x % 9]; *w != '\0' && out.size() < size; ++w) {
                out.push_back(static_cast<std::uint8_t>(*w));
            }
        }
    }
    return out;
}

}  // namespace test_stream
