#include "rendering/SharedDocuments.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace facetry {

namespace {

struct Entry {
    std::uint64_t hash;
    // Every copy of the bytes this document was handed over with: assets of equal
    // contents are separate copies, and each is found by its address once it has
    // been hashed. Held here, so no address is reused while it is known.
    std::vector<std::shared_ptr<const AssetFile::Data>> bytes;
    AssetFile::VariantResolvedContext reading;
    // Held here too, and let go once nothing else holds it: a document lives as
    // long as its compositions and renderings (until the registry next sweeps).
    DKRef<SCXDocumentRef> document;

    bool inUse() const { return DKGetRetainCount(document.get()) > 1; }
};

std::uint64_t bytesHash(const AssetFile::Data& bytes) {
    std::uint64_t hash = 1469598103934665603ull ^ bytes.size();
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
    // The entries by the address of their bytes: a composition read again hands over
    // the very bytes it did before, for each of its layers.
    std::unordered_multimap<const AssetFile::Data*, std::size_t> byBytes;
    // How many entries stayed at the last sweep: the next comes when they have doubled,
    // so a reading of many layers sweeps a few times instead of once per layer.
    std::size_t swept = 0;

    void sweepIfGrown() {
        if (entries.size() < std::max<std::size_t>(64, 2 * swept)) return;
        std::erase_if(entries, [](const Entry& entry) { return !entry.inUse(); });
        byBytes.clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            for (const auto& copy : entries[i].bytes) byBytes.emplace(copy.get(), i);
        }
        swept = entries.size();
    }
};

Registry& registry() {
    static Registry* const shared = new Registry(); // never destroyed: renderings may run until exit
    return *shared;
}

} // namespace

DKRef<SCXDocumentRef> sharedDocument(DKRef<SCXDocumentRef> document,
                                     const std::shared_ptr<const AssetFile::Data>& bytes,
                                     const AssetFile::VariantResolvedContext& reading) {
    if (!document || !bytes) return document;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.sweepIfGrown();
    // Re-rendering the same composition hands over the very same bytes: no need to hash them again.
    const auto [first, last] = r.byBytes.equal_range(bytes.get());
    for (auto it = first; it != last; ++it) {
        const Entry& entry = r.entries[it->second];
        if (entry.reading == reading) return entry.document;
    }
    const std::uint64_t hash = bytesHash(*bytes);
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        Entry& entry = r.entries[i];
        if (entry.hash != hash || !(entry.reading == reading)) continue;
        if (*entry.bytes.front() != *bytes) continue;
        // Another copy of the same bytes: the next time it is found by its address.
        entry.bytes.push_back(bytes);
        r.byBytes.emplace(bytes.get(), i);
        return entry.document;
    }
    r.byBytes.emplace(bytes.get(), r.entries.size());
    r.entries.push_back({hash, {bytes}, reading, document});
    return document;
}

} // namespace facetry
