#pragma once

// A whole document as one plain value, and its package: a folder holding the
// manifest "icon.json" and, when there are assets, the "Assets" folder.

#include <FacetryModel/FacetryModelExport.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <DKFoundation/DKFileWrapper.h>
#include <DKFoundation/DKURL.h>
#include <DKFoundation/FilePath.h>
#include <FacetryModel/AssetStoreSnapshot.h>
#include <FacetryModel/AssumedSVGColorSpace.h>
#include <FacetryModel/ElementSnapshots.h>

namespace facetry {

// An entry of a package's "Assets" folder that the document names but that reading left out: a
// file that could not be read, a link, a folder or anything else that is no regular file. The
// document opens without it; a writer of the document's package must not drop it unawares.
struct FACETRY_MODEL_EXPORT LeftOutPackageEntry {
    // Inside the package: "Assets/logo.png", "Assets/fr.lproj/logo.png".
    std::string path;
    // What is wrong with it, to follow the entry's name: "could not be read (Permission denied)".
    std::string reason;
    bool operator==(const LeftOutPackageEntry&) const = default;
};

struct FACETRY_MODEL_EXPORT IconCompositionSnapshot {
    PropertySnapshot<IconFill> fill;
    std::vector<IconGroupSnapshot> groups;
    IconAssetStoreSnapshot assetStore;
    std::vector<Localization::LanguageID> specializableLanguageIDs;
    std::optional<AssumedSVGColorSpace> assumedSVGColorSpace;
    // Absent only when read from a manifest that states none; building then infers them.
    std::optional<SupportedPlatforms> supportedPlatforms;
    bool implicitAssetMirroring = false;

    // A new document: no groups, no assets, the blue automatic gradient and the
    // default platforms.
    static IconCompositionSnapshot templateSnapshot();

    // The manifest text: pretty printed, keys sorted at every level, "/" unescaped.
    std::string manifestData() const;
    // The manifest text, or "Encoding error: " and the reason.
    std::string manifestDescription() const;
    // Reads a manifest; the asset store of the result is empty.
    static IconCompositionSnapshot fromManifestData(std::string_view data);

    // The package folder: "icon.json" always, "Assets" only when there is asset data.
    DKFileWrapperPtr serialize() const;
    // Reads a package folder; the manifest is read before the assets. The asset entries that the
    // document names but that could not be read are added to `leftOut` when given.
    static IconCompositionSnapshot fromSerialization(const DKFileWrapper& wrapper,
                                                     std::vector<LeftOutPackageEntry>* leftOut = nullptr);

    bool operator==(const IconCompositionSnapshot&) const = default;
};

// Only the assets that some layer names are kept; languages in identifier order.
FACETRY_MODEL_EXPORT IconCompositionSnapshot snapshotOf(const IconComposition& composition);
// A new composition that belongs to no document; no undo is recorded. Without
// supported platforms in the snapshot, the squares are unique when any value is
// specialised for Pocketa or Deskara exactly, shared otherwise, and Wristal is on.
FACETRY_MODEL_EXPORT std::shared_ptr<IconComposition> makeComposition(const IconCompositionSnapshot& snapshot);
FACETRY_MODEL_EXPORT std::shared_ptr<IconComposition> makeIconCompositionFromTemplate();
FACETRY_MODEL_EXPORT std::shared_ptr<IconComposition> cloneBySnapshot(const IconComposition& composition);

// Language identifiers by their identifier strings, byte order.
FACETRY_MODEL_EXPORT std::vector<Localization::LanguageID> languageIDsInIdentifierOrder(
    const std::unordered_set<Localization::LanguageID>& languageIDs);
// By the current locale's names of the identifiers (the identifier where it has none).
FACETRY_MODEL_EXPORT std::vector<Localization::LanguageID> languageIDsInDisplayOrder(
    const std::unordered_set<Localization::LanguageID>& languageIDs);

// Opening a model object from its file form: a package for a composition, a bare
// assets folder for an asset store.
template <typename T>
struct FileWrapperSnapshotting;

template <>
struct FACETRY_MODEL_EXPORT FileWrapperSnapshotting<IconComposition> {
    using Result = std::shared_ptr<IconComposition>;
    static Result create(const DKFileWrapper& wrapper) {
        return makeComposition(IconCompositionSnapshot::fromSerialization(wrapper));
    }
};

template <>
struct FACETRY_MODEL_EXPORT FileWrapperSnapshotting<IconAssetStore> {
    using Result = IconAssetStore;
    static Result create(const DKFileWrapper& wrapper) {
        return IconAssetStore::create(IconAssetStoreSnapshot::fromSerialization(wrapper));
    }
};

template <typename T>
typename FileWrapperSnapshotting<T>::Result createFromFileWrapper(const DKFileWrapper& wrapper) {
    return FileWrapperSnapshotting<T>::create(wrapper);
}
// The platform's file error when nothing can be read at the URL.
template <typename T>
typename FileWrapperSnapshotting<T>::Result createFromFileURL(const DKURL& url) {
    const DKFileWrapperPtr wrapper = DKFileWrapper::read(url);
    return createFromFileWrapper<T>(*wrapper);
}
template <typename T>
typename FileWrapperSnapshotting<T>::Result createFromFilePath(const dk::FilePath& path) {
    return createFromFileURL<T>(DKURL::fileURL(path.absolutePath()));
}
// A relative string is taken against the current directory.
template <typename T>
typename FileWrapperSnapshotting<T>::Result createFromFilePath(const std::string& path) {
    return createFromFileURL<T>(DKURL::fileURL(dk::FilePath::absolutePathRelativeToCurrentDirectory(path)));
}

} // namespace facetry
