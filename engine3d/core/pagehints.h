#pragma once

#include <cstddef>

namespace gxl3d {

// Large arrays of a dense model (tens of megabytes for a few hundred
// thousand vertices) are written once right after they are allocated. Page
// by page, that first write costs one page fault per 4 KiB; asking for huge
// pages first turns thousands of faults into a handful. Call it between the
// allocation and the first write. Only the whole 2 MiB pages inside the
// block are advised; a smaller block, or a system without huge pages, is
// left as it is.
void advise_huge_pages(const void *block, size_t bytes);

// Room for n elements in a vector or string, advised as above while still
// unwritten.
template <typename Container>
void reserve_with_huge_pages(Container &c, size_t n)
{
    if (c.capacity() >= n)
        return;
    c.reserve(n);
    advise_huge_pages(c.data(), c.capacity() * sizeof(typename Container::value_type));
}

} // namespace gxl3d
