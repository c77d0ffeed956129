/*
 * Converts between an editable asset store, a snapshot of its bytes and the directory tree of a
 * package, and merges or tallies stores. The snapshot constructor that takes data is the gate:
 * reading a package and capturing a store both end there, so serialize and create can rely on its
 * rules. Those rules are plain names, no base file named like a language folder, and a base file
 * behind every localized one.
 */
#include <FacetryModel/AssetStoreSnapshot.h>

#include <DKFoundation/DKError.h>

#include "PackageEntryNames.h"

namespace facetry {

IconAssetStoreSnapshot::IconAssetStoreSnapshot(BaseData baseData, VariantData variantData)
    : baseData_(std::move(baseData)), variantData_(std::move(variantData)) {
    // The checks read the members, since the parameters have been moved from. A throw here means
    // that no snapshot comes into being.
    for (const auto& [name, bytes] : baseData_) detail::requirePlainAssetName(name);
    for (const auto& [languageID, variants] : variantData_) {
        detail::requirePlainLanguageID(languageID);
        // A base file of that name would take the language folder's place in the package.
        if (baseData_.contains(AssetName(languageID.lprojName()))) {
            // This comes before the loop over the files, so a clash is refused even for a language
            // whose map is empty.
            throw DKError::make("The asset name " + dk::quotedName(languageID.lprojName()) +
                                " clashes with the folder of a language.");
        }
        for (const auto& [name, bytes] : variants) {
            if (!baseData_.contains(name)) {
                throw DKError::make("The file " + name.fileName + " doesn't have a base variant");
            }
        }
    }
}

const IconAssetStoreSnapshot& IconAssetStoreSnapshot::empty() {
    // A local static is built once, on first use, and lives until the program ends, so the
    // returned reference stays valid.
    static const IconAssetStoreSnapshot snapshot;
    return snapshot;
}

// Base files lie at the top level and each language has a folder that repeats the names of the
// files it localizes.
DKFileWrapperPtr IconAssetStoreSnapshot::serialize() const {
    DKFileWrapper::Children children;
    for (const auto& [name, bytes] : baseData_) children[name.fileName] = DKFileWrapper::regularFile(*bytes);
    for (const auto& [languageID, variants] : variantData_) {
        DKFileWrapper::Children folder;
        for (const auto& [name, bytes] : variants) folder[name.fileName] = DKFileWrapper::regularFile(*bytes);
        // This assignment would replace a base file of the same name; the constructor's clash
        // check rules that out.
        children[languageID.lprojName()] = DKFileWrapper::directory(std::move(folder));
    }
    return DKFileWrapper::directory(std::move(children));
}

IconAssetStoreSnapshot IconAssetStoreSnapshot::fromSerialization(const DKFileWrapper& wrapper) {
    if (!wrapper.isDirectory()) throw DKError::make("Assets should be a directory");
    BaseData baseData;
    VariantData variantData;
    if (const auto& children = wrapper.fileWrappers()) {
        for (const auto& [name, child] : *children) {
            if (child->isDirectory()) {
                const auto languageID = Localization::LanguageID::fromLprojDirectoryName(name);
                // A folder whose name gives no language is skipped with all it contains, without
                // an error.
                if (!languageID || !child->fileWrappers()) continue;
                for (const auto& [fileName, file] : *child->fileWrappers()) {
                    if (!file->isRegularFile()) continue;
                    // The language is entered at its first regular file, so a folder that has none
                    // adds no language.
                    auto& variants = variantData[*languageID];
                    if (const auto& contents = file->regularFileContents())
                        variants.insert_or_assign(AssetName(fileName), *contents);
                }
            } else if (child->isRegularFile()) {
                if (const auto& contents = child->regularFileContents())
                    baseData.insert_or_assign(AssetName(name), *contents);
            }
        }
    }
    // The constructor can throw here: a package with a localized file but no base file of that
    // name is refused as a whole.
    return IconAssetStoreSnapshot(std::move(baseData), std::move(variantData));
}

IconAssetStoreSnapshot IconAssetStore::snapshot(const AssetNameSet& limitedToAssets) const {
    IconAssetStoreSnapshot::BaseData baseData;
    IconAssetStoreSnapshot::VariantData variantData;
    for (const auto& name : limitedToAssets) {
        const auto found = assets.find(name);
        // Names the store does not hold are passed over, so the result may cover fewer assets than
        // were asked for.
        if (found == assets.end()) continue;
        const AssetFile& file = found->second;
        baseData.insert_or_assign(name, file.baseVariant()->sharedData());
        for (const auto& [languageID, variant] : file.localizedVariants())
            variantData[languageID].insert_or_assign(name, variant->sharedData());
    }
    return IconAssetStoreSnapshot(std::move(baseData), std::move(variantData));
}

IconAssetStoreSnapshot IconAssetStore::snapshot() const {
    AssetNameSet names;
    for (const auto& [name, file] : assets) names.insert(name);
    return snapshot(names);
}

IconAssetStore IconAssetStore::create(const IconAssetStoreSnapshot& snapshot) {
    IconAssetStore store;
    // Base files go in first, because a localized variant can only be attached to an AssetFile
    // that is already in the store.
    for (const auto& [name, bytes] : snapshot.baseData())
        store.assets.insert_or_assign(name, AssetFile(bytes.shared()));
    for (const auto& [languageID, variants] : snapshot.variantData()) {
        for (const auto& [name, bytes] : variants) {
            if (auto found = store.assets.find(name); found != store.assets.end()) {
                found->second.setLocalizedVariant(bytes.shared(), languageID);
            }
        }
    }
    return store;
}

// Files already held keep their names and contents; a differing newcomer gives way. The returned
// map leads from the name in the other store to the new one, so references to the added assets can
// be adjusted.
AssetRenameMap IconAssetStore::addAssetRenamingIfNeeded(const IconAssetStore& other) {
    IconAssetStore& store = *this;
    AssetRenameMap renames;
    for (const auto& [name, file] : other.assets) {
        const auto held = store.assets.find(name);
        if (held == store.assets.end()) {
            store.assets.emplace(name, file);
            continue;
        }
        // Same name and equal file: nothing is added and no rename is recorded.
        if (held->second == file) continue;
        // Collected afresh at each clash, so that it includes files added earlier in this loop
        // under old or new names. A set made once before the loop could let the same new name be
        // chosen twice.
        AssetNameSet taken;
        for (const auto& [heldName, heldFile] : store.assets) taken.insert(heldName);
        AssetName newName = AssetFile::uniqueFilenameIn(name, taken);
        // The name is copied into the store here and moved into the map afterwards; the other
        // order would store a moved-from name.
        store.assets.emplace(newName, file);
        renames.emplace(name, std::move(newName));
    }
    return renames;
}

std::unordered_set<Localization::LanguageID> IconAssetStore::languagesWithAssetVariants() const {
    const IconAssetStore& store = *this;
    std::unordered_set<Localization::LanguageID> languages;
    for (const auto& [name, file] : store.assets) {
        for (const auto& [languageID, variant] : file.localizedVariants()) languages.insert(languageID);
    }
    return languages;
}

std::unordered_map<Localization::LanguageID, int> IconAssetStore::variantCounts() const {
    const IconAssetStore& store = *this;
    std::unordered_map<Localization::LanguageID, int> counts;
    for (const auto& [name, file] : store.assets) {
        // A count starts at zero when its language is first met, so languages without variants
        // have no entry. Two assets localized in French and one of them also in German give 2 and
        // 1.
        for (const auto& [languageID, variant] : file.localizedVariants()) ++counts[languageID];
    }
    return counts;
}

} // namespace facetry
