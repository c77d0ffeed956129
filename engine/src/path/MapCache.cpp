#include "path/MapCache.h"

#include "path/Mapper.h"
#include "path/Storage.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace QX::Path {

struct MapCache::State {
    std::mutex lock;
    std::unordered_map<uint32_t, std::vector<std::pair<uint64_t, refcounted_ptr<Object>>>> entries;
};

MapCache& MapCache::shared() {
    static MapCache* cache = new MapCache;
    return *cache;
}

MapCache::State& MapCache::state() {
    static State* s = new State;
    return *s;
}

std::optional<bool> MapCache::route(const Storage& storage, void* context, QXPathElementCallback callback,
                                    uint64_t depth) {
    if (callback != Mapper::apply_callback || static_cast<Mapper*>(context)->no_map_cache()) return std::nullopt;
    return shared().apply(storage, context, callback, depth);
}

bool MapCache::apply(const Storage& storage, void* context, QXPathElementCallback callback, uint64_t depth) {
    State& s = state();
    refcounted_ptr<Object> object;
    {
        std::lock_guard guard(s.lock);
        if (auto it = s.entries.find(storage.identifier()); it != s.entries.end()) {
            for (auto& [d, o] : it->second) {
                if (d == depth) {
                    object = o;
                    break;
                }
            }
        }
    }
    if (!object) {
        object = refcounted_ptr<Object>::adopt(new Object);
        {
            Builder destination(object->storage());
            Mapper mapper(destination, nullptr, true);
            storage.apply_elements_at_depth(&mapper, Mapper::apply_callback, depth);
        }
        std::lock_guard guard(s.lock);
        s.entries[storage.identifier()].emplace_back(depth, object);
    }
    return object->storage().apply_elements(context, callback);
}

void MapCache::remove(const Storage& storage) {
    State& s = state();
    std::vector<std::pair<uint64_t, refcounted_ptr<Object>>> released;
    {
        std::lock_guard guard(s.lock);
        auto it = s.entries.find(storage.identifier());
        if (it == s.entries.end()) return;
        released = std::move(it->second);
        s.entries.erase(it);
    }
    // The objects are released outside the lock.
}

size_t MapCache::entry_count(const Storage& storage) {
    State& s = state();
    std::lock_guard guard(s.lock);
    auto it = s.entries.find(storage.identifier());
    return it == s.entries.end() ? 0 : it->second.size();
}

} // namespace QX::Path
