/*
 * Pins the exact behaviour of the arena heap, the object table it hosts, intrusive reference
 * counts, the hash table and the small vector. Expected addresses, block sizes and capacities are
 * literal, so a change of growth policy or record size fails here. Inner scopes end a heap, table
 * or owner early, so that the checks after them see what its destructor released. Finalizers and
 * destroy callbacks report through counters and a list; those at file scope are cleared by the
 * tests that use them.
 */
#include "base/Heap.h"
#include "base/ObjectTable.h"
#include "base/Refcount.h"
#include "base/Table.h"
#include "base/Vector.h"

#include <DKFoundation/DKBase.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace QX;

// Zero selects 8192 and a small growth is raised to 512, so 100 gives 512 while 4096 is kept.
TEST(Heap, BlockSizeFromGrowth) {
    for (auto [growth, size] : {std::pair<size_t, size_t>{0, 8192}, {1, 512}, {100, 512}, {512, 512}, {4096, 4096}}) {
        Heap heap(nullptr, 0, growth);
        EXPECT_EQ(heap.block_size(), size) << growth;
    }
}

TEST(Heap, LargeAllocationsLeaveTheCurrentBlockInUse) {
    alignas(16) char buffer[256];
    Heap heap(buffer, sizeof buffer, 0);
    // The second argument is an alignment mask: 7 rounds the address up to a multiple of 8, 15 to
    // a multiple of 16.
    void* first = heap.alloc(16, 7);
    const char* cursor = heap.cursor();
    // With block size 8192, 8170 + 0 + 23 > 8192: memory of its own.
    void* large = heap.alloc(8170, 0);
    ASSERT_NE(large, nullptr);
    std::memset(large, 0xAB, 8170);
    EXPECT_EQ(heap.cursor(), cursor + 16); // only its record went into the current region
    EXPECT_EQ(heap.block_size(), 8192u);
    void* next = heap.alloc(16, 7);
    // The first 16 bytes plus the 16-byte record of the large allocation put this one at offset
    // 32.
    EXPECT_EQ(static_cast<char*>(next), static_cast<char*>(first) + 32);
    EXPECT_EQ(heap.block_count(), 1u);
    // Once the region is full, a small request opens a block of 8192 and raises the next size.
    heap.alloc(300, 0);
    // The buffer has 48 of its 256 bytes in use, so 300 more do not fit. The count is 2 because
    // the large allocation already counted as a block.
    EXPECT_EQ(heap.block_count(), 2u);
    // The new block starts with a 16-byte record of its own, which leaves 7876 bytes after the
    // request.
    EXPECT_EQ(heap.end() - heap.cursor(), 8192 - 16 - 300);
    EXPECT_EQ(heap.block_size(), 16384u);
}

TEST(Heap, BlocksDoubleUpTo64KiB) {
    Heap heap(nullptr, 0, 0);
    std::vector<size_t> sizes;
    size_t blocks = 0;
    while (sizes.size() < 5) {
        heap.alloc(100, 0);
        if (heap.block_count() != blocks) {
            blocks = heap.block_count();
            // This is the size the next block will have, not that of the block just opened, so the
            // list starts at 16384 although the first block has 8192.
            sizes.push_back(heap.block_size());
        }
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{16384, 32768, 65536, 65536, 65536}));
}

TEST(Heap, AllocationsAreAlignedAndInsideTheOwnersBuffer) {
    alignas(16) char buffer[256];
    Heap heap(buffer, sizeof buffer, 0);
    auto* a = static_cast<char*>(heap.alloc(3, 0));
    auto* b = static_cast<char*>(heap.alloc(8, 15));
    EXPECT_EQ(a, buffer);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    // The cursor stood at 3 after the first request; mask 15 moves it up to 16.
    EXPECT_EQ(b, buffer + 16);
    EXPECT_EQ(heap.block_count(), 0u);
    heap.alloc(300, 0); // does not fit the buffer: a new block
    EXPECT_EQ(heap.block_count(), 1u);
    heap.reset(buffer, sizeof buffer);
    EXPECT_EQ(heap.block_count(), 0u);
    EXPECT_EQ(heap.alloc(1, 0), buffer);
    EXPECT_EQ(heap.block_size(), 16384u); // reset keeps the size reached
}

