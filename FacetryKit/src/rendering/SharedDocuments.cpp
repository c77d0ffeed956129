#include "rendering/SharedDocuments.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace facetry {

namespace {

struct Entry {
    std::uint64_t hash;
    std::shared_ptr<const AssetFile::Data> bytes;
    AssetFile::VariantResolvedContext reading;
    // Held here too, and let go once nothing else holds it: a document lives as
    // long as its compositions and renderings (until the next request at most).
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
    std::erase_if(r.entries, [](const Entry& entry) { return !entry.inUse(); });
    // Re-rendering the same composition hands over the very same bytes: no need to hash them again.
    for (const Entry& entry : r.entries) {
        if (entry.bytes == bytes && entry.reading == reading) return entry.document;
    }
    const std::uint64_t hash = bytesHash(*bytes);
    for (const Entry& entry : r.entries) {
        if (entry.hash != hash || !(entry.reading == reading)) continue;
        if (entry.bytes != bytes && *entry.bytes != *bytes) continue;
        return entry.document;
    }
    r.entries.push_back({hash, bytes, reading, document});
    return document;
}

} // namespace facetry
