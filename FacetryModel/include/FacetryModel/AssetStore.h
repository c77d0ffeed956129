#pragma once

// The image assets of one document: a value mapping asset names to asset files.

#include <unordered_map>
#include <unordered_set>

#include <FacetryModel/AssetFile.h>

namespace facetry {

struct IconAssetStore {
    std::unordered_map<AssetName, AssetFile> assets;

    IconAssetStore() = default;
    explicit IconAssetStore(std::unordered_map<AssetName, AssetFile> assets_) : assets(std::move(assets_)) {}

    // None when absent.
    std::optional<AssetFile> operator[](const AssetName& name) const {
        if (auto found = assets.find(name); found != assets.end()) return found->second;
        return std::nullopt;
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

    bool operator==(const IconAssetStore&) const = default;
};

} // namespace facetry
