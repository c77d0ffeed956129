#include "runtime/SVGObjectArena.h"
#include "attributes/SVGTextArena.h"

#include <DKFoundation/DKInstanceMemory.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

namespace scalvex {
namespace {

constexpr size_t kAlignment = DK_RUNTIME_INSTANCE_MEMORY_ALIGNMENT;
// Blocks stay well below the size the allocator maps on its own, for the
// reason the text arena's do: a document's memory is given back after its
// reading, and a mapped block would fault its pages in again for the next.
constexpr size_t kSmallestBlock = 4096;
constexpr size_t kLargestBlock = size_t(32) << 10;

// The block a thread keeps from the last arena it let go, for the next one it
// fills: most documents fit in one block, and a block taken afresh for each
// small document costs more than placing all its nodes, in the allocator and
// in cache misses over memory no document used last. A document takes it only
// when it is about the size the document asks for: a kept document would
// otherwise hold the larger block's unused room for as long as it lasts.
struct SpareBlock {
    void* block = nullptr;
    size_t capacity = 0;
    ~SpareBlock() {
        ::operator delete(block);
        block = nullptr;
        closed = true;
    }
    // Set while the thread ends: an arena let go after that frees its blocks.
    static thread_local bool closed;
};
thread_local bool SpareBlock::closed = false;
thread_local SpareBlock spare;

} // namespace

SVGObjectArena* SVGObjectArena::Create(size_t firstBlock) { return new SVGObjectArena(firstBlock); }

SVGObjectArena::SVGObjectArena(size_t firstBlock) : blocks_(firstBlock, kSmallestBlock, kLargestBlock) {}

void SVGObjectArena::holdText(SVGTextArena* text) {
    if (text_ || !text) return;
    text_ = text->retain();
}

// The largest block of the usual sizes becomes the thread's spare, in place of the one
// it held: the document read next, often the same one again, is likelier to be of the
// size of the last. A block made for one oversized request is freed, so that one hostile
// document does not leave its thread holding that much for good.
SVGObjectArena::~SVGObjectArena() {
    // Whatever pointed into the text lay here and is gone.
    if (text_) text_->release();
    SVGArenaBlocks::Block* kept = nullptr;
    while (SVGArenaBlocks::Block* block = blocks_.pop()) {
        if (!SpareBlock::closed && block->capacity <= kLargestBlock && (!kept || block->capacity > kept->capacity))
            std::swap(block, kept);
        ::operator delete(block);
    }
    if (!kept) return;
    ::operator delete(spare.block);
    spare.block = kept;
    spare.capacity = kept->capacity;
}

void SVGObjectArena::release() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void SVGObjectArena::releaseAsCreator() {
    const size_t held = takenAhead_ + 1;
    takenAhead_ = 0;
    if (count_.fetch_sub(held, std::memory_order_acq_rel) == held) delete this;
}

void SVGObjectArena::releaseMany(size_t references) {
    if (count_.fetch_sub(references, std::memory_order_acq_rel) == references) delete this;
}

namespace {

// The batch open on the thread: whether one is, the arena it gathers for (the
// first one handed back to while it is open) and the references gathered.
struct OpenBatch {
    bool open = false;
    SVGObjectArena* arena = nullptr;
    size_t references = 0;
};
constinit thread_local OpenBatch openBatch __attribute__((tls_model("initial-exec")));

} // namespace

void SVGObjectArena::handBack(void*, void* context) {
    auto* arena = static_cast<SVGObjectArena*>(context);
    OpenBatch& batch = openBatch;
    if (batch.open && (batch.arena == arena || !batch.arena)) {
        batch.arena = arena;
        ++batch.references;
        return;
    }
    arena->release();
}

SVGObjectArena::ReleaseBatch::ReleaseBatch() : outermost_(!openBatch.open) { openBatch.open = true; }

SVGObjectArena::ReleaseBatch::~ReleaseBatch() {
    if (!outermost_) return;
    OpenBatch& batch = openBatch;
    SVGObjectArena* arena = batch.arena;
    const size_t references = batch.references;
    batch = OpenBatch{};
    if (arena) arena->releaseMany(references);
}

void* SVGObjectArena::allocate(size_t size) {
    size = (size + kAlignment - 1) & ~(kAlignment - 1);
    if (void* memory = blocks_.take(size)) return memory;
    return allocateInNewBlock(size);
}

void* SVGObjectArena::allocateInNewBlock(size_t size) {
    // The blocks' memory is aligned as the instances need.
    static_assert(SVGArenaBlocks::kHeader % kAlignment == 0 && alignof(std::max_align_t) >= kAlignment);
    const size_t needed = std::max(blocks_.nextCapacity, size);
    SVGArenaBlocks::Block* block = nullptr;
    if (!SpareBlock::closed && spare.block && spare.capacity >= needed && spare.capacity - needed <= needed / 4) {
        block = static_cast<SVGArenaBlocks::Block*>(spare.block);
        spare.block = nullptr;
        spare.capacity = 0;
    } else {
        block = SVGArenaBlocks::make(needed);
    }
    blocks_.start(block);
    return blocks_.take(size);
}

DKTypeRef SVGObjectArena::createInstance(DKTypeID type, size_t extraBytes) {
    const size_t size = DKRuntimeInstanceSizeInMemory(extraBytes);
    if (size == 0) return nullptr;
    void* memory = allocate(size);
    if (takenAhead_ == 0) {
        constexpr size_t kTakenAtOnce = 1024;
        count_.fetch_add(kTakenAtOnce, std::memory_order_relaxed);
        takenAhead_ = kTakenAtOnce;
    }
    DKTypeRef instance = DKRuntimeCreateUnclearedInstanceInMemory(type, extraBytes, memory, handBack, this);
    if (instance) --takenAhead_;
    return instance;
}

namespace {

// What precedes room taken by TakeRoom: whether it lies in an arena, which
// frees it with everything else it holds.
struct alignas(std::max_align_t) RoomHeader {
    bool inArena;
};

} // namespace

void* SVGObjectArena::TakeRoom(SVGObjectArena* arena, size_t bytes) {
    constexpr size_t kMostInArena = 4096;
    const bool inArena = arena && bytes <= kMostInArena && arena == current();
    const size_t size = sizeof(RoomHeader) + bytes;
    void* memory = inArena ? arena->placeBytes(size) : ::operator new(size);
    return new (memory) RoomHeader{inArena} + 1;
}

void SVGObjectArena::GiveBackRoom(void* room) noexcept {
    auto* header = static_cast<RoomHeader*>(room) - 1;
    if (!header->inArena) ::operator delete(header);
}

size_t SVGObjectArena::reservedBytes() const {
    size_t bytes = 0;
    for (const SVGArenaBlocks::Block* block = blocks_.last; block; block = block->previous) bytes += block->capacity;
    return bytes;
}

bool SVGObjectArena::holdsInAnyBlock(const char* address) const {
    for (const SVGArenaBlocks::Block* block = blocks_.last; block; block = block->previous) {
        const char* data = reinterpret_cast<const char*>(block) + SVGArenaBlocks::kHeader;
        if (address >= data && address < data + block->capacity) return true;
    }
    return false;
}

constinit thread_local SVGObjectArena* SVGObjectArena::current_ __attribute__((tls_model("initial-exec"))) = nullptr;

SVGObjectArena::Scope::Scope(SVGObjectArena* arena) : previous_(current_) { current_ = arena; }

SVGObjectArena::Scope::~Scope() { current_ = previous_; }

} // namespace scalvex
