#include <GXGraphicsInternal/LargeBuffers.h>

#include <cstdlib>

#include <sys/mman.h>

namespace gxpixel {

namespace {
constexpr std::size_t hugePage = std::size_t(2) << 20;
// A smaller buffer holds one whole huge page at most, often none.
constexpr std::size_t hugePagesFrom = 2 * hugePage;
} // namespace

std::uint8_t* allocateLargeBuffer(std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(size));
    if (bytes && size >= hugePagesFrom) {
        // Only advice: where the system has no huge pages to give, it is ordinary memory.
        const auto start = (reinterpret_cast<std::uintptr_t>(bytes) + hugePage - 1) & ~(hugePage - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~(hugePage - 1);
        if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    return bytes;
}

} // namespace gxpixel
