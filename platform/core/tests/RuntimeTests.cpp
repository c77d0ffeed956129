/*
 * Exercises the reference-counted object runtime and the value types built on it (strings, data,
 * numbers, booleans, dictionaries, arrays and URLs) through their C functions. The lifetime tests
 * create instances of a small test class whose finalizer bumps one process-wide counter, then
 * compare retain counts and that counter around each release. The counter is never reset, so a
 * test reads it first and checks the difference. References from Create and Copy calls belong to
 * the test: they are released by hand where the count itself is under test, and mostly handed to
 * DKRef::adopt elsewhere.
 */
#include <DKFoundation/DKBase.h>
#include <DKFoundation/DKInstanceMemory.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// C linkage lets this declaration bind to a function with an unmangled name. The test takes 0 as
// success.
extern "C" int dkBaseRuntimeCCheck(void);

namespace {

// Copies the characters out, so the result outlives the string object. Null gets a visible marker
// because a std::string must not be built from a null pointer.
std::string text(DKStringRef string) { return string ? DKStringGetCStringPtr(string) : "<null>"; }

// Takes over the caller's reference. The reference is dropped when ref goes out of scope, after
// text() has already copied the characters.
std::string adoptText(DKStringRef string) {
    auto ref = DKRef<DKStringRef>::adopt(string);
    return text(ref.get());
}

// A class whose instances hold one int in their extra bytes and count their finalizations.
std::atomic<int> gFinalized{0};

// Laid over the start of an instance's extra bytes by a cast. No constructor or destructor runs
// for it, so it has to stay a plain type for which zeroed bytes are a good value.
struct Counted {
    int value;
};

// Registers the class on the first call and returns the same id afterwards. Initialization of a
// function-local static runs once even when several threads arrive together, so all tests share
// one type.
DKTypeID countedTypeID() {
    static DKTypeID typeID = [] {
        // The braces zero every field, so a callback that is not set below is null rather than
        // garbage.
        DKRuntimeClass cls{};
        cls.className = "Counted";
        // The increment is atomic because the last release may happen on any thread.
        cls.finalize = [](DKTypeRef) { ++gFinalized; };
        cls.equal = [](DKTypeRef a, DKTypeRef b) {
            return static_cast<Counted*>(DKRuntimeGetExtraBytes(a))->value ==
                   static_cast<Counted*>(DKRuntimeGetExtraBytes(b))->value;
        };
        // Hashes the same field that equal compares, so equal instances hash alike. The dictionary
        // test relies on this when it looks up an entry with a different but equal key.
        cls.hash = [](DKTypeRef a) { return DKHashCode(static_cast<Counted*>(DKRuntimeGetExtraBytes(a))->value); };
        return DKRuntimeRegisterClass(&cls);
    }();
    return typeID;
}

// Returns an instance holding one reference, which the caller must release. Changing the value
// while the instance is a dictionary key would change its hash, so tests set it only here or right
// after creation.
DKTypeRef makeCounted(int value) {
    DKTypeRef object = DKRuntimeCreateInstance(countedTypeID(), sizeof(Counted));
    static_cast<Counted*>(DKRuntimeGetExtraBytes(object))->value = value;
    return object;
}

} // namespace

TEST(BaseRuntime, UsableFromC) { EXPECT_EQ(dkBaseRuntimeCCheck(), 0); }

// Follows the count through 1, 2, 1 and the final release. The finalizer must stay quiet at the
// first release and run at the second.
TEST(BaseRuntime, LastReleaseFinalizesOnce) {
    int before = gFinalized;
    DKTypeRef object = makeCounted(7);
    EXPECT_EQ(DKGetRetainCount(object), 1);
    // Retain returns its argument, so it can be used inside an expression.
    EXPECT_EQ(DKRetain(object), object);
    EXPECT_EQ(DKGetRetainCount(object), 2);
    DKRelease(object);
    EXPECT_EQ(gFinalized, before);
    DKRelease(object);
    EXPECT_EQ(gFinalized, before + 1);

    // Null is tolerated by the counting functions.
    EXPECT_EQ(DKRetain(nullptr), nullptr);
    // Releasing null must return normally; a crash here would fail the test, so no expectation is
    // needed.
    DKRelease(nullptr);
    EXPECT_EQ(DKGetRetainCount(nullptr), 0);
    EXPECT_EQ(DKGetTypeID(nullptr), kDKNotATypeID);
}

// Four threads make 40,000 balanced retain and release pairs on one object. The reference held by
// this function keeps the count at 1 or more throughout, so no pair may finalize it, and a lost
// update would leave a count other than 1.
TEST(BaseRuntime, ConcurrentRetainReleaseFinalizesOnce) {
    int before = gFinalized;
    DKTypeRef object = makeCounted(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Captures the pointer by value and takes no reference for the thread itself; the
        // creator's reference covers it until the join.
        threads.emplace_back([object] {
            for (int i = 0; i < 10000; ++i) {
                DKRetain(object);
                DKRelease(object);
            }
        });
    }
    // All threads must have finished before the count is read, or a retain still in flight would
    // show in it.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(DKGetRetainCount(object), 1);
    DKRelease(object);
    EXPECT_EQ(gFinalized, before + 1);
}