namespace {

// At file scope because the finalize callback is a lambda without captures and has no other way to
// reach a counter.
int finalized = 0;
const DKRuntimeClass* counted_class() {
    static const DKRuntimeClass runtime_class = [] {
        DKRuntimeClass c{};
        c.className = "QXTestObject";
        c.finalize = [](DKTypeRef) { ++finalized; };
        return c;
    }();
    return &runtime_class;
}

// The class is registered once, on the first call. Each call returns a new object whose single
// reference belongs to the caller.
DKTypeRef make_platform_object() {
    static const DKTypeID type = DKRuntimeRegisterClass(counted_class());
    return DKRuntimeCreateInstance(type, 0);
}

} // namespace

TEST(ObjectTable, RecentDuplicatesAreHeldOnce) {
    finalized = 0;
    DKTypeRef object = make_platform_object();
    std::vector<DKTypeRef> others;
    {
        Heap heap(nullptr, 0, 0);
        ObjectTable& table = heap.make_object_table();
        EXPECT_EQ(&heap.make_object_table(), &table);
        table.retain(object);
        table.retain(object); // among the recent 16: not again
        EXPECT_EQ(table.count(), 1u);
        for (int i = 0; i < 16; ++i) {
            others.push_back(make_platform_object());
            // Adopting takes over the creator's reference without adding one, so the table's
            // release is the last and these pointers dangle once the heap is gone.
            table.adopt(others.back());
        }
        table.retain(object); // 16 others since: held a second time
        EXPECT_EQ(table.count(), 18u);
        table.retain(nullptr);
        table.adopt(static_cast<DKTypeRef>(nullptr));
        EXPECT_EQ(table.count(), 18u);
        // One reference is the test's own and two are the table's, one for each time it stored the
        // object.
        EXPECT_EQ(DKGetRetainCount(object), 3);
    }
    EXPECT_EQ(finalized, 16); // the adopted ones went with the table
    EXPECT_EQ(DKGetRetainCount(object), 1);
    DKRelease(object);
    EXPECT_EQ(finalized, 17);
}

namespace {

// Must be created with new, since the last release deletes it.
struct Counted : Refcount<Counted> {
    explicit Counted(int* finalizations) : finalizations_(finalizations) {}
    void finalize() override {
        // Counted before the delete, because the pointer to the counter is a member of the object.
        ++*finalizations_;
        delete this;
    }
    int* finalizations_;
};

// Its finalizer leaves the memory alone, so an instance can live on the stack.
struct Local : Refcount<Local, uint32_t> {
    explicit Local(int* finalizations) : finalizations_(finalizations) {}
    void finalize() override { ++*finalizations_; } // recycled, not deleted
    int* finalizations_;
};

} // namespace

TEST(ObjectTable, AdoptedEngineObjectsReleaseThroughTheirCount) {
    int finalizations = 0;
    auto* object = new Counted(&finalizations);
    // Each adopt below consumes a reference: the one from creation and this one.
    object->retain();
    {
        Heap heap(nullptr, 0, 0);
        heap.make_object_table().adopt(object);
        heap.make_object_table().adopt(object); // duplicate: released at once
        EXPECT_EQ(object->retain_count(), 1u);
    }
    EXPECT_EQ(finalizations, 1);
}

TEST(Refcount, LastReleaseFinalizesOnce) {
    int finalizations = 0;
    Local local(&finalizations);
    local.retain();
    local.release();
    EXPECT_EQ(finalizations, 0);
    local.release();
    EXPECT_EQ(finalizations, 1);

    int concurrent = 0;
    // Two threads race to drop the last two references, and exactly one of them must finalize.
    // Joining both before the next round keeps the plain int counter free of data races.
    for (int round = 0; round < 50; ++round) {
        auto* object = new Counted(&concurrent);
        object->retain();
        std::thread a([object] { object->release(); });
        std::thread b([object] { object->release(); });
        a.join();
        b.join();
    }
    EXPECT_EQ(concurrent, 50);
}

