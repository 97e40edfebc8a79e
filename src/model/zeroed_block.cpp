#include "model/zeroed_block.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tovix {

bool ZeroedBlock::allocate(std::size_t bytes) {
    release();
#if defined(__linux__)
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    madvise(block, bytes, MADV_HUGEPAGE);  // advice only: the block works the same without it
#else
    void* block = std::calloc(bytes, 1);
    if (block == nullptr) return false;
#endif
    data_ = block;
    size_ = bytes;
    return true;
}

void ZeroedBlock::release() {
    if (data_ == nullptr) return;
#if defined(__linux__)
    munmap(data_, size_);
#else
    std::free(data_);
#endif
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tovix
