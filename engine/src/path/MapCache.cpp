/*
 * Serves a mapper's walk of a storage from a stored evaluation, so that costly blocks need not run
 * again. route turns away walks the cache does not handle; apply finds or builds a copy and
 * replays it through the caller's own callback and context. One lock guards the table for lookups
 * and inserts, but it is not held while a copy is built or replayed.
 */
#include "path/MapCache.h"

#include "path/Mapper.h"
#include "path/Storage.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace QX::Path {

namespace {

struct Entry {
    uint64_t depth;
    int scale_band;       // the power of two the copy was made for
    bool scale_dependent; // whether it holds only within that band
    refcounted_ptr<Object> object;
};

// Scales are banded by powers of two, from 2^-64 to 2^64: beyond, a curve is one line or
// already at its most.
constexpr int max_scale_band = 64;

// Rounds up to a power of two: 3 gives band 2, so the copy is made for scale 4. A zero, negative,
// NaN or infinite scale gives band 0, which is scale 1.
int scale_band(double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return 0;
    return std::clamp(static_cast<int>(std::ceil(std::log2(scale))), -max_scale_band, max_scale_band);
}

} // namespace

struct MapCache::State {
    std::mutex lock;
    std::unordered_map<uint32_t, std::vector<Entry>> entries;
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
    if (callback != Mapper::apply_callback) return std::nullopt;
    const auto* mapper = static_cast<Mapper*>(context);
    if (mapper->no_map_cache()) return std::nullopt;
    return shared().apply(storage, context, callback, depth, mapper->input_scale());
}

bool MapCache::apply(const Storage& storage, void* context, QXPathElementCallback callback, uint64_t depth,
                     double drawing_scale) {
    State& s = state();
    const int band = scale_band(drawing_scale);
    refcounted_ptr<Object> object;
    {
        std::lock_guard guard(s.lock);
        if (auto it = s.entries.find(storage.identifier()); it != s.entries.end()) {
            for (const Entry& entry : it->second) {
                if (entry.depth == depth && (!entry.scale_dependent || entry.scale_band == band)) {
                    // Holding a reference keeps the object alive through the replay below even if
                    // remove drops the entry meanwhile.
                    object = entry.object;
                    break;
                }
            }
        }
    }
    if (!object) {
        object = refcounted_ptr<Object>::adopt(new Object);
        bool scale_dependent;
        {
            Builder destination(object->storage());
            // The last argument makes route decline this mapper, so the build does not come back
            // to the cache. The mapper is declared after the Builder because its destructor may
            // still pop open blocks into it.
            Mapper mapper(destination, std::ldexp(1.0, band), true);
            storage.apply_elements_at_depth(&mapper, Mapper::apply_callback, depth);
            scale_dependent = mapper.flattened_for_scale();
        }
        std::lock_guard guard(s.lock);
        // Threads that miss at the same time each insert a copy; the lookup above takes the first
        // match.
        s.entries[storage.identifier()].push_back({depth, band, scale_dependent, object});
    }
    return object->storage().apply_elements(context, callback);
}

void MapCache::remove(const Storage& storage) {
    State& s = state();
    std::vector<Entry> released;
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
