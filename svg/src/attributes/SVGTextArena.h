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

#include "runtime/SVGArenaBlocks.h"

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
    // How many hold it now: one more for each arena of nodes holding it.
    size_t referenceCount() const { return count_.load(std::memory_order_acquire); }

    // A copy of length bytes of text, ended by a zero byte.
    const char* copy(const char* text, size_t length) { return copyToWrite(text, length); }
    // As copy, for a caller that then writes into the copy (before anything
    // else points into it).
    char* copyToWrite(const char* text, size_t length) {
        char* stored = blocks_.take(length + 1);
        if (!stored) {
            blocks_.start(SVGArenaBlocks::make(std::max(blocks_.nextCapacity, length + 1)));
            stored = blocks_.take(length + 1);
        }
        if (length) std::memcpy(stored, text, length);
        stored[length] = 0;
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

    explicit SVGTextArena(size_t firstBlock) : blocks_(firstBlock, kSmallestBlock, kLargestBlock) {}
    ~SVGTextArena() {
        while (SVGArenaBlocks::Block* block = blocks_.pop()) ::operator delete(block);
    }

    std::atomic<size_t> count_{1};
    SVGArenaBlocks blocks_;
};

} // namespace scalvex
