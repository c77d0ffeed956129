#include "runtime/RuntimeInternal.h"

#include "DKFoundation/DKInstanceMemory.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>

using namespace dk::runtime;

namespace {

constexpr size_t kMaxClasses = 4096;

// Records are never removed or moved, so readers (every release) look them up
// without a lock; only registration takes one.
constinit std::atomic<const DKRuntimeClass*> gClasses[kMaxClasses] = {
    nullptr, &kStringClass, &kDataClass, &kNumberClass, &kBooleanClass, &kDictionaryClass, &kArrayClass, &kURLClass,
};
constinit std::atomic<DKTypeID> gNextTypeID{kFirstRegisteredTypeID};
std::mutex& registrationMutex() {
    static std::mutex* mutex = new std::mutex; // never destroyed: registrations may outlive static teardown
    return *mutex;
}

const DKRuntimeClass* classOf(DKTypeID typeID) {
    if (typeID == kDKNotATypeID || typeID >= kMaxClasses) return nullptr;
    return gClasses[typeID].load(std::memory_order_acquire);
}

// Instances freed on a thread are kept for the next ones made there, by size.
// A document's nodes and attributes are made by the dozen and freed all at
// once; the allocator's own per-thread cache holds only a few blocks of each
// size, so most of them would otherwise go back through its slow path and be
// fetched from it again for the next document. Bounded per thread; what a
// thread keeps goes back to the allocator when it ends. Left out under the
// address sanitizer, which must see every block freed.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DK_RUNTIME_NO_INSTANCE_CACHE 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DK_RUNTIME_NO_INSTANCE_CACHE 1
#endif

class InstanceCache {
public:
    // A block that can hold size bytes, or null.
    void* take(size_t size) {
        const size_t index = classForRequest(size);
        if (index >= kClasses || !kept_[index]) return nullptr;
        Kept* block = kept_[index];
        kept_[index] = block->next;
        bytes_ -= index * kGranule;
        return block;
    }
    // False when the block is not kept (too large, or the cache is full).
    bool keep(void* memory) {
        const size_t index = classForBlock(malloc_usable_size(memory));
        if (index >= kClasses || bytes_ + index * kGranule > kMaxBytes) return false;
        auto* block = static_cast<Kept*>(memory);
        block->next = kept_[index];
        kept_[index] = block;
        bytes_ += index * kGranule;
        return true;
    }
    ~InstanceCache() {
        for (Kept*& list : kept_) {
            while (list) {
                Kept* next = list->next;
                std::free(list);
                list = next;
            }
        }
        closed = true;
    }

    // Set once the thread's cache is gone (while the thread ends): blocks
    // freed after that go straight back to the allocator.
    static thread_local bool closed;

private:
    struct Kept {
        Kept* next;
    };
    static constexpr size_t kGranule = 16;
    static constexpr size_t kClasses = 1024 / kGranule + 1;
    static constexpr size_t kMaxBytes = 256 * 1024;
    // A block whose usable size plus the allocator's word is at least
    // index granules serves any request up to that less the word, whatever
    // the allocator's own rounding.
    static size_t classForBlock(size_t usable) { return (usable + sizeof(size_t)) / kGranule; }
    static size_t classForRequest(size_t size) { return (size + sizeof(size_t) + kGranule - 1) / kGranule; }

    Kept* kept_[kClasses] = {};
    size_t bytes_ = 0;
};

thread_local bool InstanceCache::closed = false;

InstanceCache* instanceCache() {
#ifdef DK_RUNTIME_NO_INSTANCE_CACHE
    return nullptr;
#else
    if (InstanceCache::closed) return nullptr;
    thread_local InstanceCache cache;
    return &cache;
#endif
}

// A cleared block: a kept one is cleared here; a fresh one comes from calloc, which hands
// out a large block as untouched zero pages, so an instance written only in part costs
// only the pages it writes.
void* allocateClearedInstance(size_t size) {
    if (InstanceCache* cache = instanceCache()) {
        if (void* memory = cache->take(size)) {
            std::memset(memory, 0, size);
            return memory;
        }
    }
    return std::calloc(1, size);
}

void freeInstance(void* memory) {
    if (InstanceCache* cache = instanceCache(); cache && cache->keep(memory)) return;
    std::free(memory);
}

// How an instance in caller memory gives it back: the record lies in the
// memory just before the instance's header, which stays aligned.
struct alignas(16) CallerMemory {
    DKInstanceMemoryRelease release;
    void* context;
};
static_assert(sizeof(CallerMemory) == 16 && DK_RUNTIME_INSTANCE_MEMORY_ALIGNMENT == 16);

CallerMemory* callerMemoryOf(InstanceHeader* h) { return reinterpret_cast<CallerMemory*>(h) - 1; }

} // namespace

namespace dk::runtime {

void requireType(DKTypeRef object, DKTypeID typeID, const char* function) {
    if (object && header(object)->typeID != typeID) {
        const char* expected = DKRuntimeGetClassName(typeID);
        const char* actual = DKRuntimeGetClassName(header(object)->typeID);
        DK_FATAL(std::string(function) + " was given a " + (actual ? actual : "foreign object") + " where a " +
                 (expected ? expected : "?") + " was expected");
    }
}

DKHashCode hashBytes(const void* bytes, size_t length) {
    // FNV-1a: cheap, and good enough for dictionary keys.
    uint64_t hash = 14695981039346656037ull;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return DKHashCode(hash);
}

} // namespace dk::runtime

