#include "runtime/DKRetained.h"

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
    // Constructors pass the same few name constants again and again; finding
    // them by address avoids comparing the names.
    std::vector<std::pair<const char*, DKTypeID>> byAddress;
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

DKTypeID DKRetained::getTypeID(const char* name) {
    ClassRegistry& r = registry();
    std::lock_guard guard(r.lock);
    for (const auto& [address, type] : r.byAddress)
        if (address == name) return type;
    auto found = r.types.find(name);
    if (found != r.types.end()) {
        if (r.byAddress.size() < 32) r.byAddress.emplace_back(name, found->second);
        return found->second;
    }
    DKRuntimeClass record{};
    record.version = 0;
    record.className = name;
    record.finalize = DKRetainedFinalize;
    DKTypeID type = DKRuntimeRegisterClass(&record);
    r.types.emplace(name, type);
    r.ours.insert(type);
    if (r.byAddress.size() < 32) r.byAddress.emplace_back(name, type);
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
    ClassRegistry& r = registry();
    {
        std::lock_guard guard(r.lock);
        if (!r.ours.count(DKGetTypeID(handle))) return nullptr;
    }
    auto* slot = static_cast<DKRetained**>(DKRuntimeGetExtraBytes(handle));
    return slot ? *slot : nullptr;
}

}  // namespace scalvex