// Checks that extra bytes start zeroed, are aligned for ordinary types and do not overlap the
// header or another instance.
TEST(BaseRuntime, ExtraBytesAreZeroedAlignedAndPrivate) {
    DKTypeRef a = DKRuntimeCreateInstance(countedTypeID(), 64);
    // Created before a is written, so a write that strayed into b would not be hidden by b's own
    // clearing.
    DKTypeRef b = DKRuntimeCreateInstance(countedTypeID(), 64);
    auto* bytes = static_cast<unsigned char*>(DKRuntimeGetExtraBytes(a));
    // Alignment to max_align_t lets a class place any type without extended alignment in its extra
    // bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % alignof(std::max_align_t), 0u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], 0) << i;
    std::memset(bytes, 0xAB, 64);
    EXPECT_EQ(static_cast<unsigned char*>(DKRuntimeGetExtraBytes(b))[0], 0);
    EXPECT_EQ(DKGetRetainCount(a), 1); // writing the extra bytes leaves the header alone
    DKRelease(a);
    DKRelease(b);

    // An id that was not registered gives null instead of an instance, so there is nothing to
    // release here.
    EXPECT_EQ(DKRuntimeCreateInstance(999999, 8), nullptr);
    EXPECT_EQ(DKRuntimeCreateInstance(kDKNotATypeID, 8), nullptr);
}

// An instance in caller memory is an ordinary instance until its last
// reference goes: then it is finalized once and its memory handed back
// through the caller's function, once, with the caller's context, and
// never freed by the runtime (the memory here is a stack buffer, which a
// free would corrupt).
TEST(BaseRuntime, InstanceInCallerMemoryIsHandedBackAfterItsFinalize) {
    // Filled in by the release function through its context pointer. finalizedBefore starts at -1,
    // a value the counter does not take, so a call that never came cannot pass for one.
    struct HandBack {
        int calls = 0;
        void* memory = nullptr;
        int finalizedBefore = -1;
    } handBack;
    // Captures nothing, which is what lets it convert to a plain function pointer; all state
    // travels through context.
    const DKInstanceMemoryRelease release = [](void* memory, void* context) {
        auto* record = static_cast<HandBack*>(context);
        ++record->calls;
        record->memory = memory;
        // Reads the counter at the moment of the hand-back. Finding before + 1 here, and not only
        // after the release, proves that the finalizer ran first.
        record->finalizedBefore = gFinalized;
    };
    const size_t extra = sizeof(Counted) + 40;
    // Covers the runtime's header as well as the extra bytes, hence the check that it is larger
    // than extra.
    const size_t size = DKRuntimeInstanceSizeInMemory(extra);
    ASSERT_GT(size, extra);
    alignas(DK_RUNTIME_INSTANCE_MEMORY_ALIGNMENT) unsigned char memory[256];
    // Stops the test before creation if the instance would not fit the fixed buffer, since placing
    // it would then write past the end.
    ASSERT_LE(size, sizeof memory);
    // A nonzero pattern, so that the zero check further down proves creation cleared the extra
    // bytes.
    std::memset(memory, 0xCD, sizeof memory);

    DKTypeRef object = DKRuntimeCreateInstanceInMemory(countedTypeID(), extra, memory, release, &handBack);
    ASSERT_NE(object, nullptr);
    auto* bytes = static_cast<unsigned char*>(DKRuntimeGetExtraBytes(object));
    // Together with the next check this shows that the extra bytes lie wholly inside the size
    // reported above.
    EXPECT_GE(bytes, memory);
    EXPECT_LE(bytes + extra, memory + size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % alignof(std::max_align_t), 0u);
    for (size_t b = 0; b < extra; ++b) ASSERT_EQ(bytes[b], 0) << b;
    static_cast<Counted*>(DKRuntimeGetExtraBytes(object))->value = 5;
    EXPECT_EQ(DKGetTypeID(object), countedTypeID());
    // A heap instance with the same value must compare equal to the one in caller memory: where an
    // instance lives plays no part in equality.
    DKTypeRef other = makeCounted(5);
    EXPECT_TRUE(DKEqual(object, other));
    DKRelease(other);

    // Read only after other is gone, because releasing other bumps the same counter.
    const int before = gFinalized;
    DKRetain(object);
    DKRelease(object);
    // The balanced pair above left one reference, so the memory still belongs to the instance.
    EXPECT_EQ(handBack.calls, 0);
    DKRelease(object);
    EXPECT_EQ(gFinalized, before + 1);
    EXPECT_EQ(handBack.calls, 1);
    EXPECT_EQ(handBack.memory, static_cast<void*>(memory));
    EXPECT_EQ(handBack.finalizedBefore, before + 1);
    // The last release took no locked update, yet left a count that tells a
    // second release apart.
    EXPECT_DEATH(DKRelease(object), "already freed");

    // Refused, using nothing: an unknown type, no memory, misaligned memory, no release.
    EXPECT_EQ(DKRuntimeCreateInstanceInMemory(999999, 8, memory, release, &handBack), nullptr);
    EXPECT_EQ(DKRuntimeCreateInstanceInMemory(countedTypeID(), 8, nullptr, release, &handBack), nullptr);
    // The buffer itself starts on the required boundary, so an address 8 bytes further on is the
    // misaligned case.
    EXPECT_EQ(DKRuntimeCreateInstanceInMemory(countedTypeID(), 8, memory + 8, release, &handBack), nullptr);
    EXPECT_EQ(DKRuntimeCreateInstanceInMemory(countedTypeID(), 8, memory, nullptr, &handBack), nullptr);
    // Adding a header to SIZE_MAX would wrap around to a small number; 0 reports that no such size
    // exists.
    EXPECT_EQ(DKRuntimeInstanceSizeInMemory(SIZE_MAX), 0u);
    // Still the one call from the real instance, so a refused creation does not hand the memory
    // back.
    EXPECT_EQ(handBack.calls, 1);
}

