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

// Maps enough accessible pages for `size` bytes between two inaccessible
// ones, below 4 GiB. Returns the mapping's base (the first guard page) and
// sets the page size, the number of data pages and the mapping's length.
inline std::uint8_t* map_guarded_pages(std::size_t size, std::size_t& page, std::size_t& data_pages,
                                       std::size_t& mapping_bytes) {
    page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    data_pages = (size + page - 1) / page;
    mapping_bytes = (data_pages + 2) * page;
    void* base =
        mmap(nullptr, mapping_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (base == MAP_FAILED) {
        std::abort();
    }
    auto* bytes = static_cast<std::uint8_t*>(base);
    if (data_pages != 0 && mprotect(bytes + page, data_pages * page, PROT_READ | PROT_WRITE) != 0) {
        std::abort();
    }
    return bytes;
}

class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0) : size_(size) {
        std::size_t page = 0;
        base_ = map_guarded_pages(size, page, data_pages_, mapping_bytes_);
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
