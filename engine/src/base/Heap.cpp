/*
 * An arena: alloc_slow hands out memory by moving cursor_ through the current block, starts
 * another when the room runs out, and gives oversized requests a malloc of their own. Each malloc
 * has a Block record, itself kept in arena memory, on the blocks_ list that free_blocks walks. The
 * caller's starting buffer has no record, so it is not freed here.
 */
#include "base/Heap.h"
#include <cstdint>

#include "base/Allocation.h"
#include "base/ObjectTable.h"
#include "base/Precondition.h"

#include <algorithm>
#include <cstdlib>

namespace QX {

namespace {

constexpr size_t largest_block = 65536;
// Masks are an alignment minus one: with mask 7, address 13 rounds up to (13 + 7) & ~7 = 16.
constexpr size_t record_mask = alignof(void*) - 1;

} // namespace

Heap::Heap(void* buffer, size_t size, size_t growth)
    : block_size_(growth == 0 ? 8192 : (growth <= 512 ? 512 : growth)), cursor_(static_cast<char*>(buffer)),
      end_(static_cast<char*>(buffer) + size) {}

Heap::~Heap() {
    // The table lives in arena memory, so its destructor must run before the blocks go.
    if (object_table_) object_table_->~ObjectTable();
    free_blocks();
}

void* Heap::alloc_slow(size_t size, size_t mask) {
    // Testing size alone first keeps the sum from wrapping. With 8192-byte blocks and mask 15,
    // requests above 8154 bytes take this branch.
    if (size > block_size_ || size + mask + 23 > block_size_) {
        // Large allocation: its own memory, recorded so that it goes with the arena.
        // No request beyond half the address space can be met; refuse it before the
        // allocator sees a size that wraps around.
        if (size > PTRDIFF_MAX / 2)
            precondition_failure("memory allocation failed: %lu", static_cast<unsigned long>(size));
        // This call may itself push a new block, so blocks_ is read only afterwards.
        auto* record = static_cast<Block*>(alloc(sizeof(Block), record_mask));
        void* memory = std::malloc(size);
        if (!memory) precondition_failure("memory allocation failed: %lu", static_cast<unsigned long>(size));
        record->next = blocks_;
        record->start = memory;
        blocks_ = record;
        return memory;
    }
    auto p = (reinterpret_cast<uintptr_t>(cursor_) + mask) & ~static_cast<uintptr_t>(mask);
    // Checking p against end_ first keeps the subtraction from wrapping.
    if (cursor_ && p <= reinterpret_cast<uintptr_t>(end_) && size <= reinterpret_cast<uintptr_t>(end_) - p) {
        cursor_ = reinterpret_cast<char*>(p + size);
        return reinterpret_cast<void*>(p);
    }
    const size_t this_block = block_size_;
    char* block = static_cast<char*>(std::malloc(this_block));
    if (!block) precondition_failure("memory allocation failed: %lu", static_cast<unsigned long>(this_block));
    cursor_ = block;
    end_ = block + this_block;
    // Applies to the next block only; this one keeps the size the request was tested against.
    if (block_size_ < largest_block) block_size_ = good_size(std::min(2 * block_size_, largest_block));

    auto record_at = (reinterpret_cast<uintptr_t>(cursor_) + record_mask) & ~static_cast<uintptr_t>(record_mask);
    if (record_at + sizeof(Block) > reinterpret_cast<uintptr_t>(end_)) {
        precondition_failure("invalid heap state, %u, %u, %p, %p", static_cast<unsigned>(size),
                             static_cast<unsigned>(mask), reinterpret_cast<void*>(record_at + sizeof(Block)),
                             static_cast<void*>(end_));
    }
    auto* record = reinterpret_cast<Block*>(record_at);
    record->next = blocks_;
    record->start = block;
    blocks_ = record;
    cursor_ = reinterpret_cast<char*>(record_at + sizeof(Block));

    // No bounds check here: this relies on the size test at the top leaving room for the record
    // and the alignment.
    p = (reinterpret_cast<uintptr_t>(cursor_) + mask) & ~static_cast<uintptr_t>(mask);
    cursor_ = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
}

ObjectTable& Heap::make_object_table() {
    if (!object_table_) object_table_ = emplace<ObjectTable>();
    return *object_table_;
}

void Heap::free_blocks() {
    // Records may live inside the blocks they describe: read next before freeing.
    Block* record = blocks_;
    // Newest first matters: a large allocation's record sits in memory obtained earlier, which
    // must outlive the reading of that record.
    while (record) {
        Block* next = record->next;
        std::free(record->start);
        record = next;
    }
    blocks_ = nullptr;
}

size_t Heap::block_count() const {
    size_t count = 0;
    for (Block* record = blocks_; record; record = record->next) ++count;
    return count;
}

void Heap::reset(void* buffer, size_t size) {
    if (object_table_) object_table_->~ObjectTable();
    // Cleared so that make_object_table builds a new table instead of returning the destroyed one.
    object_table_ = nullptr;
    free_blocks();
    cursor_ = static_cast<char*>(buffer);
    end_ = static_cast<char*>(buffer) + size;
}

} // namespace QX
