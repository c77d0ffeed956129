#pragma once

// Images, image files and folders dropped onto the canvas or a layer's
// thumbnail, turned into incoming image assets. The desktop layer hands a drop
// over as item providers whose loads may complete later, on any thread; the
// assets arrive all at once, on the main run loop, in one callback. What cannot be
// read as an image is dropped without a word.
//
// The kit knows providers only through DroppedItem, so it stays free of the
// desktop layer: DroppedItems<Provider> wraps the desktop's item providers (or
// anything else offering the two calls) where both are known.

#include <FacetryKit/FacetryKitExport.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKPasteboard.h>
#include <FacetryModel/AssetFile.h>

namespace facetry {

// The content types drops are asked for.
inline const std::string droppedFolderContentType = "inode/directory";
inline const std::string droppedFileURLContentType = DKPasteboardTypeFileURL;
// Any image: concrete image types conform to it.
inline const std::string droppedImageContentType = "image/*";

// One dropped item as extraction sees it.
class FACETRY_KIT_EXPORT DroppedItem {
public:
    // The file's path, whether it is the original in place (else a copy that
    // goes once the completion returns), or why there is none. Any thread.
    using FileCompletion = std::function<void(std::optional<std::string> path, bool inPlace, std::optional<DKError>)>;

    virtual ~DroppedItem() = default;
    virtual bool hasRepresentationConforming(const std::string& contentType) const = 0;
    virtual void loadFile(const std::string& contentType, FileCompletion completion) const = 0;
};

// Any provider with those two calls as a DroppedItem.
template <typename Provider>
class DroppedItemProvider final : public DroppedItem {
public:
    explicit DroppedItemProvider(Provider provider) : provider_(std::move(provider)) {}
    bool hasRepresentationConforming(const std::string& contentType) const override {
        return provider_.hasRepresentationConforming(contentType);
    }
    void loadFile(const std::string& contentType, FileCompletion completion) const override {
        provider_.loadFile(contentType, std::move(completion));
    }

private:
    Provider provider_;
};

template <typename Provider>
std::vector<std::shared_ptr<DroppedItem>> droppedItems(const std::vector<Provider>& providers) {
    std::vector<std::shared_ptr<DroppedItem>> items;
    items.reserve(providers.size());
    for (const auto& provider : providers) items.push_back(std::make_shared<DroppedItemProvider<Provider>>(provider));
    return items;
}

// How an incoming image asset is received from a drop: as a file of any image
// type, copied rather than opened in place, made into an asset as an image file
// is imported; a file that is no image fails the transfer.
struct FACETRY_KIT_EXPORT IncomingImageAssetTransferRepresentation {
    std::string importedContentType = droppedImageContentType;
    bool opensInPlace = false;

    // Throws the import's error for a file that is no importable image.
    IncomingImageAsset importing(const std::string& path) const;

    static const IncomingImageAssetTransferRepresentation& transferRepresentation();
};

// Loads every item (a folder as a folder, a file location as a file, anything
// else as an image) and calls `completion` once on the main run loop, after all
// of them, with the assets in the order their loads completed; an empty list of
// items still calls back, later.
FACETRY_KIT_EXPORT void extractAssets(const std::vector<std::shared_ptr<DroppedItem>>& items,
                                      std::function<void(std::vector<IncomingImageAsset>)> completion);

} // namespace facetry
