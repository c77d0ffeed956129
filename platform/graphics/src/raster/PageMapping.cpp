#include <GXGraphicsInternal/PageMapping.h>

#include <atomic>

#include <unistd.h>

namespace gxpixel {

void mapForWriting(std::uint32_t* begin, std::uint32_t* end) {
    static const std::uintptr_t pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // A word that reads as zero has zero written over it: the exchange asks for its page
    // writable at once. (An idempotent addition or bit-or would not do: compilers turn
    // those into plain reads.) A word that is not zero lies on a page written already.
    for (std::uint32_t* word = begin; word < end;) {
        std::uint32_t zero = 0;
        std::atomic_ref<std::uint32_t>(*word).compare_exchange_strong(zero, 0, std::memory_order_relaxed);
        const std::uintptr_t nextPage = (reinterpret_cast<std::uintptr_t>(word) | (pageSize - 1)) + 1;
        word = reinterpret_cast<std::uint32_t*>(nextPage);
    }
}

} // namespace gxpixel
