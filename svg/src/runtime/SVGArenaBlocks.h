#pragma once

// The blocks a document's arena places its memory in, one after the other:
// each block is taken when the last one is full, and the arena's owner says
// where blocks come from and where they go. The first is sized for what the
// whole document is expected to take; one that proves too small is followed by
// blocks of half of all taken so far (up to a cap), so what a document holds
// unused stays within a third of it, where doubling the last could leave half.

#include <algorithm>
#include <cstddef>
#include <new>

namespace scalvex {

struct SVGArenaBlocks {
    struct Block {
        Block* previous;
        size_t capacity;
    };
    // Memory placed in a block starts this far into it, aligned as the
    // allocator aligns its own blocks.
    static constexpr size_t kHeader = (sizeof(Block) + alignof(std::max_align_t) - 1) &
                                      ~(alignof(std::max_align_t) - 1);

    SVGArenaBlocks(size_t firstBlock, size_t smallest, size_t largest)
        : nextCapacity(std::clamp(firstBlock, smallest, largest)), smallest_(smallest), largest_(largest) {}

    // Size bytes of the current block, or null when it has no room for them.
    char* take(size_t size) {
        if (size > capacity - used) return nullptr;
        char* memory = data + used;
        used += size;
        return memory;
    }

    // A new block of at least the capacity, from the allocator.
    static Block* make(size_t capacity) {
        auto* block = static_cast<Block*>(::operator new(kHeader + capacity));
        block->capacity = capacity;
        return block;
    }

    // Makes the block the one memory is taken from next.
    void start(Block* block) {
        block->previous = last;
        last = block;
        data = reinterpret_cast<char*>(block) + kHeader;
        capacity = block->capacity;
        used = 0;
        held_ += capacity;
        nextCapacity = std::clamp(held_ / 2, smallest_, largest_);
    }

    // The next block taken alone, with the block before it, or null.
    Block* pop() {
        Block* block = last;
        if (block) last = block->previous;
        return block;
    }

    Block* last = nullptr;
    char* data = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    size_t nextCapacity;

private:
    size_t smallest_;
    size_t largest_;
    // The capacity of every block started.
    size_t held_ = 0;
};

} // namespace scalvex
