#pragma once

// Memory for pixel buffers, handed round again instead of returned to the system.
// Fresh memory costs a page fault per page on first touch, which for pictures of
// millions of pixels takes longer than drawing them; renderings draw buffer after
// buffer of many sizes up to the picture's own, and an export renders picture after
// picture, so freed buffers are kept for the next one that fits in them: the
// smallest kept block that holds it, if the buffer would fill at least an eighth of
// it. What is kept is capped, and let go once no rendering has run for a while.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace lmf {

// `size` bytes whose contents are unspecified, for a buffer that is written whole
// before it is read; throws std::bad_alloc when memory runs out.
std::uint8_t* takeBytes(std::size_t size);

// `size` zeroed bytes; throws std::bad_alloc when memory runs out.
std::uint8_t* takeZeroedBytes(std::size_t size);

// Gives back bytes from takeBytes(size) or takeZeroedBytes(size), from any thread.
void giveBackBytes(std::uint8_t* bytes, std::size_t size);

// Lets go at once of all kept memory beyond `bytes`; for tests and memory warnings.
void trimKeptBytes(std::size_t bytes);

// How many bytes are kept now, for tests.
std::size_t keptByteCount();

// For each page that [bytes, bytes + size) touches, from the first, whether the process
// has never written it (nor had it swapped out) since it was mapped: such a page still
// reads as zero, so a scan for what was drawn can pass it by instead of faulting it in.
// Empty when the system does not tell. Worth asking only for buffers of pageScanFrom
// bytes or more: below that, a few system calls cost more than the pages.
std::vector<bool> pagesNeverWritten(const std::uint8_t* bytes, std::size_t size);
constexpr std::size_t pageScanFrom = std::size_t(1) << 20;

// Which columns of each row of pixels lie on pages something has written since they
// were mapped. In memory the process allocated (pixel buffers, never a mapped file) the
// pixels on the other pages read as zero, and a pass looking for what was drawn can pass
// them by instead of reading them, which would map the shared zero page under them for a
// later write to copy (and, once the process has worker threads, make every processor
// that ran one drop the page from its address cache). Every column counts as written
// when the pixels are too few to ask about, or the system does not tell.
class WrittenColumns {
public:
    WrittenColumns(const std::uint8_t* data, std::size_t width, std::size_t height, std::size_t bytesPerRow);

    // Calls visit(from, to) for each run of columns of row y that lie on written pages,
    // left to right; the columns between runs are clear.
    template <typename Visit>
    void eachRun(std::size_t y, Visit&& visit) const {
        if (!pageSize_) {
            if (width_) visit(std::size_t(0), width_);
            return;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(data_ + y * bytesPerRow_);
        const std::uintptr_t end = start + width_ * 4;
        for (std::uintptr_t page = start / pageSize_; page * pageSize_ < end;) {
            if (never_[page - firstPage_]) {
                ++page;
                continue;
            }
            std::uintptr_t last = page;
            while ((last + 1) * pageSize_ < end && !never_[last + 1 - firstPage_]) ++last;
            // Page edges fall between pixels: rows start on whole words, and pages are
            // whole words.
            const std::uintptr_t from = std::max(start, page * pageSize_), to = std::min(end, (last + 1) * pageSize_);
            visit(std::size_t((from - start) / 4), std::size_t((to - start + 3) / 4));
            page = last + 1;
        }
    }

    // The columns [first, end) from the first to the last pixel of row y with any bit
    // of `mask` set, reading only columns on written pages; first == end == the width
    // when there is none.
    struct Span {
        std::size_t first, end;
    };
    Span drawnSpan(std::size_t y, std::uint32_t mask) const;

private:
    const std::uint8_t* data_;
    std::size_t width_, bytesPerRow_, pageSize_ = 0;
    std::uintptr_t firstPage_ = 0;
    std::vector<bool> never_;
};

// An allocator for the large working arrays of the passes (planes, coverages):
// arrays of a quarter megabyte or more come from the kept memory, so arrays of
// the sizes a rendering made before cost no fresh pages; smaller ones from the heap.
template <typename T>
struct KeptAllocator {
    using value_type = T;
    static constexpr std::size_t keptFrom = std::size_t(256) << 10;

    KeptAllocator() = default;
    template <typename U>
    KeptAllocator(const KeptAllocator<U>&) {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < keptFrom) return std::allocator<T>().allocate(count);
        return reinterpret_cast<T*>(takeBytes(bytes));
    }
    void deallocate(T* items, std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < keptFrom) return std::allocator<T>().deallocate(items, count);
        giveBackBytes(reinterpret_cast<std::uint8_t*>(items), bytes);
    }
    template <typename U>
    bool operator==(const KeptAllocator<U>&) const {
        return true;
    }
};

// A vector whose large arrays come from the kept memory.
template <typename T>
using KeptVector = std::vector<T, KeptAllocator<T>>;

// An allocator of `Base`'s memory whose items made without a value are left unset, for
// arrays that are sized first and then written whole: resize(n) costs no pass writing
// zeros that the writer would write over.
template <template <typename> class Base, typename T>
struct UnsetItemsAllocator : Base<T> {
    template <typename U>
    struct rebind {
        using other = UnsetItemsAllocator<Base, U>;
    };
    UnsetItemsAllocator() = default;
    template <typename U>
    UnsetItemsAllocator(const UnsetItemsAllocator<Base, U>&) {}

    template <typename U>
    void construct(U* item) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(item)) U;
    }
    template <typename U, typename... Args>
    void construct(U* item, Args&&... args) {
        ::new (static_cast<void*>(item)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using UnsetKeptAllocator = UnsetItemsAllocator<KeptAllocator, T>;

// A vector of kept memory whose resize(n) leaves the new items unset.
template <typename T>
using UnsetKeptVector = std::vector<T, UnsetKeptAllocator<T>>;

// Releases the bytes with giveBackBytes: for the owners of pixel memory.
struct GiveBackBytes {
    std::size_t size = 0;
    void operator()(std::uint8_t* bytes) const { giveBackBytes(bytes, size); }
};

// Bytes kept past the rendering that takes them for the next one, as a live drawing keeps
// its pictures: large ones come from the kept memory too, so pictures kept by one drawing
// and let go by the next cost that one no fresh pages, but only from a block of about
// their size, which they hold between renderings. Small ones come from the heap.
struct GiveBackHeldBytes {
    std::size_t size = 0;
    void operator()(std::uint8_t* bytes) const;
};
using HeldBytes = std::unique_ptr<std::uint8_t[], GiveBackHeldBytes>;
HeldBytes takeHeldBytes(std::size_t size);

} // namespace lmf
