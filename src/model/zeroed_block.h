// zeroed_block - a large block of memory that arrives zeroed and is committed only where touched.
//
// The model's blocks are sized by the window, up to about 4 GB at the largest mode, but a run
// touches only the positions its input reaches. Anonymous mappings come zeroed from the kernel
// and take resident memory page by page as they are written, so a small file costs little even
// with the largest window.
#pragma once

#include <cstddef>

namespace tovix {

class ZeroedBlock {
public:
    ZeroedBlock() = default;
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;
    ~ZeroedBlock() { release(); }

    // Takes a zeroed block of `bytes` bytes, releasing any held before. False if it can't be had.
    bool allocate(std::size_t bytes);
    void release();

    // Asks for huge pages (where the system allows them): the context tree's walk jumps across
    // the whole block and misses the TLB at most steps otherwise. Worth it only when the run will
    // touch the whole block, since a huge page is committed 2 MiB at a time.
    void advise_huge_pages();

    void* data() const { return data_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tovix