TEST(Refcount, PointerOwnsOneReference) {
    int finalizations = 0;
    auto* object = new Counted(&finalizations);
    {
        // Takes over the reference from creation, so the count stays 1 until the copy raises it to
        // 2.
        auto owner = refcounted_ptr<Counted>::adopt(object);
        refcounted_ptr<Counted> copy = owner;
        EXPECT_EQ(object->retain_count(), 2u);
        copy = owner; // the same object: nothing changes
        EXPECT_EQ(object->retain_count(), 2u);
        refcounted_ptr<Counted> moved = std::move(copy);
        EXPECT_EQ(object->retain_count(), 2u);
        // A move hands the reference over and empties its source, which is why the count did not
        // change.
        EXPECT_FALSE(copy);
        moved.reset();
        EXPECT_EQ(object->retain_count(), 1u);
    }
    EXPECT_EQ(finalizations, 1);
}

TEST(Table, WangHashOnKnownValues) {
    struct Case {
        uint64_t key;
        uint64_t hash;
    };
    // Computed with an independent implementation of Thomas Wang's 64-bit mix.
    const Case cases[] = {
        {0x0, 0x6a396cd39c352659},
        {0x1, 0x20353c45b09bc659},
        {0x1000, 0x5c9a99c6ba3fc58e},
        {0xdeadbeef, 0xe45438fd058ff68d},
        {0x7fffdeadbeef0010, 0x423641972d493077},
        {0xffffffffffffffff, 0x9d7b7a2832582c16},
    };
    for (const auto& c : cases) {
        // The keys are only hashed as addresses, never dereferenced. The cast needs 64-bit
        // pointers to keep every bit.
        EXPECT_EQ(pointer_hash(reinterpret_cast<const void*>(c.key)), c.hash) << std::hex << c.key;
    }
}

TEST(Table, GrowsPastFourEntriesPerBucketAndNeverShrinks) {
    UntypedTable table;
    std::vector<int> keys(200);
    // The keys are addresses of vector elements, so the vector gets its full size up front and
    // must not reallocate. 64 entries are exactly four for each of 16 buckets; the 65th doubles
    // them.
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(table.insert(&keys[i], &keys[i]));
    EXPECT_EQ(table.bucket_count(), 16u);
    EXPECT_TRUE(table.insert(&keys[64], nullptr));
    EXPECT_EQ(table.bucket_count(), 32u);
    // A stored null looks the same as a missing key in a lookup; for entry 64 only the successful
    // removal below proves that it was present.
    for (int i = 0; i < 65; ++i) ASSERT_EQ(table.lookup(&keys[i]), i == 64 ? nullptr : &keys[i]);
    for (int i = 0; i < 65; ++i) EXPECT_TRUE(table.remove(&keys[i]));
    EXPECT_FALSE(table.remove(&keys[0]));
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.bucket_count(), 32u);
}

namespace {

struct Key {
    int value;
};
uint64_t key_hash(const void* key) { return static_cast<uint64_t>(static_cast<const Key*>(key)->value) * 31; }
bool key_equal(const void* a, const void* b) {
    return static_cast<const Key*>(a)->value == static_cast<const Key*>(b)->value;
}
std::vector<int> destroyed;
// Records the value and frees nothing, as the values are locals of the test. The order of the list
// is the order of destruction.
void destroy_value(void* value) { destroyed.push_back(*static_cast<int*>(value)); }

} // namespace

