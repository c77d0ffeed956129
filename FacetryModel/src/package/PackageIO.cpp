#include <FacetryModel/IconCompositionSnapshot.h>

#include <DKFoundation/DKError.h>

namespace facetry {

namespace {
constexpr const char* manifestFileName = "icon.json";
constexpr const char* assetsFolderName = "Assets";
} // namespace

DKFileWrapperPtr IconCompositionSnapshot::serialize() const {
    const std::string manifest = manifestData();
    DKFileWrapper::Children children;
    children[manifestFileName] = DKFileWrapper::regularFile(std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
    if (!assetStore.isEmpty()) children[assetsFolderName] = assetStore.serialize();
    return DKFileWrapper::directory(std::move(children));
}

IconCompositionSnapshot IconCompositionSnapshot::fromSerialization(const DKFileWrapper& wrapper) {
    const auto& children = wrapper.fileWrappers();
    if (!wrapper.isDirectory() || !children || children->empty() || !children->contains(manifestFileName)) {
        throw DKError::make("Missing required \u201Cicon.json\u201D file.");
    }
    const DKFileWrapper& manifest = *children->at(manifestFileName);
    if (!manifest.isRegularFile() || !manifest.regularFileContents()) {
        throw DKError::make("The \u201Cicon.json\u201D entry must be a regular file.");
    }
    const auto& bytes = *manifest.regularFileContents();
    IconCompositionSnapshot snapshot =
        fromManifestData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (auto assets = children->find(assetsFolderName); assets != children->end()) {
        snapshot.assetStore = IconAssetStoreSnapshot::fromSerialization(*assets->second);
    }
    return snapshot;
}

} // namespace facetry
