/*
 * Holds one block at a time, from an anonymous mmap on Linux and from calloc elsewhere. A null
 * data_ means no block is held, and release clears data_ and size_ together, so it can run again
 * harmlessly.
 */
#include "model/zeroed_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tovix {

bool ZeroedBlock::allocate(std::size_t bytes) {
    release();
#if defined(__linux__)
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
#else
    void* block = std::calloc(bytes, 1);
    if (block == nullptr) return false;
#endif
    data_ = block;
    size_ = bytes;
    return true;
}

void ZeroedBlock::advise_huge_pages(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
    if (data_ == nullptr) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data_);
    // Rounding down keeps whole huge pages only: from an aligned start, 5 MiB gives 4 MiB, and 1
    // MiB gives nothing, so no call is made.
    const std::uintptr_t end = (start + (bytes < size_ ? bytes : size_)) & ~(HUGE_PAGE - 1);
    if (end > start) madvise(data_, end - start, MADV_HUGEPAGE);  // advice only; failure changes nothing
#else
    (void)bytes;
#endif
}

void ZeroedBlock::zero() {
    if (data_ == nullptr) return;
#if defined(__linux__)
    // A private anonymous mapping reads as zeros after this; should the advice fail, zero by hand.
    if (madvise(data_, size_, MADV_DONTNEED) == 0) return;
#endif
    std::memset(data_, 0, size_);
}

void ZeroedBlock::release() {
    if (data_ == nullptr) return;
#if defined(__linux__)
    // munmap needs the mapped length, so size_ is cleared only afterwards.
    munmap(data_, size_);
#else
    std::free(data_);
#endif
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tovix
