// The two C library routines the loader supplies itself: the LZMA decoder
// calls memcpy, and the compiler may emit calls to either for copies and
// clears of its own.
#include <cstddef>

// Without this the compiler may recognise the loops below as memcpy and
// memset and turn them into calls to themselves.
#define NO_LIBCALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" NO_LIBCALLS void* memcpy(void* destination, const void* source, std::size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    while (count-- != 0) {
        *to++ = *from++;
    }
    return destination;
}

extern "C" NO_LIBCALLS void* memset(void* destination, int value, std::size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    while (count-- != 0) {
        *to++ = static_cast<unsigned char>(value);
    }
    return destination;
}
