#include <DKFoundation/ProcessHeap.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace dk {

namespace {
constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
}

void adviseHugePages(void* bytes, std::size_t size) {
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t start = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (begin + size) & ~(hugePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void growHeapInHugePages(std::size_t room) {
    // Blocks as large as the C library lets come from the heap, not from mappings of their
    // own, which would take small pages.
    constexpr std::size_t largestHeapBlock = std::size_t(4) * 1024 * 1024 * sizeof(long);
    ::mallopt(M_MMAP_THRESHOLD, int(std::min(room, largestHeapBlock)));
    // Address space only until used.
    ::mallopt(M_TOP_PAD, int(std::min<std::size_t>(room, INT_MAX)));
    // Half the room: larger than a hole the heap's earlier work left free (a block served
    // from one would advise nothing past the heap's end), and below the size that gets a
    // mapping of its own, so the heap itself grows by it and the pad.
    void* block = std::malloc(std::max<std::size_t>(hugePage, std::min(room, largestHeapBlock) / 2));
    if (!block) return;
    // From the block to the heap's end, the pad included.
    adviseHugePages(block, std::size_t(static_cast<char*>(::sbrk(0)) - static_cast<char*>(block)));
    // Back to the heap's free top, where the job's blocks are carved from.
    std::free(block);
}

} // namespace dk
