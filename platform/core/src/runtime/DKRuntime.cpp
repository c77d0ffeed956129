#include "runtime/RuntimeInternal.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    void* memory = std::calloc(1, sizeof(InstanceHeader) + extraBytes);
    if (!memory) DK_FATAL("Out of memory creating a run-time instance");
    auto* instance = new (memory) InstanceHeader{{1}, typeID};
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
    if (h->retainCount.load(std::memory_order_relaxed) == kImmortalCount) return;
    intptr_t previous = h->retainCount.fetch_sub(1, std::memory_order_acq_rel);
    if (previous > 1) return;
    if (previous < 1) DK_FATAL("Released an object that was already freed");
    if (const DKRuntimeClass* cls = classOf(h->typeID); cls && cls->finalize) cls->finalize(object);
    h->~InstanceHeader();
    std::free(h);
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
