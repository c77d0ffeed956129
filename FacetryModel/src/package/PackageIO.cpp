#include <FacetryModel/IconCompositionSnapshot.h>

#include <DKFoundation/DKError.h>

#include "PackageEntryNames.h"

namespace facetry {

namespace {

constexpr const char* manifestFileName = "icon.json";
constexpr const char* assetsFolderName = "Assets";
// Far beyond any real document (tens of thousands of layers fit in a few megabytes),
// and small enough that parsing a manifest stays within a few hundred megabytes.
constexpr std::uint64_t maximumManifestBytes = std::uint64_t(16) << 20;

void requireManifestSize(const DKFileWrapper& manifest) {
    const auto size = manifest.regularFileSize();
    if (size && *size > maximumManifestBytes) {
        throw DKError::make("The \u201Cicon.json\u201D file is too large to open (" + std::to_string(*size >> 20) +
                            " MB; a document manifest may be at most " + std::to_string(maximumManifestBytes >> 20) +
                            " MB).");
    }
}

// Why an entry the document names is not read as an asset; none for a readable regular file.
std::optional<std::string> reasonLeftOut(const DKFileWrapper& entry) {
    switch (entry.kind()) {
    case DKFileWrapper::Kind::regularFile: {
        if (entry.regularFileContents()) return std::nullopt;
        const auto error = entry.loadError();
        return "could not be read (" + (error ? error->systemDescription() : std::string("unknown error")) + ")";
    }
    case DKFileWrapper::Kind::symbolicLink:
        return "is a symbolic link to " + dk::quotedName(entry.symbolicLinkDestination().value_or(""));
    case DKFileWrapper::Kind::directory: return "is a folder";
    case DKFileWrapper::Kind::special: return "is neither a file nor a folder";
    }
    return std::nullopt;
}

void noteLeftOut(std::vector<LeftOutPackageEntry>* leftOut, const std::string& path, const DKFileWrapper& entry) {
    if (!leftOut) return;
    if (auto reason = reasonLeftOut(entry)) leftOut->push_back({path, std::move(*reason)});
}

// The part of the "Assets" folder the document can use: the files its layers name, and
// their language variants. Anything else there (an unrelated large file, an unreadable
// one) is never read. A variant without a base file stays in view, so the assets reader
// still refuses it as it always has.
DKFileWrapperPtr assetsInUse(const DKFileWrapperPtr& assets, const AssetNameSet& used,
                             std::vector<LeftOutPackageEntry>* leftOut) {
    const auto& children = assets->fileWrappers();
    if (!assets->isDirectory() || !children) return assets;
    auto isUsedOrOrphan = [&](const std::string& name) {
        if (used.contains(AssetName(name))) return true;
        const auto base = children->find(name);
        return base == children->end() || !base->second->isRegularFile();
    };
    const std::string folder = std::string(assetsFolderName) + "/";
    DKFileWrapper::Children kept;
    for (const auto& [name, child] : *children) {
        const bool isLanguageFolder = child->isDirectory() &&
                                      Localization::LanguageID::fromLprojDirectoryName(name).has_value();
        if (used.contains(AssetName(name)) && !isLanguageFolder) {
            noteLeftOut(leftOut, folder + name, *child);
            if (child->isRegularFile()) kept.emplace(name, child);
        } else if (isLanguageFolder) {
            DKFileWrapper::Children variants;
            if (const auto& files = child->fileWrappers()) {
                for (const auto& [fileName, file] : *files) {
                    if (!isUsedOrOrphan(fileName)) continue;
                    if (used.contains(AssetName(fileName))) noteLeftOut(leftOut, folder + name + "/" + fileName, *file);
                    if (file->isRegularFile()) variants.emplace(fileName, file);
                }
            }
            kept.emplace(name, DKFileWrapper::directory(std::move(variants), name));
        }
    }
    return DKFileWrapper::directory(std::move(kept), assets->preferredFilename());
}

} // namespace

DKFileWrapperPtr IconCompositionSnapshot::serialize() const {
    const std::string manifest = manifestData();
    DKFileWrapper::Children children;
    children[manifestFileName] =
        DKFileWrapper::regularFile(std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
    if (!assetStore.isEmpty()) children[assetsFolderName] = assetStore.serialize();
    return DKFileWrapper::directory(std::move(children));
}

IconCompositionSnapshot IconCompositionSnapshot::fromSerialization(const DKFileWrapper& wrapper,
                                                                   std::vector<LeftOutPackageEntry>* leftOut) {
    const auto& children = wrapper.fileWrappers();
    if (!wrapper.isDirectory() || !children || children->empty() || !children->contains(manifestFileName)) {
        throw DKError::make("Missing required \u201Cicon.json\u201D file.");
    }
    const DKFileWrapper& manifest = *children->at(manifestFileName);
    if (!manifest.isRegularFile()) throw DKError::make("The \u201Cicon.json\u201D entry must be a regular file.");
    requireManifestSize(manifest);
    if (!manifest.regularFileContents()) throw DKError::make("The \u201Cicon.json\u201D entry must be a regular file.");
    const auto& bytes = *manifest.regularFileContents();
    IconCompositionSnapshot snapshot =
        fromManifestData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (auto assets = children->find(assetsFolderName); assets != children->end()) {
        const auto inUse = assetsInUse(assets->second, detail::assetNamesUsedBy(snapshot.groups), leftOut);
        snapshot.assetStore = IconAssetStoreSnapshot::fromSerialization(*inUse);
    }
    return snapshot;
}

} // namespace facetry