extern "C" {

DKTypeID DKRuntimeRegisterClass(const DKRuntimeClass* cls) {
    if (!cls || !cls->className) return kDKNotATypeID;
    std::lock_guard lock(registrationMutex());
    DKTypeID typeID = gNextTypeID.load(std::memory_order_relaxed);
    if (typeID >= kMaxClasses) DK_FATAL("Too many run-time classes registered");
    // The copies live as long as the process: instances may outlive any library.
    auto* copy = new DKRuntimeClass(*cls);
    copy->className = strdup(cls->className);
    gClasses[typeID].store(copy, std::memory_order_release);
    gNextTypeID.store(typeID + 1, std::memory_order_relaxed);
    return typeID;
}

const char* DKRuntimeGetClassName(DKTypeID typeID) {
    const DKRuntimeClass* cls = classOf(typeID);
    return cls ? cls->className : nullptr;
}

DKTypeRef DKRuntimeCreateInstance(DKTypeID typeID, size_t extraBytes) {
    if (!classOf(typeID)) return nullptr;
    if (extraBytes > SIZE_MAX - sizeof(InstanceHeader)) return nullptr;
    void* memory = allocateClearedInstance(sizeof(InstanceHeader) + extraBytes);
    if (!memory) DK_FATAL("Out of memory creating a run-time instance");
    auto* instance = new (memory) InstanceHeader{{1}, static_cast<uint32_t>(typeID), 0};
    return instance;
}

size_t DKRuntimeInstanceSizeInMemory(size_t extraBytes) {
    constexpr size_t fixed = sizeof(CallerMemory) + sizeof(InstanceHeader);
    return extraBytes > SIZE_MAX - fixed ? 0 : fixed + extraBytes;
}

DKTypeRef DKRuntimeCreateUnclearedInstanceInMemory(DKTypeID typeID, size_t extraBytes, void* memory,
                                                   DKInstanceMemoryRelease releaseMemory, void* context) {
    const size_t size = DKRuntimeInstanceSizeInMemory(extraBytes);
    if (!classOf(typeID) || !memory || !releaseMemory || size == 0) return nullptr;
    if (reinterpret_cast<uintptr_t>(memory) % DK_RUNTIME_INSTANCE_MEMORY_ALIGNMENT != 0) return nullptr;
    auto* record = new (memory) CallerMemory{releaseMemory, context};
    return new (record + 1) InstanceHeader{{1}, static_cast<uint32_t>(typeID), 1};
}

DKTypeRef DKRuntimeCreateInstanceInMemory(DKTypeID typeID, size_t extraBytes, void* memory,
                                          DKInstanceMemoryRelease releaseMemory, void* context) {
    DKTypeRef instance = DKRuntimeCreateUnclearedInstanceInMemory(typeID, extraBytes, memory, releaseMemory, context);
    if (instance) std::memset(DKRuntimeGetExtraBytes(instance), 0, extraBytes);
    return instance;
}

void* DKRuntimeGetExtraBytes(DKTypeRef object) {
    if (!object) return nullptr;
    return static_cast<char*>(const_cast<void*>(object)) + sizeof(InstanceHeader);
}

DKTypeRef DKRetain(DKTypeRef object) {
    if (!object) return nullptr;
    auto& count = header(object)->retainCount;
    if (count.load(std::memory_order_relaxed) == kImmortalCount) return object;
    count.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void DKRelease(DKTypeRef object) {
    if (!object) return;
    InstanceHeader* h = header(object);
    const intptr_t count = h->retainCount.load(std::memory_order_acquire);
    if (count == kImmortalCount) return;
    if (count == 1) {
        // The caller's is the only reference, so no other thread can take one
        // now: the last release of most objects needs no locked update, whose
        // cost is most of tearing a read document down. The count still ends
        // at zero, so a second release is caught as below.
        h->retainCount.store(0, std::memory_order_relaxed);
    } else {
        const intptr_t previous = h->retainCount.fetch_sub(1, std::memory_order_acq_rel);
        if (previous > 1) return;
        if (previous < 1) DK_FATAL("Released an object that was already freed");
    }
    if (const DKRuntimeClass* cls = classOf(h->typeID); cls && cls->finalize) cls->finalize(object);
    const bool inCallerMemory = h->inCallerMemory != 0;
    h->~InstanceHeader();
    if (!inCallerMemory) {
        freeInstance(h);
        return;
    }
    const CallerMemory record = *callerMemoryOf(h);
    record.release(callerMemoryOf(h), record.context);
}

DKIndex DKGetRetainCount(DKTypeRef object) {
    if (!object) return 0;
    return header(object)->retainCount.load(std::memory_order_relaxed);
}

DKTypeID DKGetTypeID(DKTypeRef object) { return object ? header(object)->typeID : kDKNotATypeID; }

bool DKEqual(DKTypeRef a, DKTypeRef b) {
    if (a == b) return true;
    if (!a || !b) return false;
    DKTypeID typeID = header(a)->typeID;
    if (typeID != header(b)->typeID) return false;
    const DKRuntimeClass* cls = classOf(typeID);
    return cls && cls->equal && cls->equal(a, b);
}

DKHashCode DKHash(DKTypeRef object) {
    if (!object) return 0;
    const DKRuntimeClass* cls = classOf(header(object)->typeID);
    if (cls && cls->hash) return cls->hash(object);
    return DKHashCode(reinterpret_cast<uintptr_t>(object) >> 4);
}

DKStringRef DKCopyDescription(DKTypeRef object) {
    if (!object) return nullptr;
    const DKRuntimeClass* cls = classOf(header(object)->typeID);
    if (cls && cls->copyDescription) {
        if (DKStringRef description = cls->copyDescription(object)) return description;
    }
    char text[64];
    std::snprintf(text, sizeof text, " %p>", object);
    std::string description = std::string("<") + (cls ? cls->className : "?") + text;
    return DKStringCreateWithBytes(description.data(), DKIndex(description.size()));
}

} // extern "C"
