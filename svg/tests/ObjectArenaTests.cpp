// A read document's arena holds about what its nodes take: its first block is
// sized for the document, a block kept from the last document goes only to one
// of about its size, and growth past the first block leaves little unused.
// References its instances hold go back together when released in a batch.

#include <gtest/gtest.h>

#include <DKFoundation/DKBase.h>

#include <thread>
#include <vector>

#include "attributes/SVGTextArena.h"
#include "runtime/SVGObjectArena.h"

using namespace scalvex;

namespace {

// An arena that asks for firstBlock bytes and has placed bytes in pieces of 64.
struct FilledArena {
    SVGObjectArena* arena;
    void* first = nullptr;
    FilledArena(size_t firstBlock, size_t bytes) : arena(SVGObjectArena::Create(firstBlock)) {
        SVGObjectArena::Scope placing(arena);
        for (size_t placed = 0; placed < bytes; placed += 64) {
            void* memory = arena->placeBytes(64);
            if (!first) first = memory;
        }
    }
    ~FilledArena() { arena->releaseAsCreator(); }
    FilledArena(const FilledArena&) = delete;
    FilledArena& operator=(const FilledArena&) = delete;
};

} // namespace

TEST(ObjectArena, HoldsLittleBeyondWhatItPlaces) {
    struct Case {
        size_t asked, placed;
    };
    // Asked for about what is placed, for far less, and for far more than a block holds.
    for (const Case c : {Case{8192, 8000}, Case{4096, 24000}, Case{8192, 200000}, Case{64 << 10, 60000}}) {
        SCOPED_TRACE(testing::Message() << c.asked << " asked, " << c.placed << " placed");
        // What the thread kept from an earlier arena is of another size.
        { FilledArena earlier(32 << 10, 64); }
        FilledArena filled(c.asked, c.placed);
        EXPECT_GE(filled.arena->reservedBytes(), c.placed);
        EXPECT_LE(filled.arena->reservedBytes(), c.placed + c.placed / 2 + 4096);
    }
}

TEST(ObjectArena, KeptBlockGoesToAnArenaOfItsSize) {
    void* kept = nullptr;
    {
        FilledArena earlier(12 << 10, 1000);
        kept = earlier.first;
    }
    {
        // Far smaller than the block kept: it takes a block of its own.
        FilledArena small(4096, 1000);
        EXPECT_NE(small.first, kept);
        EXPECT_LE(small.arena->reservedBytes(), size_t(4096));
    }
    // The small arena's block is the one kept now; one of the earlier size takes a new one,
    // and the next of that size takes it back.
    void* again = nullptr;
    {
        FilledArena same(12 << 10, 1000);
        again = same.first;
    }
    FilledArena next(12 << 10, 1000);
    EXPECT_EQ(next.first, again);
}

namespace {

// Instances placed in an arena that holds a text, whose references tell
// whether the arena is still there.
struct ArenaWithInstances {
    SVGTextArena* text = SVGTextArena::Create(64);
    SVGObjectArena* arena = SVGObjectArena::Create(4096);
    std::vector<DKTypeRef> instances;
    explicit ArenaWithInstances(size_t count) {
        static const DKTypeID type = [] {
            DKRuntimeClass record{};
            record.className = "ArenaBatchTestInstance";
            return DKRuntimeRegisterClass(&record);
        }();
        arena->holdText(text);
        SVGObjectArena::Scope placing(arena);
        for (size_t index = 0; index < count; ++index) instances.push_back(arena->createInstance(type, 8));
        arena->releaseAsCreator();
    }
    bool arenaAlive() const { return text->referenceCount() == 2; }
    ~ArenaWithInstances() { text->release(); }
    ArenaWithInstances(const ArenaWithInstances&) = delete;
    ArenaWithInstances& operator=(const ArenaWithInstances&) = delete;
};

} // namespace

// Instances released together drop their arena's references at once when the
// batch ends; an arena other than the first one handed back to drops each at
// once, as does an instance released on another thread; and an instance
// retained past the batch keeps its arena.
TEST(ObjectArena, ReleaseBatchDropsReferencesWhenItEnds) {
    ArenaWithInstances first(3), second(2), kept(2);
    ASSERT_TRUE(first.arenaAlive() && second.arenaAlive() && kept.arenaAlive());
    DKRetain(kept.instances[1]);
    {
        SVGObjectArena::ReleaseBatch batch;
        DKRelease(first.instances[0]);
        DKRelease(first.instances[1]);
        // Its last instance goes on another thread, which finds the arena
        // still held by what this one gathered.
        std::thread([&first] { DKRelease(first.instances[2]); }).join();
        {
            SVGObjectArena::ReleaseBatch nested;
            DKRelease(second.instances[0]);
        }
        DKRelease(second.instances[1]);
        EXPECT_FALSE(second.arenaAlive()) << "not the batch's arena: gone with its last instance";
        EXPECT_TRUE(first.arenaAlive()) << "kept until the batch ends";
        for (DKTypeRef instance : kept.instances) DKRelease(instance);
    }
    EXPECT_FALSE(first.arenaAlive());
    EXPECT_TRUE(kept.arenaAlive()) << "an instance in it is still held";
    DKRelease(kept.instances[1]);
    EXPECT_FALSE(kept.arenaAlive());
    { SVGObjectArena::ReleaseBatch empty; }
    ArenaWithInstances after(1);
    DKRelease(after.instances[0]);
    EXPECT_FALSE(after.arenaAlive()) << "no batch open: released at once";
}
