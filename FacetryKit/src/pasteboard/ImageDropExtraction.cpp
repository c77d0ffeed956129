#include <FacetryKit/ImageDropExtraction.h>

#include <exception>
#include <utility>

#include <DKFoundation/DKURL.h>
#include <DKFoundation/RunLoop.h>

namespace facetry {

namespace {

using Assets = std::vector<IncomingImageAsset>;

// One extraction, touched only on the main run loop: every load leaves once its
// assets are in, and so does the start, so the callback follows the last append.
struct Extraction {
    Assets results;
    std::size_t pending = 0;
    std::function<void(Assets)> completion;
};

void onMain(std::function<void()> block) {
    dk::RunLoop::main().perform(0, {dk::RunLoop::commonModes}, std::move(block));
}

void leave(const std::shared_ptr<Extraction>& extraction) {
    if (--extraction->pending > 0) return;
    auto completion = std::move(extraction->completion);
    completion(std::move(extraction->results));
}

// What a folder or a file holds; nothing for what cannot be read as images.
Assets assetsAt(const std::string& path) {
    try {
        return IncomingImageAsset::assets(DKURL::fileURL(path));
    } catch (const std::exception&) {
        return {};
    }
}

// Files found where they lie are read on the main run loop; a copy made for the
// load is gone once the load's completion returns, so it is read right away.
void loadLocation(const DroppedItem& item, const std::string& contentType,
                  const std::shared_ptr<Extraction>& extraction) {
    item.loadFile(contentType, [extraction](std::optional<std::string> path, bool inPlace, std::optional<DKError>) {
        if (path && !inPlace) {
            onMain([extraction, assets = assetsAt(*path)] {
                extraction->results.insert(extraction->results.end(), assets.begin(), assets.end());
                leave(extraction);
            });
            return;
        }
        onMain([extraction, path] {
            if (path) {
                const auto assets = assetsAt(*path);
                extraction->results.insert(extraction->results.end(), assets.begin(), assets.end());
            }
            leave(extraction);
        });
    });
}

void loadImage(const DroppedItem& item, const std::shared_ptr<Extraction>& extraction) {
    const auto& representation = IncomingImageAssetTransferRepresentation::transferRepresentation();
    item.loadFile(representation.importedContentType,
                  [extraction, &representation](std::optional<std::string> path, bool, std::optional<DKError>) {
                      std::optional<IncomingImageAsset> asset;
                      if (path) {
                          try {
                              asset = representation.importing(*path);
                          } catch (const std::exception&) {
                              // Not an image: this item adds nothing.
                          }
                      }
                      onMain([extraction, asset = std::move(asset)] {
                          if (asset) extraction->results.push_back(*asset);
                          leave(extraction);
                      });
                  });
}

} // namespace

IncomingImageAsset IncomingImageAssetTransferRepresentation::importing(const std::string& path) const {
    return IncomingImageAsset::fromFile(DKURL::fileURL(path));
}

const IncomingImageAssetTransferRepresentation& IncomingImageAssetTransferRepresentation::transferRepresentation() {
    static const IncomingImageAssetTransferRepresentation representation;
    return representation;
}

void extractAssets(const std::vector<std::shared_ptr<DroppedItem>>& items, std::function<void(Assets)> completion) {
    auto extraction = std::make_shared<Extraction>();
    extraction->pending = items.size() + 1;
    extraction->completion = std::move(completion);
    for (const auto& item : items) {
        // A folder is loaded as a folder, whatever else it offers.
        if (item->hasRepresentationConforming(droppedFolderContentType)) {
            loadLocation(*item, droppedFolderContentType, extraction);
        } else if (item->hasRepresentationConforming(droppedFileURLContentType)) {
            loadLocation(*item, droppedFileURLContentType, extraction);
        } else {
            loadImage(*item, extraction);
        }
    }
    onMain([extraction] { leave(extraction); });
}

} // namespace facetry
