#pragma once

// Evaluated copies of storages whose push blocks are costly (cut, boolean, offset, glyph
// dilation, clip stroke), kept per storage identifier and block depth for the process. A
// copy whose curves were flattened for the scale it is drawn at (a boolean block's) is
// kept per power-of-two band of that scale and made for the band's largest scale, so it
// is fine enough for every walk in the band.

#include <Vantrel/QXPath.h>

#include <cstdint>
#include <optional>

namespace QX::Path {

class Storage;

class MapCache {
public:
    static MapCache& shared();
    // When callback is a mapper that may use the cache, applies the cached evaluation.
    static std::optional<bool> route(const Storage& storage, void* context, QXPathElementCallback callback,
                                     uint64_t depth = 0);
    bool apply(const Storage& storage, void* context, QXPathElementCallback callback, uint64_t depth,
               double drawing_scale = 1);
    void remove(const Storage& storage);
    size_t entry_count(const Storage& storage);

private:
    MapCache() = default;
    struct State;
    State& state();
};

} // namespace QX::Path
