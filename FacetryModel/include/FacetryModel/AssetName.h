#pragma once

// The file name under which one image asset is kept in a document's asset store
// and package, extension included; layers name their images by it.

#include <FacetryModel/FacetryModelExport.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace facetry {

// How an asset's bytes are read, judged from its file name's extension.
enum class AssetFileType { svg, png, jpeg, heic };

struct FACETRY_MODEL_EXPORT AssetName {
    std::string fileName;

    AssetName() = default;
    explicit AssetName(std::string fileName_) : fileName(std::move(fileName_)) {}

    // The last path extension, without its dot; empty when there is none.
    std::string pathExtension() const;
    // The file name without its last path extension.
    std::string displayName() const;
    // None for extensions that name no image type this suite reads.
    std::optional<AssetFileType> presumedFileType() const;

    // JSON form: the bare file name.
    const std::string& encodedString() const { return fileName; }
    static AssetName fromEncodedString(const std::string& text) { return AssetName(text); }

    bool operator==(const AssetName&) const = default;
    auto operator<=>(const AssetName&) const = default;
};

} // namespace facetry

template <>
struct std::hash<facetry::AssetName> {
    size_t operator()(const facetry::AssetName& name) const noexcept { return std::hash<std::string>()(name.fileName); }
};

namespace facetry {

using AssetNameSet = std::unordered_set<AssetName>;
using AssetRenameMap = std::unordered_map<AssetName, AssetName>;

// A name's own asset reference: collecting inserts the name; updating replaces
// it when it is a key of the map (never transitively).
inline void collectAssetReferences(const AssetName& name, AssetNameSet& names) { names.insert(name); }
inline void updateAssetReferences(AssetName& name, const AssetRenameMap& renames) {
    if (auto found = renames.find(name); found != renames.end()) name = found->second;
}

} // namespace facetry

// Optionals, lists and dictionaries of names, and the objects that hold them,
// refer to assets the same way; every holder of a name can ask them.
#include <FacetryModel/AssetReferencing.h>