// An instance placed without clearing leaves its extra bytes as the caller's
// memory held them, and is otherwise the same: its type, one reference, the
// same refusals, and its memory handed back once after its finalize.
TEST(BaseRuntime, UnclearedInstanceInCallerMemoryKeepsItsBytes) {
    struct HandBack {
        int calls = 0;
    } handBack;
    const DKInstanceMemoryRelease release = [](void*, void* context) { ++static_cast<HandBack*>(context)->calls; };
    // With a four-byte int this is 28 bytes, each of which is checked against the fill pattern
    // below.
    const size_t extra = sizeof(Counted) + 24;
    alignas(DK_RUNTIME_INSTANCE_MEMORY_ALIGNMENT) unsigned char memory[128];
    ASSERT_LE(DKRuntimeInstanceSizeInMemory(extra), sizeof memory);
    // This is the pattern the extra bytes must still show after creation.
    std::memset(memory, 0xCD, sizeof memory);

    // The refusals use the same buffer before the successful placement, so the byte check below
    // would also notice a refused call that had written where the extra bytes go.
    EXPECT_EQ(DKRuntimeCreateUnclearedInstanceInMemory(999999, extra, memory, release, &handBack), nullptr);
    EXPECT_EQ(DKRuntimeCreateUnclearedInstanceInMemory(countedTypeID(), extra, memory + 8, release, &handBack),
              nullptr);
    EXPECT_EQ(DKRuntimeCreateUnclearedInstanceInMemory(countedTypeID(), extra, memory, nullptr, &handBack), nullptr);
    DKTypeRef object = DKRuntimeCreateUnclearedInstanceInMemory(countedTypeID(), extra, memory, release, &handBack);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(DKGetTypeID(object), countedTypeID());
    EXPECT_EQ(DKGetRetainCount(object), 1);
    const auto* bytes = static_cast<const unsigned char*>(DKRuntimeGetExtraBytes(object));
    // The value field is therefore filled with the pattern too. That does no harm here, as the
    // finalizer does not read it; comparing or hashing the instance would need it set first.
    for (size_t b = 0; b < extra; ++b) ASSERT_EQ(bytes[b], 0xCD) << b;

    const int before = gFinalized;
    DKRelease(object);
    EXPECT_EQ(gFinalized, before + 1);
    EXPECT_EQ(handBack.calls, 1);
}

// Instances are made and freed by the dozen (a document's nodes); each new
// one starts cleared and whole, whatever was freed before it.
TEST(BaseRuntime, InstancesMadeAfterOthersWereFreedStartClearedAndWhole) {
    // Small and large sizes with close neighbors such as 23 and 24, so that a block freed at one
    // size may come back for a slightly larger request.
    const size_t sizes[] = {8, 23, 24, 200, 232, 500, 1000, 1017, 5000};
    // The first round frees all its instances at the end, so the later rounds can be served from
    // memory that was used before.
    for (int round = 0; round < 3; ++round) {
        std::vector<DKTypeRef> made;
        for (size_t size : sizes) {
            // Sizes in turn, so that blocks of one size are handed out for the next.
            for (int i = 0; i < 40; ++i) {
                // Varies each size by 0, 1 or 2 bytes and shifts the pattern by round. For size
                // 23, round 0 asks for 23, 24, 25 and round 1 for 24, 25, 23, so the same position
                // wants a different length each time.
                const size_t extra = size + static_cast<size_t>((i + round) % 3);
                DKTypeRef object = DKRuntimeCreateInstance(countedTypeID(), extra);
                ASSERT_NE(object, nullptr);
                auto* bytes = static_cast<unsigned char*>(DKRuntimeGetExtraBytes(object));
                // Whole: the block handed out holds every byte asked for, kept or fresh.
                auto* block = const_cast<void*>(static_cast<const void*>(object));
                // The distance from the block's start to the extra bytes is the header, and header
                // plus extra must fit. malloc_usable_size accepts only a pointer that came from
                // malloc, so this holds only while an instance starts at the beginning of its
                // block.
                ASSERT_GE(malloc_usable_size(block), size_t(bytes - static_cast<unsigned char*>(block)) + extra);
                for (size_t b = 0; b < extra; ++b) ASSERT_EQ(bytes[b], 0) << extra << " at " << b;
                // Dirties every extra byte, so that a block reused without clearing fails the zero
                // check in a later round.
                std::memset(bytes, 0xAB, extra);
                EXPECT_EQ(DKGetRetainCount(object), 1);
                // Kept until the round ends, which puts 360 instances (9 sizes of 40) alive at
                // once before they are freed together.
                made.push_back(object);
            }
        }
        const int before = gFinalized;
        for (DKTypeRef object : made) DKRelease(object);
        EXPECT_EQ(gFinalized, before + static_cast<int>(made.size()));
    }
}

