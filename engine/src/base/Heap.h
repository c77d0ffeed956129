#pragma once

// A bump-pointer arena. Its owner's objects are allocated here and freed all at once;
// blocks grow from the first size (8192 by default) to 64 KiB; large requests go to the
// system allocator and leave the current block in use.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace QX {

class ObjectTable;

class Heap {
public:
    // buffer (may be null with size 0) is the first region; growth sets the block size:
    // 8192 for 0, 512 for 1 to 512, else growth.
    Heap(void* buffer, size_t size, size_t growth);
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    void* alloc(size_t size, size_t alignment_mask) {
        auto p = (reinterpret_cast<uintptr_t>(cursor_) + alignment_mask) & ~static_cast<uintptr_t>(alignment_mask);
        const auto end = reinterpret_cast<uintptr_t>(end_);
        // Compared without forming p + size, which a huge request would wrap around.
        if (p <= end && size <= end - p) {
            cursor_ = reinterpret_cast<char*>(p + size);
            return reinterpret_cast<void*>(p);
        }
        return alloc_slow(size, alignment_mask);
    }

    template <typename T, typename... Args>
    T* emplace(Args&&... args) {
        return new (alloc(sizeof(T), alignof(T) - 1)) T(std::forward<Args>(args)...);
    }

    void* alloc_slow(size_t size, size_t alignment_mask);

    // The arena's table of objects kept alive until reset; made on first request.
    ObjectTable& make_object_table();
    ObjectTable* object_table() const { return object_table_; }

    // Releases the object table, frees every block and starts again on buffer.
    void reset(void* buffer, size_t size);

    size_t block_size() const { return block_size_; }
    // How many blocks (normal and large) the arena holds.
    size_t block_count() const;
    const char* cursor() const { return cursor_; }
    const char* end() const { return end_; }

private:
    struct Block {
        Block* next;
        void* start;
    };
    void free_blocks();

    size_t block_size_;
    Block* blocks_ = nullptr;
    char* cursor_;
    char* end_;
    ObjectTable* object_table_ = nullptr;
};

} // namespace QX
