#pragma once

// The image assets of one document: a value mapping asset names to asset files.

#include <FacetryModel/FacetryModelExport.h>

#include <unordered_map>
#include <unordered_set>

#include <FacetryModel/AssetFile.h>

namespace facetry {

class IconAssetStoreSnapshot;

struct FACETRY_MODEL_EXPORT IconAssetStore {
    using Snapshot = IconAssetStoreSnapshot;

    std::unordered_map<AssetName, AssetFile> assets;

    IconAssetStore() = default;
    explicit IconAssetStore(std::unordered_map<AssetName, AssetFile> assets_) : assets(std::move(assets_)) {}

    // None when absent.
    std::optional<AssetFile> operator[](const AssetName& name) const {
        if (auto found = assets.find(name); found != assets.end()) return found->second;
        return std::nullopt;
    }
    // The file held under the name, not copied; null when absent. Valid until the
    // store is next written.
    const AssetFile* find(const AssetName& name) const {
        if (auto found = assets.find(name); found != assets.end()) return &found->second;
        return nullptr;
    }
    // A file inserts or replaces; none removes.
    void set(const AssetName& name, std::optional<AssetFile> file) {
        if (file) {
            assets.insert_or_assign(name, std::move(*file));
        } else {
            assets.erase(name);
        }
    }

    // Drops every asset's variants of the given languages; base variants and
    // assets themselves stay.
    template <typename LanguageIDs>
    void remove(const LanguageIDs& languageIDs) {
        for (auto& [name, file] : assets) file.removeVariants(languageIDs);
    }

    // The store as plain bytes, keeping only the named assets (names the store
    // lacks are ignored); AssetStoreSnapshot.h defines the snapshot.
    Snapshot snapshot(const AssetNameSet& limitedToAssets) const;
    Snapshot snapshot() const;
    // A new store whose variants are all new objects with empty caches.
    static IconAssetStore create(const Snapshot& snapshot);

    // Adds the other store's assets. An asset equal to the one held under its
    // name is skipped; a different one is stored under the first free
    // "<stem> N.<ext>" name (N from 2). Returns the incoming names that were
    // stored under new names; callers rewrite references with it once, never
    // following it transitively.
    AssetRenameMap addAssetRenamingIfNeeded(const IconAssetStore& other);
    void mergeAssetStoreIgnoringRenames(const IconAssetStore& other) { addAssetRenamingIfNeeded(other); }

    // The whole store as the pasteboard records of groups, layers and property
    // sets embed it (AssetPasteboards.h), and a new store made from one; the
    // names and languages are checked as on opening a package.
    struct PasteboardRepresentation;
    PasteboardRepresentation pasteboardRepresentation() const;
    static IconAssetStore create(const PasteboardRepresentation& representation);

    // One language's localized variants through the pasteboard. Copying clears
    // the pasteboard first; pasting replaces the whole language of every asset
    // with what the slice holds (removing it where the slice has no bytes), and
    // gives false, changing nothing, when the pasteboard holds no slice. A slice
    // that does not decode is thrown, the store unchanged.
    bool canPasteLocalizedAssets(const DKPasteboard& pasteboard) const;
    void copyLocalizedAssets(const Localization::LanguageID& languageID, DKPasteboard& pasteboard) const;
    bool pasteLocalizedAssets(const DKPasteboard& pasteboard, const Localization::LanguageID& languageID);

    std::unordered_set<Localization::LanguageID> languagesWithAssetVariants() const;
    // Per language, the number of assets that have a variant for it; languages
    // without any are absent.
    std::unordered_map<Localization::LanguageID, int> variantCounts() const;

    bool operator==(const IconAssetStore&) const = default;
};

} // namespace facetry