// Equality and hashing use the class callbacks when there are some, and fall back to identity when
// there are none.
TEST(BaseRuntime, EqualityHashAndDescriptionGoThroughTheClass) {
    DKTypeRef a = makeCounted(3), b = makeCounted(3), c = makeCounted(4);
    EXPECT_TRUE(DKEqual(a, b));
    EXPECT_EQ(DKHash(a), DKHash(b));
    EXPECT_FALSE(DKEqual(a, c));
    // Null equals only null; the class callback, which would read both arguments, must not see it.
    EXPECT_FALSE(DKEqual(a, nullptr));
    EXPECT_TRUE(DKEqual(nullptr, nullptr));

    // Another class with the same extra bytes never compares equal.
    DKRuntimeClass plain{};
    plain.className = "Plain";
    // Only the name is set, so this class has no finalize, equal or hash callback.
    DKTypeID plainID = DKRuntimeRegisterClass(&plain);
    EXPECT_STREQ(DKRuntimeGetClassName(plainID), "Plain");
    DKTypeRef p = DKRuntimeCreateInstance(plainID, sizeof(Counted));
    // The same value as a, so only the differing types can make the comparison fail.
    static_cast<Counted*>(DKRuntimeGetExtraBytes(p))->value = 3;
    EXPECT_FALSE(DKEqual(a, p));
    // Without callbacks: identity and the default description.
    DKTypeRef q = DKRuntimeCreateInstance(plainID, sizeof(Counted));
    EXPECT_FALSE(DKEqual(p, q));
    // rfind with position 0 can match only at the start, so this is a prefix test; the address
    // after 0x changes from run to run.
    EXPECT_EQ(adoptText(DKCopyDescription(p)).rfind("<Plain 0x", 0), 0u);
    for (DKTypeRef o : {a, b, c, p, q}) DKRelease(o);
}

// Registers from four threads at once and expects every id to be different, even though all the
// classes share a name.
TEST(BaseRuntime, ConcurrentRegistrationGivesDistinctTypes) {
    // Sized before the threads start, so the outer vector never moves and each thread appends only
    // to its own list without a lock.
    std::vector<std::vector<DKTypeID>> ids(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&ids, t] {
            DKRuntimeClass cls{};
            cls.className = "Concurrent";
            for (int i = 0; i < 50; ++i) ids[t].push_back(DKRuntimeRegisterClass(&cls));
        });
    }
    for (auto& thread : threads) thread.join();
    // A set collapses duplicates, so an id given out twice would make the total less than 4 * 50 =
    // 200.
    std::set<DKTypeID> all;
    for (const auto& list : ids) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 200u);
    EXPECT_EQ(all.count(kDKNotATypeID), 0u);
    // A class without a name is refused with the same id that marks no type.
    DKRuntimeClass unnamed{};
    EXPECT_EQ(DKRuntimeRegisterClass(&unnamed), kDKNotATypeID);
}

// Valid text includes the empty string, multi-byte sequences and an embedded zero byte. Malformed
// input gives null, not a repaired string.
TEST(BaseStrings, OnlyValidUTF8MakesAString) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong "/"
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\x80", false},
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The length is passed explicitly, since one case holds a zero byte in the middle and
        // would otherwise be cut to "a".
        auto string = DKRef<DKStringRef>::adopt(DKStringCreateWithBytes(c.bytes.data(), DKIndex(c.bytes.size())));
        ASSERT_EQ(bool(string), c.valid);
        if (string) {
            EXPECT_EQ(DKStringGetByteLength(string.get()), DKIndex(c.bytes.size()));
            // memcmp goes on past the embedded zero where strcmp would stop, so all three bytes of
            // that case are compared.
            EXPECT_EQ(std::memcmp(DKStringGetCStringPtr(string.get()), c.bytes.data(), c.bytes.size()), 0);
        }
    }
    EXPECT_EQ(DKStringCreateWithCString(nullptr), nullptr);
}

TEST(BaseStrings, EqualByTextAndConstantsAreUniqueAndImmortal) {
    auto a = DKRef<DKStringRef>::adopt(DKStringCreateWithCString("strict"));
    // Not adopted: the test owns no reference to a constant.
    DKStringRef constant = DKStringMakeConstant("strict");
    // Different objects with equal text, so the equality below cannot come from comparing
    // pointers.
    EXPECT_NE(a.get(), constant);
    EXPECT_TRUE(DKEqual(a.get(), constant));
    EXPECT_EQ(DKHash(a.get()), DKHash(constant));
    // Asking again for the same text returns the same object, so constants can be compared by
    // pointer.
    EXPECT_EQ(DKStringMakeConstant("strict"), constant);
    // The actual number does not matter, only that two unmatched releases leave it unchanged.
    DKIndex count = DKGetRetainCount(constant);
    DKRelease(constant);
    DKRelease(constant);
    EXPECT_EQ(DKGetRetainCount(constant), count);
    EXPECT_EQ(text(constant), "strict");
    EXPECT_EQ(adoptText(DKCopyDescription(a.get())), "strict");
}

