// Buffers for host tests of the loader's code, which keeps addresses in 32-bit
// words: each lies below 4 GiB and ends exactly at an inaccessible page, so an
// access one byte past its end faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0) : size_(size) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        data_pages_ = (size + page - 1) / page;
        // One guard page before and one after the data pages.
        mapping_bytes_ = (data_pages_ + 2) * page;
        void* base = mmap(nullptr, mapping_bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                          -1, 0);
        if (base == MAP_FAILED) {
            std::abort();
        }
        base_ = static_cast<std::uint8_t*>(base);
        if (data_pages_ != 0 &&
            mprotect(base_ + page, data_pages_ * page, PROT_READ | PROT_WRITE) != 0) {
            std::abort();
        }
        data_ = base_ + page + data_pages_ * page - size;
        if (fill != 0) {  // fresh anonymous pages are zero already
            std::memset(data_, fill, size);
        }
    }

    explicit GuardedBuffer(const std::vector<std::uint8_t>& bytes) : GuardedBuffer(bytes.size()) {
        if (!bytes.empty()) {
            std::memcpy(data_, bytes.data(), bytes.size());
        }
    }

    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { munmap(base_, mapping_bytes_); }

    std::uint8_t* data() const { return data_; }
    std::uint8_t* end() const { return data_ + size_; }
    std::size_t size() const { return size_; }
    std::vector<std::uint8_t> bytes() const { return {data_, data_ + size_}; }

private:
    std::size_t size_;
    std::size_t data_pages_ = 0;
    std::size_t mapping_bytes_ = 0;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
};
