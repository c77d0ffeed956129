#pragma once

// Names that come from manifests, folders and pasteboards become entry names
// inside a package. Each must be one plain entry: anything that could reach
// outside the package folder (a separator, "..", an absolute path) is refused.

#include <string_view>

#include <vector>

#include <FacetryModel/AssetName.h>
#include <FacetryModel/ElementSnapshots.h>
#include <FacetryModel/Localization.h>

namespace facetry::detail {

bool isPlainEntryName(std::string_view name);
// Throw the suite's error naming the offending name.
[[noreturn]] void throwUnusableAssetName(const AssetName& name);
[[noreturn]] void throwUnusableLanguageID(const Localization::LanguageID& languageID);
void requirePlainAssetName(const AssetName& name);
void requirePlainLanguageID(const Localization::LanguageID& languageID);

// Every asset name a layer of the groups shows, in any slot: the entries of the
// package's "Assets" folder that the document uses.
AssetNameSet assetNamesUsedBy(const std::vector<IconGroupSnapshot>& groups);

} // namespace facetry::detail
