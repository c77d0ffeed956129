#pragma once

// The plain-data form of a document's asset store: base bytes by asset name and,
// per language, the bytes of the localized variants. In a package it is the
// "Assets" folder: one file per asset and one "<language>.lproj" folder per
// language holding that language's variants.

#include <FacetryModel/FacetryModelExport.h>

#include <unordered_map>
#include <unordered_set>

#include <DKFoundation/DKFileWrapper.h>
#include <FacetryModel/AssetStore.h>

namespace facetry {

// Immutable asset bytes, shared with the store they were taken from; equal when
// their contents are.
class FACETRY_MODEL_EXPORT SharedAssetBytes {
public:
    using Data = AssetFile::Data;

    SharedAssetBytes(Data data) : data_(std::make_shared<const Data>(std::move(data))) {}
    SharedAssetBytes(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

    const Data& operator*() const { return *data_; }
    const Data* operator->() const { return data_.get(); }
    const std::shared_ptr<const Data>& shared() const { return data_; }

    friend bool operator==(const SharedAssetBytes& a, const SharedAssetBytes& b) {
        return a.data_ == b.data_ || *a.data_ == *b.data_;
    }

private:
    std::shared_ptr<const Data> data_;
};

class FACETRY_MODEL_EXPORT IconAssetStoreSnapshot {
public:
    using Data = AssetFile::Data;
    using BaseData = std::unordered_map<AssetName, SharedAssetBytes>;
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

} // namespace facetry
