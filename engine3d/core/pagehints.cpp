#include "engine3d/core/pagehints.h"

#include <cstdint>

#include <sys/mman.h>

namespace gxl3d {

void advise_huge_pages(const void *block, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    if (!block || bytes < kHugePage || start > UINTPTR_MAX - bytes)
        return;
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    // A refusal (no huge pages, an old kernel) only leaves the usual pages.
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace gxl3d