TEST(BaseData, AppendsCopiesAndComparesBytes) {
    const uint8_t bytes[] = {1, 2, 3};
    auto data = DKRef<DKDataRef>::adopt(DKDataCreate(bytes, 3));
    ASSERT_EQ(DKDataGetLength(data.get()), 3);
    EXPECT_NE(DKDataGetBytePtr(data.get()), bytes); // a copy

    // The mutable copy has its own buffer; the length check on data further down confirms that the
    // original did not grow.
    auto grown = DKRef<DKMutableDataRef>::adopt(DKDataCreateMutableCopy(data.get()));
    DKDataAppendBytes(grown.get(), bytes, 3);
    // Appending a data's own bytes while its buffer grows.
    for (int i = 0; i < 6; ++i)
        DKDataAppendBytes(grown.get(), DKDataGetBytePtr(grown.get()), DKDataGetLength(grown.get()));
    // The copy starts with 3 bytes and gains 3, giving 6. Six doublings then make 6 * 64 = 384.
    ASSERT_EQ(DKDataGetLength(grown.get()), 6 * 64);
    const uint8_t* p = DKDataGetBytePtr(grown.get());
    // Each length before a doubling is a multiple of 3, so the pattern 1, 2, 3 runs on without a
    // break. Reading from a buffer already replaced during growth would break it.
    for (int i = 0; i < 6 * 64; ++i) ASSERT_EQ(p[i], bytes[i % 3]) << i;
    EXPECT_EQ(DKDataGetLength(data.get()), 3);

    auto empty = DKRef<DKMutableDataRef>::adopt(DKDataCreateMutable());
    // With no bytes there is no buffer, so callers must go by the length before they read through
    // the pointer.
    EXPECT_EQ(DKDataGetBytePtr(empty.get()), nullptr);
    EXPECT_EQ(DKDataGetLength(empty.get()), 0);
    auto same = DKRef<DKDataRef>::adopt(DKDataCreate(bytes, 3));
    EXPECT_TRUE(DKEqual(data.get(), same.get()));
    EXPECT_FALSE(DKEqual(data.get(), empty.get()));
    // A negative length is refused with null.
    EXPECT_EQ(DKDataCreate(bytes, -1), nullptr);
}

// Getters return whether the conversion was exact and write a result either way: fractions are cut
// toward zero, values out of range are clamped to the nearest limit and NaN becomes 0.
TEST(BaseNumbers, ConversionsReportExactness) {
    struct Case {
        // Chooses how the number is made: with a value it is created as an integer and real is
        // ignored, without one it is created from real.
        std::optional<int64_t> integer;
        double real;
        int32_t as32;
        bool exact32;
        int64_t as64;
        bool exact64;
    };
    // For example 3.7 gives 3 and false, while 1e10 is clamped to INT32_MAX with false for 32 bits
    // yet converts exactly to 10000000000 for 64 bits.
    const Case cases[] = {
        {2, 0, 2, true, 2, true},
        {int64_t(1) << 40, 0, INT32_MAX, false, int64_t(1) << 40, true},
        {-(int64_t(1) << 40), 0, INT32_MIN, false, -(int64_t(1) << 40), true},
        {std::nullopt, 3.0, 3, true, 3, true},
        {std::nullopt, 3.7, 3, false, 3, false},
        {std::nullopt, -3.7, -3, false, -3, false},
        {std::nullopt, 1e10, INT32_MAX, false, 10000000000, true},
        {std::nullopt, -2147483648.0, INT32_MIN, true, -2147483648, true},
        {std::nullopt, 1e300, INT32_MAX, false, INT64_MAX, false},
        {std::nullopt, NAN, 0, false, 0, false},
    };
    for (const auto& c : cases) {
        auto number = DKRef<DKNumberRef>::adopt(c.integer ? DKNumberCreateWithInt64(*c.integer)
                                                          : DKNumberCreateWithDouble(c.real));
        SCOPED_TRACE(adoptText(DKCopyDescription(number.get())));
        // No case expects 42, so an output the getter left untouched would be noticed.
        int32_t v32 = 42;
        int64_t v64 = 42;
        EXPECT_EQ(DKNumberGetInt32(number.get(), &v32), c.exact32);
        EXPECT_EQ(v32, c.as32);
        EXPECT_EQ(DKNumberGetInt64(number.get(), &v64), c.exact64);
        EXPECT_EQ(v64, c.as64);
        EXPECT_EQ(DKNumberIsFloatType(number.get()), !c.integer);
    }
    // A double has 53 significant bits, so 2^53 + 1 = 9007199254740993 falls between two doubles
    // and cannot convert exactly.
    auto big = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64((int64_t(1) << 53) + 1));
    double real = 0;
    EXPECT_FALSE(DKNumberGetDouble(big.get(), &real));
}

// Numbers compare by value whether they were made as integer or real, so their hashes must agree
// too, or equal keys could miss each other in a dictionary.
TEST(BaseNumbers, EqualAcrossKindsWithEqualHashes) {
    auto one = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(1));
    auto oneReal = DKRef<DKNumberRef>::adopt(DKNumberCreateWithDouble(1.0));
    auto half = DKRef<DKNumberRef>::adopt(DKNumberCreateWithDouble(0.5));
    EXPECT_TRUE(DKEqual(one.get(), oneReal.get()));
    EXPECT_EQ(DKHash(one.get()), DKHash(oneReal.get()));
    EXPECT_FALSE(DKEqual(one.get(), half.get()));
    // A boolean is a type of its own, so true does not equal the number 1.
    EXPECT_FALSE(DKEqual(one.get(), kDKBooleanTrue));
}

