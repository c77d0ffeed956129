/*
 * Decides whether a name can stand as one entry of a package, throws a readable error when it
 * cannot, and collects the asset names that layers refer to.
 */
#include "PackageEntryNames.h"

#include <DKFoundation/DKError.h>

namespace facetry::detail {

// "." and ".." are refused only as whole names, so "a..b" passes while "a/b" does not. An absolute
// path fails on its slash, and a NUL would cut the name short in C string calls.
bool isPlainEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void throwUnusableAssetName(const AssetName& name) {
    throw DKError::make("The asset name " + dk::quotedName(name.fileName) + " is not a plain file name.");
}

void throwUnusableLanguageID(const Localization::LanguageID& languageID) {
    throw DKError::make("The language identifier " + dk::quotedName(languageID.localeID) + " is not valid.");
}

void requirePlainAssetName(const AssetName& name) {
    if (!isPlainEntryName(name.fileName)) throwUnusableAssetName(name);
}

void requirePlainLanguageID(const Localization::LanguageID& languageID) {
    // Both forms are tested because an empty identifier must fail whatever folder name is derived
    // from it.
    if (!isPlainEntryName(languageID.localeID) || !isPlainEntryName(languageID.lprojName())) {
        throwUnusableLanguageID(languageID);
    }
}

AssetNameSet assetNamesUsedBy(const std::vector<IconGroupSnapshot>& groups) {
    AssetNameSet names;
    for (const auto& group : groups) {
        for (const auto& layer : group.layers) {
            // Layers without an image and entries without a value add nothing; a file named by two
            // layers appears once in the set.
            if (!layer.imageName) continue;
            for (const auto& entry : layer.imageName->entries()) {
                if (entry.value) names.insert(*entry.value);
            }
        }
    }
    return names;
}

} // namespace facetry::detail
