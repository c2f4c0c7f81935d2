// A buffer for the fuzz targets that starts exactly after an inaccessible page,
// the counterpart of GuardedBuffer (tests/fakes/low_memory.h), which ends
// exactly at one. A read one byte before data() faults at once. The bytes
// from end() to the next page boundary are poisoned for AddressSanitizer, so
// an access one byte past the end is reported as well, even though it lies in
// an accessible page. Like GuardedBuffer it lies below 4 GiB, because the
// loader keeps addresses in 32-bit words.
#pragma once

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "tests/fakes/low_memory.h"

class PageStartBuffer {
public:
    explicit PageStartBuffer(std::size_t size) : size_(size) {
        std::size_t page = 0, data_pages = 0;
        base_ = map_guarded_pages(size, page, data_pages, mapping_bytes_);
        data_ = base_ + page;
        slack_ = data_pages * page - size;
        ASAN_POISON_MEMORY_REGION(data_ + size_, slack_);
    }

    PageStartBuffer(const PageStartBuffer&) = delete;
    PageStartBuffer& operator=(const PageStartBuffer&) = delete;

    // The shadow outlives the mapping: a later mapping at the same address
    // would otherwise start out poisoned.
    ~PageStartBuffer() {
        ASAN_UNPOISON_MEMORY_REGION(data_ + size_, slack_);
        munmap(base_, mapping_bytes_);
    }

    std::uint8_t* data() const { return data_; }
    std::uint8_t* end() const { return data_ + size_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::size_t slack_ = 0;
    std::size_t mapping_bytes_ = 0;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
};