TEST(BaseBooleans, AreImmortalSingletons) {
    EXPECT_TRUE(DKBooleanGetValue(kDKBooleanTrue));
    EXPECT_FALSE(DKBooleanGetValue(kDKBooleanFalse));
    EXPECT_EQ(DKGetTypeID(kDKBooleanTrue), DKBooleanGetTypeID());
    EXPECT_STREQ(DKRuntimeGetClassName(DKBooleanGetTypeID()), "DKBoolean");
    DKIndex count = DKGetRetainCount(kDKBooleanTrue);
    // These releases match no retain; the shared object must survive them with its count
    // unchanged.
    for (int i = 0; i < 3; ++i) DKRelease(kDKBooleanTrue);
    EXPECT_EQ(DKGetRetainCount(kDKBooleanTrue), count);
    EXPECT_FALSE(DKEqual(kDKBooleanTrue, kDKBooleanFalse));
}

// Uses bare references instead of DKRef so that each retain count can be read as the test's own
// reference plus those held by the dictionary.
TEST(BaseDictionaries, RetainWhatTheyHoldAndReleaseWhatTheyDrop) {
    DKTypeRef key = makeCounted(100);
    DKTypeRef first = makeCounted(1);
    DKTypeRef second = makeCounted(2);
    DKMutableDictionaryRef dictionary = DKDictionaryCreateMutable();

    DKDictionarySetValue(dictionary, key, first);
    EXPECT_EQ(DKGetRetainCount(key), 2);
    EXPECT_EQ(DKGetRetainCount(first), 2);
    DKDictionarySetValue(dictionary, key, first); // the same value again keeps one reference
    EXPECT_EQ(DKGetRetainCount(first), 2);

    // An equal key (not the same object) finds and replaces the entry.
    DKTypeRef equalKey = makeCounted(100);
    // Replaces only the value: first drops back to 1 and second rises to 2. The dictionary keeps
    // the original key object, so equalKey stays at 1.
    DKDictionarySetValue(dictionary, equalKey, second);
    EXPECT_EQ(DKGetRetainCount(first), 1);
    EXPECT_EQ(DKGetRetainCount(second), 2);
    EXPECT_EQ(DKGetRetainCount(equalKey), 1);
    EXPECT_EQ(DKDictionaryGetCount(dictionary), 1);
    EXPECT_EQ(DKDictionaryGetValue(dictionary, equalKey), second);

    // Removal drops the references to both the stored key and its value.
    DKDictionaryRemoveValue(dictionary, key);
    EXPECT_EQ(DKGetRetainCount(second), 1);
    EXPECT_EQ(DKGetRetainCount(key), 1);
    EXPECT_EQ(DKDictionaryGetValue(dictionary, key), nullptr);

    // Stored again so that the dictionary holds references at the moment it is destroyed.
    DKDictionarySetValue(dictionary, key, first);
    int before = gFinalized;
    DKRelease(dictionary);
    EXPECT_EQ(gFinalized, before); // the caller's references keep them alive
    EXPECT_EQ(DKGetRetainCount(key), 1);
    EXPECT_EQ(DKGetRetainCount(first), 1);
    for (DKTypeRef o : {key, equalKey, first, second}) DKRelease(o);
    // One for each of the four counted objects, whose last references were the test's own.
    EXPECT_EQ(gFinalized, before + 4);
}

TEST(BaseDictionaries, StringKeysMatchByTextAndKeepTheirOrder) {
    auto dictionary = DKRef<DKMutableDictionaryRef>::adopt(DKDictionaryCreateMutable());
    const char* names[] = {"variables", "strict", "baseProfile", "securityLevel"};
    for (int i = 0; i < 4; ++i) {
        // Both references end with each pass of the loop, so the entries live on only through the
        // dictionary's own references.
        auto key = DKRef<DKStringRef>::adopt(DKStringCreateWithCString(names[i]));
        auto value = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(i));
        DKDictionarySetValue(dictionary.get(), key.get(), value.get());
    }
    // The constant is a different object from the stored key, so the entry is found by its text.
    DKDictionaryRemoveValue(dictionary.get(), DKStringMakeConstant("strict"));
    EXPECT_EQ(DKDictionaryGetValueForCStringKey(dictionary.get(), "strict"), nullptr);
    // Starts at a number that was not stored, so a failed read could not look like the expected 3.
    int64_t value = -1;
    DKNumberGetInt64(DKNumberRef(DKDictionaryGetValueForCStringKey(dictionary.get(), "securityLevel")), &value);
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(DKDictionaryContainsKey(dictionary.get(), DKStringMakeConstant("baseProfile")));

    std::vector<std::string> order;
    // The callback cannot capture, so the vector reaches it through the context pointer.
    DKDictionaryApplyFunction(
        dictionary.get(),
        [](DKTypeRef key, DKTypeRef, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(DKStringGetCStringPtr(DKStringRef(key)));
        },
        &order);
    // Insertion order holds, and removing "strict" closes the gap without moving the others.
    EXPECT_EQ(order, (std::vector<std::string>{"variables", "baseProfile", "securityLevel"}));

    // An immutable dictionary made from arrays equals the mutable one with the same entries.
    DKTypeRef keys[] = {DKStringMakeConstant("securityLevel"), DKStringMakeConstant("variables"),
                        DKStringMakeConstant("baseProfile")};
    // A real 0.0 stands in for the integer 0 stored above, and the keys are listed in another
    // order. The dictionaries must still be equal, so neither the kind of number nor the order of
    // entries counts.
    auto n0 = DKRef<DKNumberRef>::adopt(DKNumberCreateWithDouble(0.0));
    auto n2 = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(2));
    auto n3 = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(3));
    DKTypeRef values[] = {n3.get(), n0.get(), n2.get()};
    auto copy = DKRef<DKDictionaryRef>::adopt(DKDictionaryCreate(keys, values, 3));
    EXPECT_TRUE(DKEqual(copy.get(), dictionary.get()));
}

