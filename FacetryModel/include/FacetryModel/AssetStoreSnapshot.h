#pragma once

// The plain-data form of a document's asset store: base bytes by asset name and,
// per language, the bytes of the localized variants. In a package it is the
// "Assets" folder: one file per asset and one "<language>.lproj" folder per
// language holding that language's variants.

#include <unordered_map>
#include <unordered_set>

#include <DKFoundation/DKFileWrapper.h>
#include <FacetryModel/AssetStore.h>

namespace facetry {

class IconAssetStoreSnapshot {
public:
    using Data = AssetFile::Data;
    using BaseData = std::unordered_map<AssetName, Data>;
    using VariantData = std::unordered_map<Localization::LanguageID, BaseData>;

    IconAssetStoreSnapshot() = default;
    // Every name of a language's variants must also have base bytes, and every
    // name and language must be usable as one entry of the package folder;
    // otherwise the suite's error is thrown and no snapshot is made.
    IconAssetStoreSnapshot(BaseData baseData, VariantData variantData);

    static const IconAssetStoreSnapshot& empty();

    const BaseData& baseData() const { return baseData_; }
    const VariantData& variantData() const { return variantData_; }
    bool isEmpty() const { return baseData_.empty() && variantData_.empty(); }

    // The folder form; cannot fail for a snapshot that was built.
    DKFileWrapperPtr serialize() const;
    // Reads the folder form. Entries that are neither regular files nor language
    // folders are skipped; a regular file in place of the folder is refused.
    static IconAssetStoreSnapshot fromSerialization(const DKFileWrapper& wrapper);

    bool operator==(const IconAssetStoreSnapshot&) const = default;

private:
    BaseData baseData_;
    VariantData variantData_;
};

// The store as a snapshot, keeping only the named assets (names the store lacks
// are ignored).
IconAssetStoreSnapshot assetStoreSnapshot(const IconAssetStore& store, const AssetNameSet& limitedToAssets);
IconAssetStoreSnapshot assetStoreSnapshot(const IconAssetStore& store);
// A new store whose variants are all new objects with empty caches.
IconAssetStore makeAssetStore(const IconAssetStoreSnapshot& snapshot);

// Adds the other store's assets. An asset equal to the one held under its name
// is skipped; a different one is stored under the first free "<stem> N.<ext>"
// name (N from 2). Returns the incoming names that were stored under new names;
// callers rewrite references with it once, never transitively.
AssetRenameMap addAssetRenamingIfNeeded(IconAssetStore& store, const IconAssetStore& other);
void mergeAssetStoreIgnoringRenames(IconAssetStore& store, const IconAssetStore& other);

std::unordered_set<Localization::LanguageID> languagesWithAssetVariants(const IconAssetStore& store);
// Per language, the number of assets that have a variant for it; languages
// without any are absent.
std::unordered_map<Localization::LanguageID, int> variantCounts(const IconAssetStore& store);

} // namespace facetry
