#pragma once

// The memory a read document's nodes live in. The reader makes a document's
// nodes one after the other and they go together with it, so they are placed
// in a few blocks of this arena, in the order they are read, rather than
// taken from and given back to the allocator one by one: building the tree
// and tearing it down then walk memory in order. Each node placed here is
// still an ordinary counted object (see DKInstanceMemory.h): it holds the
// arena, so a node retained past its document keeps the memory it lies in,
// and the blocks go in one teardown when the last node in them is gone.
//
// Nodes are placed while a Scope is open on the thread that reads; only
// that thread places them, while any thread may release them.

#include <atomic>
#include <cstddef>

#include <DKFoundation/DKBase.h>

#include "runtime/SVGArenaBlocks.h"

namespace scalvex {

class SVGTextArena;

class SVGObjectArena {
public:
    // A new arena with one reference (its creator's), whose first block
    // holds about this many bytes.
    static SVGObjectArena* Create(size_t firstBlock);
    void release();
    // Lets the creator's reference go, once the creator places no more.
    void releaseAsCreator();

    // A new instance of the type with this many extra bytes, placed in the
    // arena and holding a reference to it; null when the runtime refuses it.
    // The extra bytes are not cleared: the caller constructs its object in
    // them, which writes what it reads.
    DKTypeRef createInstance(DKTypeID type, size_t extraBytes);

    // Holds the text of the document whose nodes the arena holds until the
    // arena goes, so that what lies in it may point into the text without a
    // reference of its own. Once, before anything points into the text.
    void holdText(SVGTextArena* text);
    SVGTextArena* heldText() const { return text_; }

    // Size bytes for an object that lies in the arena and holds it, so that
    // the bytes last as long as it does; they go with the arena. Only on the
    // thread placing nodes in the arena, while it does.
    void* placeBytes(size_t size) { return allocate(size); }
    // Room for a list or table held by an object of the arena (null: of none):
    // placed in the arena while this thread reads into it and the room is
    // small, else taken from the heap. The arena keeps what it places until
    // its document goes, so lists regrown after reading, or one hostile
    // element's long list, would pile up there. GiveBackRoom knows which.
    static void* TakeRoom(SVGObjectArena* arena, size_t bytes);
    static void GiveBackRoom(void* room) noexcept;
    // The bytes of all the blocks the arena has taken, used or not.
    size_t reservedBytes() const;
    // Whether the memory lies in the arena: that of an instance placed in it,
    // which may then place what it holds beside it. Only on the thread placing
    // nodes in the arena, while it does.
    bool holds(const void* memory) const {
        // Nearly always asked of something just placed, in the block being filled.
        const char* address = static_cast<const char*>(memory);
        return (address >= blocks_.data && address < blocks_.data + blocks_.used) || holdsInAnyBlock(address);
    }

    // The arena in which the thread places the nodes it makes now, or null.
    // Inline, as it is asked for every object a document's reading makes.
    static SVGObjectArena* current() { return current_; }

    // Places the nodes the thread makes in the arena while it lasts; the one
    // open before it (a nested document's reading) is open again after.
    class Scope {
    public:
        explicit Scope(SVGObjectArena* arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SVGObjectArena* previous_;
    };

    // Gathers, on this thread and while it lasts, the references that
    // instances going back to one arena drop, and drops them together when it
    // ends: tearing a tree down then updates the arena's shared count once
    // rather than once per node (a locked update each). Exact: until then the
    // count is only higher than the true one, so the arena stays. Instances
    // of any other arena drop theirs at once. Where one is already open on
    // the thread, a new one leaves the gathering to it.
    class ReleaseBatch {
    public:
        ReleaseBatch();
        ~ReleaseBatch();
        ReleaseBatch(const ReleaseBatch&) = delete;
        ReleaseBatch& operator=(const ReleaseBatch&) = delete;

    private:
        bool outermost_;
    };

    SVGObjectArena(const SVGObjectArena&) = delete;
    SVGObjectArena& operator=(const SVGObjectArena&) = delete;

private:
    // Set by Scope. Initialised with a constant, so reaching it from another
    // file takes no check of a first use on the thread. Asked for every object
    // a document's reading makes: as one pointer in the thread's static block
    // it is one load, where the library's default would call into the loader
    // for its address each time.
    static constinit thread_local SVGObjectArena* current_ __attribute__((tls_model("initial-exec")));

    explicit SVGObjectArena(size_t firstBlock);
    ~SVGObjectArena();
    void* allocate(size_t size);
    bool holdsInAnyBlock(const char* address) const;
    void* allocateInNewBlock(size_t size);
    static void handBack(void* memory, void* context);
    void releaseMany(size_t references);

    std::atomic<size_t> count_{1};
    // References the placing thread took ahead, in one step, for instances it
    // has not made yet: each instance then costs no update of the shared
    // count when it is made, only when it goes. Those not used go with the
    // creator's reference.
    size_t takenAhead_ = 0;
    SVGTextArena* text_ = nullptr;
    SVGArenaBlocks blocks_;
};

} // namespace scalvex