TEST(BaseArrays, RetainTheirElements) {
    DKTypeRef element = makeCounted(5);
    DKMutableArrayRef array = DKArrayCreateMutable();
    DKArrayAppendValue(array, element);
    DKArrayAppendValue(array, element);
    // One reference from the test and one for each of the two places the element occupies.
    EXPECT_EQ(DKGetRetainCount(element), 3);
    EXPECT_EQ(DKArrayGetCount(array), 2);
    EXPECT_EQ(DKArrayGetValueAtIndex(array, 1), element);
    // The valid indexes are 0 and 1; one past the end and a negative index both give null.
    EXPECT_EQ(DKArrayGetValueAtIndex(array, 2), nullptr);
    EXPECT_EQ(DKArrayGetValueAtIndex(array, -1), nullptr);
    DKRelease(array);
    EXPECT_EQ(DKGetRetainCount(element), 1);
    DKRelease(element);
}

TEST(BaseURLs, ResolveAgainstABase) {
    struct Case {
        const char* base;
        std::string text;
        std::string absolute;
    };
    // A reference of many segments, each taken back.
    std::string manySegments;
    // The 20,000 "../" segments cancel the 20,000 "s/" ones exactly, which leads back to the
    // base's folder.
    for (int i = 0; i < 20000; ++i) manySegments += "s/";
    for (int i = 0; i < 20000; ++i) manySegments += "../";
    // The base's last segment is dropped before joining: "../x/./y.png" against /a/b/c.svg starts
    // at /a/b/, steps up to /a/ and ends as /a/x/y.png. Steps above the root stay at the root, and
    // a reference with its own scheme ignores the base.
    const Case cases[] = {
        {nullptr, "file:///a/b/c.svg", "file:///a/b/c.svg"},
        {"file:///a/b/c.svg", "d.png", "file:///a/b/d.png"},
        {"file:///a/b/", "d%20e.png", "file:///a/b/d%20e.png"},
        {"file:///a/b/c.svg", "../x/./y.png", "file:///a/x/y.png"},
        {"file:///a/b/c.svg", "../../../../z", "file:///z"},
        {"file:///a/b/c.svg", "/top.png", "file:///top.png"},
        {"http://host/p/q?x=1", "r#frag", "http://host/p/r#frag"},
        {"http://host", "r", "http://host/r"},
        {"http://host/p/q?x=1", "?y=2", "http://host/p/q?y=2"},
        {"file:///a/b/c.svg", "data:image/png;base64,iVBO+/=", "data:image/png;base64,iVBO+/="},
        {"file:///a/b/c.svg", "x/./../y/../../z/.", "file:///a/z/"},
        {"file:///a/b/c.svg", manySegments + "d.png", "file:///a/b/d.png"},
    };
    for (const auto& c : cases) {
        // Shortened because the case with many segments is about 100,000 characters long.
        SCOPED_TRACE(c.text.substr(0, 40));
        auto base = DKRef<DKURLRef>::adopt(c.base ? DKURLCreateWithCString(c.base, nullptr) : nullptr);
        auto url = DKRef<DKURLRef>::adopt(DKURLCreateWithCString(c.text.c_str(), base.get()));
        ASSERT_TRUE(url);
        // Creation keeps the text as given; resolving happens only when the absolute URL is asked
        // for.
        EXPECT_EQ(text(DKURLGetString(url.get())), c.text);
        EXPECT_EQ(DKURLGetBaseURL(url.get()), base.get());
        auto absolute = DKRef<DKURLRef>::adopt(DKURLCopyAbsoluteURL(url.get()));
        EXPECT_EQ(text(DKURLGetString(absolute.get())), c.absolute);
    }
}

TEST(BaseURLs, RefuseTextThatIsNoURL) {
    // In turn: empty text, a raw space, a raw non-ASCII character, a percent sign without digits,
    // one with digits that are not hexadecimal, and a raw quote.
    for (const char* bad : {"", "a b.png", "caf\xC3\xA9.png", "100%", "%zz", "a\"b"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DKURLCreateWithCString(bad, nullptr), nullptr);
    }
}

