/*
 * Loads imported image files and serves the image row of an inspector, whose slice holds one
 * optional asset name per binding. The title and the common name depend on whether those names
 * agree, while copying works through every named asset. Replacing an image goes through a
 * temporary AssetView over the combined slice.
 */
#include <FacetryKit/ImageAssetInspector.h>

#include <FacetryKit/AssetView.h>

#include <DKFoundation/DKURL.h>

namespace facetry {

namespace imageAssetInspector {

void importImage(const ImporterResult& result, const std::function<void(const IncomingImageAsset&)>& action) {
    // Nothing here is worth an alert: the document stays as it was and the
    // line tells whoever looks why.
    const auto report = [](const DKError& error) {
        DK_REPORT("Failed to import image: " + error.localizedDescription());
    };
    if (const auto* error = std::get_if<DKError>(&result)) {
        report(*error);
        return;
    }
    // Declared outside the try so that the action runs after it. A DKError thrown by the action
    // then reaches the caller and is not reported as a failed import.
    std::optional<IncomingImageAsset> incoming;
    try {
        incoming = IncomingImageAsset::fromFile(DKURL::fileURL(std::get<std::string>(result)));
    } catch (const DKError& error) {
        report(error);
        return;
    }
    action(*incoming);
}

const std::vector<std::string>& importableExtensions() {
    static const std::vector<std::string> extensions{"svg", "png", "jpg", "jpeg", "heic", "heif"};
    return extensions;
}

std::vector<std::string> extensionsMatching(const AssetName& name) {
    const auto type = name.presumedFileType();
    if (!type) return {};
    // With no default label, a compiler can warn when a new file type lacks a case. JPEG and HEIC
    // each give two extensions, so either spelling is accepted.
    switch (*type) {
    case AssetFileType::svg: return {"svg"};
    case AssetFileType::png: return {"png"};
    case AssetFileType::jpeg: return {"jpg", "jpeg"};
    case AssetFileType::heic: return {"heic", "heif"};
    }
    return {};
}

std::optional<Localization::LanguageID> previewedLanguage(const RenderingConfiguration& configuration) {
    return configuration.localization.languageID();
}

} // namespace imageAssetInspector

std::string ImageAssetSliceContent::menuTitle() const {
    // Read once, without a binding over copies of the slice's: a row over every layer
    // of a large document shows its title at each refresh.
    const auto common = uniformValue(currentValues(slice_));
    // Two levels of optional are read here. An empty outer one means the values differ; an empty
    // inner one means they agree on having no image.
    if (!common) return multipleTitle;
    return *common ? (*common)->fileName : noImageTitle;
}

namespace {

std::vector<AssetName> shownNames(const ImageAssetSliceContent::Slice& slice) {
    std::vector<AssetName> names;
    for (const auto& binding : slice) {
        if (auto name = binding.value()) names.push_back(*name);
    }
    return names;
}

} // namespace

std::vector<NamedAssetFile> ImageAssetSliceContent::namedAssets() const {
    return composition_->compactNamedAssets(shownNames(slice_));
}

// Empty names are dropped before the comparison, unlike in menuTitle(). With "a.png" on one layer
// and nothing on another, this gives "a.png" while the title is multipleTitle.
std::optional<AssetName> ImageAssetSliceContent::commonName() const { return uniformValue(shownNames(slice_)); }

void ImageAssetSliceContent::replace(const IncomingImageAsset& incoming) const {
    const auto combined = combining<std::optional<AssetName>>(slice_, std::nullopt);
    AssetView(composition_, layers_, combined.binding, std::nullopt, languageID_, {})
        .replaceAsset(incoming.assetName(), incoming.assetFile);
}

void ImageAssetSliceContent::copyImage(DKPasteboard& pasteboard) const {
    std::vector<DKPasteboardItem> items;
    for (const auto& named : namedAssets()) {
        const auto context = AssetFile::ResolutionContext::forAssetName(named.name,
                                                                        composition_->assumedSVGColorSpace(), false,
                                                                        languageID_);
        if (auto item = named.assetFile.writablePasteboardItem(context)) items.push_back(std::move(*item));
    }
    // Cleared even when no item could be made, so copying nothing empties the pasteboard.
    pasteboard.clearContents();
    if (!items.empty()) pasteboard.writeItems(items);
}

} // namespace facetry
