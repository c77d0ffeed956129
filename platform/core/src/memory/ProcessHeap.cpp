#include <DKFoundation/ProcessHeap.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace dk {

void growHeapInHugePages(std::size_t room) {
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    // Blocks as large as the C library lets come from the heap, not from mappings of their
    // own, which would take small pages.
    constexpr std::size_t largestHeapBlock = std::size_t(4) * 1024 * 1024 * sizeof(long);
    ::mallopt(M_MMAP_THRESHOLD, int(std::min(room, largestHeapBlock)));
    // Address space only until used.
    ::mallopt(M_TOP_PAD, int(std::min<std::size_t>(room, INT_MAX)));
    // Larger than anything free after start-up and below the size that gets a mapping of
    // its own, so the heap itself grows by it and the pad.
    void* block = std::malloc(hugePage);
    if (!block) return;
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + hugePage - 1) & ~(hugePage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(std::uintptr_t(::getpagesize()) - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    // Back to the heap's free top, where the job's blocks are carved from.
    std::free(block);
}

} // namespace dk
