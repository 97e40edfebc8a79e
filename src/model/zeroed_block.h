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

    // Asks for huge pages (where the system allows them) over the first `bytes` bytes, which the
    // caller expects the run to touch: the context tree's walk jumps across them and would miss
    // the TLB at most steps. The range ends at a huge-page boundary at or below `bytes`, since a
    // huge page is committed 2 MiB at a time and none may reach into memory the run never uses.
    void advise_huge_pages(std::size_t bytes);

    // Zeroes the whole block. Where the system allows, its pages go back and come again zeroed as
    // they are touched, so that a table cleared this way takes resident memory only where it is
    // used after.
    void zero();

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tovix