TEST(Table, CallerKeysReplaceAndDestroy) {
    destroyed.clear();
    int values[] = {10, 20, 30};
    Key a{1}, same_as_a{1}, b{2};
    {
        UntypedTable table(key_hash, key_equal, nullptr, destroy_value);
        EXPECT_TRUE(table.insert(&a, &values[0]));
        EXPECT_FALSE(table.insert(&same_as_a, &values[1])); // equal key: replaced
        EXPECT_EQ(destroyed, std::vector<int>{10});
        const void* stored = nullptr;
        EXPECT_EQ(table.lookup(&a, &stored), &values[1]);
        // Replacing swaps the key pointer as well as the value, so it is the newer key that has to
        // outlive the entry.
        EXPECT_EQ(stored, &same_as_a);
        EXPECT_TRUE(table.insert(&b, &values[2]));
        table.remove_if([](const void* key, void*, void*) { return static_cast<const Key*>(key)->value == 2; },
                        nullptr);
        EXPECT_EQ(table.count(), 1u);
        EXPECT_EQ(destroyed, (std::vector<int>{10, 30}));
    }
    // The table's destructor destroys the value still held, 20.
    EXPECT_EQ(destroyed, (std::vector<int>{10, 30, 20}));
}

TEST(Table, WithoutACompareFunctionKeysArePointers) {
    UntypedTable table(key_hash);
    Key a{1}, same_as_a{1};
    table.insert(&a, &a);
    // Both keys hash to 31, so only the comparison by address tells them apart.
    EXPECT_EQ(table.lookup(&same_as_a), nullptr);
    EXPECT_FALSE(table.remove(&same_as_a));
    EXPECT_TRUE(table.remove(&a));

    Table<int*, int> typed;
    int x = 0, y = 0;
    typed.insert(&x, 5);
    typed.insert(&y, 6);
    int sum = 0;
    typed.for_each([&](int*, int value) { sum += value; });
    EXPECT_EQ(sum, 11);
    typed.remove_if([](int*, int value) { return value == 5; });
    // A missing key yields a zero value, which a stored 0 could not be told from.
    EXPECT_EQ(typed.lookup(&x), 0);
    EXPECT_EQ(typed.lookup(&y), 6);
}

TEST(Vector, GrowsByHalfAndLeavesInlineStorage) {
    vector<double, 4> values;
    for (int i = 0; i < 4; ++i) values.push_back(i);
    EXPECT_TRUE(values.is_inline());
    EXPECT_EQ(values.capacity(), 4u);
    values.reserve_slow(5);
    EXPECT_FALSE(values.is_inline());
    EXPECT_EQ(values.capacity(), 6u); // max(4 + 2, 5)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], i);
    values.reserve_slow(20);
    // Growth by half would give only 6 + 3 = 9, so the request decides.
    EXPECT_EQ(values.capacity(), 20u);
    values.push_back(4);
    vector<double, 4> copy = values;
    EXPECT_EQ(copy.size(), 5u);
    EXPECT_EQ(copy[4], 4);

    vector<int, 0, uint64_t> unbuffered;
    EXPECT_EQ(unbuffered.capacity(), 0u);
    unbuffered.push_back(7);
    // Half of 0 or of 1 rounds down to nothing, so the size needed decides for the first two
    // elements; then 2 + 1 gives 3.
    EXPECT_EQ(unbuffered.capacity(), 1u);
    unbuffered.push_back(8);
    EXPECT_EQ(unbuffered.capacity(), 2u);
    unbuffered.push_back(9);
    EXPECT_EQ(unbuffered.capacity(), 3u);
    EXPECT_EQ(unbuffered[2], 9);
}

TEST(HeapDeathTest, AHugeRequestNeverWrapsIntoTheCurrentRegion) {
    // Without care, cursor + size wraps around and the request "fits" the buffer.
    alignas(16) char buffer[256];
    Heap heap(buffer, sizeof buffer, 0);
    // Adding SIZE_MAX - 8 to the cursor would wrap to 9 bytes below it, which compares as inside
    // the region. The request has to end the process with this message instead.
    EXPECT_DEATH(heap.alloc(SIZE_MAX - 8, 0), "memory allocation failed");
}
