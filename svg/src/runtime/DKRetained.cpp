#include "runtime/DKRetained.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "log/SVGUtilities.h"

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
    auto* slot = static_cast<DKRetained**>(DKRuntimeGetExtraBytes(instance));
    if (slot && *slot) delete *slot;
}

}  // namespace

namespace {

// Each thread remembers the few types it has met, found by the address of the
// class-name constant every constructor passes, so making an object takes no
// lock once the thread has made one of its class.
struct ThreadTypeCache {
    std::vector<std::pair<const char*, DKTypeID>> byAddress;
    std::vector<DKTypeID> ours;
};

ThreadTypeCache& threadTypes() {
    thread_local ThreadTypeCache cache;
    return cache;
}

constexpr size_t kCachedTypes = 64;

}  // namespace

DKTypeID DKRetained::getTypeID(const char* name) {
    ThreadTypeCache& cache = threadTypes();
    for (const auto& [address, type] : cache.byAddress)
        if (address == name) return type;
    DKTypeID type = kDKNotATypeID;
    {
        ClassRegistry& r = registry();
        std::lock_guard guard(r.lock);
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
    }
    if (cache.byAddress.size() < kCachedTypes) cache.byAddress.emplace_back(name, type);
    return type;
}

DKRetained::DKRetained(const char* className) : className_(className) {
    handle_ = DKRuntimeCreateInstance(getTypeID(className), sizeof(DKRetained*));
    *static_cast<DKRetained**>(DKRuntimeGetExtraBytes(handle_)) = this;
}

DKRetained::DKRetained(const DKRetained& other) : DKRetained(other.className_) {}

DKRetained::~DKRetained() = default;

DKRetained* DKRetained::objectForHandle(DKTypeRef handle) {
    if (!handle) {
        SVGUtilities::error("NULL ref passed to getObject");
        return nullptr;
    }
    const DKTypeID type = DKGetTypeID(handle);
    ThreadTypeCache& cache = threadTypes();
    if (std::find(cache.ours.begin(), cache.ours.end(), type) == cache.ours.end()) {
        ClassRegistry& r = registry();
        {
            std::lock_guard guard(r.lock);
            if (!r.ours.count(type)) return nullptr;
        }
        if (cache.ours.size() < kCachedTypes) cache.ours.push_back(type);
    }
    auto* slot = static_cast<DKRetained**>(DKRuntimeGetExtraBytes(handle));
    return slot ? *slot : nullptr;
}

}  // namespace scalvex
