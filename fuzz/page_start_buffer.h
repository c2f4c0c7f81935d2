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
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class PageStartBuffer {
public:
    explicit PageStartBuffer(std::size_t size) : size_(size) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t data_pages = (size + page - 1) / page;
        // One guard page before and one after the data pages.
        mapping_bytes_ = (data_pages + 2) * page;
        void* base = mmap(nullptr, mapping_bytes_, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (base == MAP_FAILED) {
            std::abort();
        }
        base_ = static_cast<std::uint8_t*>(base);
        if (data_pages != 0 &&
            mprotect(base_ + page, data_pages * page, PROT_READ | PROT_WRITE) != 0) {
            std::abort();
        }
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
