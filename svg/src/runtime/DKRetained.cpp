#include "runtime/DKRetained.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "log/SVGUtilities.h"
#include "runtime/SVGObjectArena.h"

namespace scalvex {
namespace {

struct ClassRegistry {
    std::mutex lock;
    std::map<std::string, DKTypeID> types;
    // Lets a handle of any other runtime class be told apart before its extra
    // bytes are read as an object pointer.
    std::set<DKTypeID> ours;
};

ClassRegistry& registry() {
    static ClassRegistry* instance = new ClassRegistry();
    return *instance;
}

void DKRetainedFinalize(DKTypeRef instance) {
    // An object's going often takes the objects it holds with it, a whole
    // tree of a document's nodes at the last: their memory goes back to
    // their arena in one step when the first of them is gone.
    SVGObjectArena::ReleaseBatch gatherHandBacks;
    auto* slot = static_cast<DKRetained**>(DKRuntimeGetExtraBytes(instance));
    if (slot && *slot) delete *slot;
}

} // namespace

namespace {

// The types met so far, found without the lock by the address of the class-name
// constant every constructor passes. Entries are published once and never
// change, so readers need only see the name after its type.
struct KnownType {
    std::atomic<const char*> name{nullptr};
    DKTypeID type = kDKNotATypeID;
};
constexpr size_t kCachedTypes = 64;
KnownType knownTypes[kCachedTypes];
std::atomic<DKTypeID> ourTypes[kCachedTypes];

DKTypeID cachedType(const char* name) {
    for (KnownType& entry : knownTypes) {
        const char* known = entry.name.load(std::memory_order_acquire);
        if (!known) break;
        if (known == name) return entry.type;
    }
    return kDKNotATypeID;
}

// Called under the registry's lock, so one writer fills the tables.
void rememberType(const char* name, DKTypeID type) {
    for (KnownType& entry : knownTypes) {
        if (entry.name.load(std::memory_order_relaxed)) continue;
        entry.type = type;
        entry.name.store(name, std::memory_order_release);
        break;
    }
}

void rememberOurs(DKTypeID type) {
    for (std::atomic<DKTypeID>& entry : ourTypes) {
        DKTypeID expected = kDKNotATypeID;
        if (entry.load(std::memory_order_relaxed) == type) return;
        if (entry.compare_exchange_strong(expected, type, std::memory_order_release)) return;
        if (expected == type) return;
    }
}

bool isCachedOurs(DKTypeID type) {
    for (const std::atomic<DKTypeID>& entry : ourTypes) {
        DKTypeID known = entry.load(std::memory_order_acquire);
        if (known == kDKNotATypeID) return false;
        if (known == type) return true;
    }
    return false;
}

// An object stored in its handle sits after two words: the back pointer every
// handle has, then the handle itself, by which the constructor finds it.
constexpr size_t kObjectOffset = alignof(std::max_align_t) >= 2 * sizeof(void*) ? alignof(std::max_align_t)
                                                                                : 2 * sizeof(void*);

DKRetained** backPointerSlot(void* object) {
    return reinterpret_cast<DKRetained**>(static_cast<char*>(object) - kObjectOffset);
}

DKTypeRef* handleSlot(void* object) {
    return reinterpret_cast<DKTypeRef*>(static_cast<char*>(object) - kObjectOffset + sizeof(void*));
}

} // namespace

DKTypeID DKRetained::getTypeID(const char* name) {
    if (DKTypeID type = cachedType(name)) return type;
    ClassRegistry& r = registry();
    std::lock_guard guard(r.lock);
    DKTypeID type = kDKNotATypeID;
    auto found = r.types.find(name);
    if (found != r.types.end()) {
        type = found->second;
    } else {
        DKRuntimeClass record{};
        record.version = 0;
        record.className = name;
        record.finalize = DKRetainedFinalize;
        type = DKRuntimeRegisterClass(&record);
        r.types.emplace(name, type);
        r.ours.insert(type);
    }
    rememberType(name, type);
    return type;
}

DKRetained::DKRetained(const char* className) : DKRetained(getTypeID(className)) {}

DKRetained::DKRetained(DKTypeID type) : handle_(DKRuntimeCreateInstance(type, sizeof(DKRetained*))) {
    *static_cast<DKRetained**>(DKRuntimeGetExtraBytes(handle_)) = this;
}

void* DKRetained::allocateWithHandle(size_t size, DKTypeID type) {
    DKTypeRef handle = DKRuntimeCreateInstance(type, kObjectOffset + size);
    if (!handle) throw std::bad_alloc();
    void* object = static_cast<char*>(DKRuntimeGetExtraBytes(handle)) + kObjectOffset;
    *handleSlot(object) = handle;
    return object;
}

void* DKRetained::allocateWithHandleInDocument(size_t size, DKTypeID type) {
    SVGObjectArena* arena = SVGObjectArena::current();
    if (!arena) return allocateWithHandle(size, type);
    DKTypeRef handle = arena->createInstance(type, kObjectOffset + size);
    if (!handle) throw std::bad_alloc();
    void* object = static_cast<char*>(DKRuntimeGetExtraBytes(handle)) + kObjectOffset;
    // The arena leaves the bytes as it found them: the back pointer is set
    // only once the constructor has run (see freeWithHandle).
    *backPointerSlot(object) = nullptr;
    *handleSlot(object) = handle;
    return object;
}

void DKRetained::freeWithHandle(void* memory) noexcept {
    // A constructed object's storage goes with its handle, which is being
    // finalized now. Storage whose constructor never ran (an argument threw)
    // has no back pointer yet: releasing its handle only frees it.
    if (!*backPointerSlot(memory)) DKRelease(*handleSlot(memory));
}

// The handle was made with the class's type when its storage was taken.
DKRetained::DKRetained(const char*, InHandle) : handle_(*handleSlot(this)) { *backPointerSlot(this) = this; }

DKRetained::DKRetained(const DKRetained&, InHandle) : DKRetained(nullptr, InHandle{}) {}

DKRetained::DKRetained(const DKRetained& other) : DKRetained(DKGetTypeID(other.handle_)) {}

DKRetained::~DKRetained() = default;

DKRetained* DKRetained::objectForHandle(DKTypeRef handle) {
    if (!handle) {
        SVGUtilities::error("NULL ref passed to getObject");
        return nullptr;
    }
    const DKTypeID type = DKGetTypeID(handle);
    if (!isCachedOurs(type)) {
        ClassRegistry& r = registry();
        {
            std::lock_guard guard(r.lock);
            if (!r.ours.count(type)) return nullptr;
        }
        rememberOurs(type);
    }
    auto* slot = static_cast<DKRetained**>(DKRuntimeGetExtraBytes(handle));
    return slot ? *slot : nullptr;
}

} // namespace scalvex
