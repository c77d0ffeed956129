#pragma once

// The one look-up-or-compute step of every asset cache: a stored entry, present
// or absent, is returned at once; otherwise the result is computed and stored,
// absent or not, so a failed derivation is not tried again for the same key.

#include <map>
#include <utility>
#include <vector>

namespace facetry {

template <typename Key, typename Value, typename Compute>
Value cachedDerivation(std::map<Key, Value>& cache, const Key& key, Compute&& compute) {
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    Value value = compute();
    cache.emplace(key, value);
    return value;
}

// For keys that only compare equal (thumbnail and backtopped specifications):
// few entries per variant, so a linear search serves.
template <typename Key, typename Value, typename Compute>
Value cachedDerivation(std::vector<std::pair<Key, Value>>& cache, const Key& key, Compute&& compute) {
    for (const auto& [cachedKey, value] : cache) {
        if (cachedKey == key) return value;
    }
    Value value = compute();
    cache.emplace_back(key, value);
    return value;
}

} // namespace facetry