TEST(BaseURLs, FilePathsRoundTripAndParentsAreDirectories) {
    // The flag says whether the path names a directory. The space and the # must be escaped, since
    // a raw # would start a fragment and cut the path short.
    auto url = DKRef<DKURLRef>::adopt(DKURLCreateWithFileSystemPath("/tmp/my icons/a#1.svg", false));
    EXPECT_EQ(text(DKURLGetString(url.get())), "file:///tmp/my%20icons/a%231.svg");
    EXPECT_TRUE(DKURLIsFileURL(url.get()));
    EXPECT_FALSE(DKURLHasDirectoryPath(url.get()));
    EXPECT_EQ(adoptText(DKURLCopyFileSystemPath(url.get())), "/tmp/my icons/a#1.svg");
    EXPECT_EQ(adoptText(DKURLCopyScheme(url.get())), "file");

    auto parent = DKRef<DKURLRef>::adopt(DKURLCreateCopyDeletingLastPathComponent(url.get()));
    EXPECT_EQ(text(DKURLGetString(parent.get())), "file:///tmp/my%20icons/");
    EXPECT_TRUE(DKURLHasDirectoryPath(parent.get()));
    // The directory's URL ends in a slash, but the file system path comes back without it.
    EXPECT_EQ(adoptText(DKURLCopyFileSystemPath(parent.get())), "/tmp/my icons");
    auto grand = DKRef<DKURLRef>::adopt(DKURLCreateCopyDeletingLastPathComponent(parent.get()));
    EXPECT_EQ(text(DKURLGetString(grand.get())), "file:///tmp/");
    // The root has no parent, so deleting its last component gives the root again.
    auto root = DKRef<DKURLRef>::adopt(DKURLCreateWithFileSystemPath("/", true));
    auto rootParent = DKRef<DKURLRef>::adopt(DKURLCreateCopyDeletingLastPathComponent(root.get()));
    EXPECT_EQ(text(DKURLGetString(rootParent.get())), "file:///");

    // The scheme comes back in lower case however it was written.
    auto web = DKRef<DKURLRef>::adopt(DKURLCreateWithCString("HTTP://host/a.svg", nullptr));
    EXPECT_EQ(adoptText(DKURLCopyScheme(web.get())), "http");
    // Only a file URL has a file system path; others give null.
    EXPECT_EQ(DKURLCopyFileSystemPath(web.get()), nullptr);
    auto relative = DKRef<DKURLRef>::adopt(DKURLCreateWithCString("a.svg", nullptr));
    EXPECT_EQ(DKURLCopyScheme(relative.get()), nullptr);

    // Built from text instead of a path, yet equal because both hold the same escaped string.
    auto same = DKRef<DKURLRef>::adopt(DKURLCreateWithCString("file:///tmp/my%20icons/a%231.svg", nullptr));
    EXPECT_TRUE(DKEqual(url.get(), same.get()));
}

TEST(BaseURLs, LoadFileAndDataURLs) {
    // The spaces in the name make the file URL need escaping on creation and unescaping on load.
    std::string path = testing::TempDir() + "dk url loading.bin";
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The literal is split because "\x01ab" would be read as one long hex escape. The count of
        // 4 is given outright, as the first byte is zero.
        std::fwrite("\x00\x01"
                    "ab",
                    1, 4, file);
        // Closing flushes the buffered bytes, so the file is complete before it is loaded below.
        std::fclose(file);
    }
    struct Case {
        std::string url;
        // nullopt means loading must fail, which differs from an empty string, where loading
        // succeeds with no bytes.
        std::optional<std::string> bytes;
    };
    // Base64 may lack its padding ("aGk" still gives "hi"), but a single character carries only 6
    // bits and cannot make a byte. A fragment is not part of the data, and a data URL without a
    // comma has none to load.
    const Case cases[] = {
        {"data:text/plain;base64,aGk=", "hi"},
        {"data:;base64,aGk", "hi"},
        {"data:image/svg+xml,%3Csvg%2F%3E", "<svg/>"},
        {"data:,a#fragment", "a"},
        {"DATA:,", ""},
        {"data:;base64,a", std::nullopt},
        {"data:;base64,a*==", std::nullopt},
        {"data:text/plain", std::nullopt},
        {"http://host/a.png", std::nullopt},
        {"file:///nonexistent/dk-url-loading", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = DKRef<DKURLRef>::adopt(DKURLCreateWithCString(c.url.c_str(), nullptr));
        // Every case is a well-formed URL, so a null result can only come from the loading step.
        ASSERT_TRUE(url);
        auto data = DKRef<DKDataRef>::adopt(DKDataCreateWithContentsOfURL(url.get()));
        ASSERT_EQ(bool(data), c.bytes.has_value());
        if (data) {
            std::string bytes(reinterpret_cast<const char*>(DKDataGetBytePtr(data.get())),
                              size_t(DKDataGetLength(data.get())));
            EXPECT_EQ(bytes, *c.bytes);
        }
    }
    auto file = DKRef<DKURLRef>::adopt(DKURLCreateWithFileSystemPath(path.c_str(), false));
    auto data = DKRef<DKDataRef>::adopt(DKDataCreateWithContentsOfURL(file.get()));
    ASSERT_EQ(DKDataGetLength(data.get()), 4);
    EXPECT_EQ(std::memcmp(DKDataGetBytePtr(data.get()),
                          "\x00\x01"
                          "ab",
                          4),
              0);
    // A folder exists but has no contents to read as a file, so loading it gives null.
    auto folder = DKRef<DKURLRef>::adopt(DKURLCreateCopyDeletingLastPathComponent(file.get()));
    EXPECT_EQ(DKDataCreateWithContentsOfURL(folder.get()), nullptr);
    std::remove(path.c_str());
}
