#pragma once

// The written text of a read document's attributes, in a few large blocks
// that go all at once. The reader copies each attribute's text here once, and
// the maps of the document's nodes point into it rather than each copying the
// text again. Every map that points into it holds a reference, so a node or
// map kept past its document keeps its text; an attribute made from that text
// copies it, and so needs none.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

namespace scalvex {

class SVGTextArena {
public:
    // A new arena with one reference, whose first block holds about this many bytes.
    static SVGTextArena* Create(size_t firstBlock) { return new SVGTextArena(firstBlock); }

    SVGTextArena* retain() {
        count_.fetch_add(1, std::memory_order_relaxed);
        return this;
    }
    void release() {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    // A copy of length bytes of text, ended by a zero byte.
    const char* copy(const char* text, size_t length) {
        if (length + 1 > capacity_ - used_) newBlock(length + 1);
        char* stored = data_ + used_;
        if (length) std::memcpy(stored, text, length);
        stored[length] = 0;
        used_ += length + 1;
        return stored;
    }

    SVGTextArena(const SVGTextArena&) = delete;
    SVGTextArena& operator=(const SVGTextArena&) = delete;

private:
    // Blocks stay well below the size the allocator maps on its own: this
    // arena outlives the reading, and a block mapped and unmapped for every
    // document, or one that leaves the top of the heap to be trimmed when it
    // goes last, costs its pages' faults again for the next document.
    static constexpr size_t kSmallestBlock = 1024;
    static constexpr size_t kLargestBlock = size_t(32) << 10;
    struct Block {
        Block* previous;
    };

    explicit SVGTextArena(size_t firstBlock) : nextCapacity_(std::clamp(firstBlock, kSmallestBlock, kLargestBlock)) {}
    ~SVGTextArena() {
        while (last_) {
            Block* previous = last_->previous;
            ::operator delete(last_);
            last_ = previous;
        }
    }
    void newBlock(size_t atLeast) {
        const size_t capacity = std::max(nextCapacity_, atLeast);
        auto* block = static_cast<Block*>(::operator new(sizeof(Block) + capacity));
        block->previous = last_;
        last_ = block;
        data_ = reinterpret_cast<char*>(block + 1);
        capacity_ = capacity;
        used_ = 0;
        nextCapacity_ = std::min(capacity * 2, kLargestBlock);
    }

    std::atomic<size_t> count_{1};
    Block* last_ = nullptr;
    char* data_ = nullptr;
    size_t used_ = 0;
    size_t capacity_ = 0;
    size_t nextCapacity_;
};

} // namespace scalvex
