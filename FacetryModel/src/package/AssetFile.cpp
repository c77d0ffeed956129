#include <FacetryModel/AssetFile.h>

#include <DKFoundation/DKBase.h>
#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>
#include <GXGraphics/GXImageCodecs.h>
#include <GXGraphics/GXPath.h>
#include <Scalvex/SCXAttribute.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXNode.h>


#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>

namespace facetry {

namespace {

// The root's viewBox when it is four numbers separated by spaces; other
// separators are not read here.
std::optional<GXRect> svgViewBox(SCXDocumentRef document) {
    SCXNodeRef root = SCXDocumentGetRootNode(document);
    if (!root) return std::nullopt;
    SCXAttributeRef attribute = SCXNodeFindAttribute(root, SCXAtomFromString("viewBox"));
    if (!attribute) return std::nullopt;
    auto text = DKRef<DKStringRef>::adopt(SCXAttributeCopyString(attribute));
    if (!text) return std::nullopt;
    const std::string_view value(DKStringGetCStringPtr(text.get()), static_cast<size_t>(DKStringGetByteLength(text.get())));
    std::vector<double> numbers;
    for (size_t start = 0; start <= value.size();) {
        const size_t end = std::min(value.find(' ', start), value.size());
        const std::string_view field = value.substr(start, end - start);
        if (!field.empty()) {
            double number = 0;
            const auto [rest, error] = std::from_chars(field.data(), field.data() + field.size(), number);
            if (error != std::errc() || rest != field.data() + field.size()) return std::nullopt;
            numbers.push_back(number);
        }
        start = end + 1;
    }
    if (numbers.size() != 4) return std::nullopt;
    return GXRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

// One path of every shape of the document, in canvas units when its viewBox is
// smaller than its canvas, else in viewBox units; mirrored about the canvas's
// vertical centre line when asked, as a mirrored document draws.
std::optional<GXPath> svgCompoundPath(SCXDocumentRef document, bool mirrored) {
    SCXNodeRef root = SCXDocumentGetRootNode(document);
    if (!root) return std::nullopt;
    const std::unique_ptr<GXPath> built(SCXNodeCreateCompoundGXPath(root, nullptr));
    if (!built) return std::nullopt;
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(document, &width, &height);
    GXPath path = *built;
    if (mirrored) path = path.transformed(GXAffineTransform::identity().translatedBy(width, 0).scaledBy(-1, 1));
    const auto viewBox = svgViewBox(document);
    if (!viewBox) return path;
    if (viewBox->size.width < width || viewBox->size.height < height) {
        const double s = std::min(width / viewBox->size.width, height / viewBox->size.height);
        path = path.transformed(GXAffineTransform::identity().scaledBy(s, s).translatedBy(-viewBox->origin.x,
                                                                                          -viewBox->origin.y));
    }
    return path;
}

} // namespace

AssetFile::ResolutionContext AssetFile::ResolutionContext::forAssetName(
    const std::optional<AssetName>& assetName, std::optional<AssumedSVGColorSpace> assumedSVGColorSpace,
    bool mirrorBaseAsset, std::optional<Localization::LanguageID> languageID) {
    return {assetName ? assetName->presumedFileType() : std::nullopt, assumedSVGColorSpace, mirrorBaseAsset,
            std::move(languageID)};
}

AssetFile::AssetFile(Data data) : baseVariant_(std::make_shared<const Variant>(std::move(data))) {}
AssetFile::AssetFile(std::shared_ptr<const Data> data) : baseVariant_(std::make_shared<const Variant>(std::move(data))) {}

AssetFile AssetFile::copyingDataFrom(const std::string& path) { return AssetFile(DKFileManager::contentsOfFile(path)); }

AssetFile::Snapshot AssetFile::snapshot() const {
    Snapshot result{baseVariant_->data(), {}};
    for (const auto& [languageID, variant] : localizedVariants_) result.variantData.emplace(languageID, variant->data());
    return result;
}

AssetFile AssetFile::clone() const {
    AssetFile copy = *this;
    for (auto& [languageID, variant] : copy.localizedVariants_) variant = std::make_shared<const Variant>(variant->sharedData());
    return copy;
}

void AssetFile::setLocalizedVariant(std::optional<Data> data, const Localization::LanguageID& languageID) {
    if (data) {
        localizedVariants_.insert_or_assign(languageID, std::make_shared<const Variant>(std::move(*data)));
    } else {
        localizedVariants_.erase(languageID);
    }
}

void AssetFile::setLocalizedVariant(std::shared_ptr<const Data> data, const Localization::LanguageID& languageID) {
    DK_ASSERT(data != nullptr, "A localized variant needs bytes");
    localizedVariants_.insert_or_assign(languageID, std::make_shared<const Variant>(std::move(data)));
}

std::vector<Localization::LanguageID> AssetFile::variants() const {
    std::vector<Localization::LanguageID> languages;
    languages.reserve(localizedVariants_.size());
    for (const auto& [languageID, variant] : localizedVariants_) languages.push_back(languageID);
    return languages;
}

std::pair<std::shared_ptr<const AssetFile::Variant>, AssetFile::VariantResolvedContext> AssetFile::resolvedVariant(
    const ResolutionContext& context) const {
    if (context.languageID) {
        if (auto found = localizedVariants_.find(*context.languageID); found != localizedVariants_.end()) {
            return {found->second, {false, context.assumedFileType, context.assumedSVGColorSpace}};
        }
    }
    return {baseVariant_, {context.mirrorBaseAsset, context.assumedFileType, context.assumedSVGColorSpace}};
}

std::optional<GXSize> AssetFile::imageSize(const ResolutionContext& context) const {
    const auto [variant, resolved] = resolvedVariant(context);
    // Mirroring and colour space change no size, so they share one entry.
    const VariantResolvedContext key{false, resolved.assumedFileType, std::nullopt};
    if (auto cached = variant->imageSizes_.find(key); cached != variant->imageSizes_.end()) return cached->second;

    // The size comes from the same cached document or decoded bitmap that the images are
    // drawn from, so asking for it never reads the bytes a second time.
    const VariantResolvedContext unmirrored{false, resolved.assumedFileType, resolved.assumedSVGColorSpace};
    std::optional<GXSize> size;
    if (auto document = variantSVG(*variant, unmirrored)) {
        double width = 0, height = 0;
        SCXDocumentGetCanvasSize(document.get(), &width, &height);
        size = GXSize(width, height);
    }
    // Bytes typed as SVG that do not parse are read as a bitmap, as their images are.
    if (!size) {
        if (auto image = variantBitmap(*variant, unmirrored)) size = image->size();
    }
    variant->imageSizes_.emplace(key, size);
    return size;
}

std::optional<HitMask> AssetFile::hitMask(const ResolutionContext& context) const {
    const auto [variant, resolved] = resolvedVariant(context);
    if (auto cached = variant->hitMasks_.find(resolved); cached != variant->hitMasks_.end()) return cached->second;

    std::optional<HitMask> mask;
    bool mirrorMask = resolved.mirrored;
    if (const auto document = variantSVG(*variant, resolved)) {
        // The document is drawn mirrored already; its raster image is not kept.
        if (const auto image = rasterisedSVG(*document, resolved.mirrored)) mask = HitMask(*image);
        mirrorMask = false;
    } else {
        try {
            mask = HitMask(GXImageDecode(variant->data()));
        } catch (const DKError&) {
            mask = std::nullopt;
        }
    }
    if (mask && mirrorMask) {
        std::vector<std::uint8_t> bytes = mask->bytes();
        const auto width = static_cast<size_t>(mask->width());
        for (size_t row = 0; width > 0 && row < bytes.size(); row += width) {
            std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(row),
                         bytes.begin() + static_cast<std::ptrdiff_t>(row + width));
        }
        mask = HitMask(std::move(bytes), mask->width(), mask->height());
    }
    variant->hitMasks_.emplace(resolved, mask);
    return mask;
}

std::optional<GXRect> AssetFile::visualBounds(const ResolutionContext& context) const {
    const auto [variant, resolved] = resolvedVariant(context);
    if (auto cached = variant->visualBounds_.find(resolved); cached != variant->visualBounds_.end()) return cached->second;
    std::optional<GXRect> bounds;
    if (auto mask = hitMask(context)) bounds = mask->computeVisualBounds();
    variant->visualBounds_.emplace(resolved, bounds);
    return bounds;
}

std::optional<GXRect> AssetFile::alignmentBounds(const ResolutionContext& context) const {
    const auto [variant, resolved] = resolvedVariant(context);
    if (auto cached = variant->alignmentBounds_.find(resolved); cached != variant->alignmentBounds_.end()) {
        return cached->second;
    }
    std::optional<GXRect> bounds;
    // An SVG is aligned by its geometry, not by its rasterised ink.
    if (const auto document = variantSVG(*variant, resolved)) {
        if (const auto path = svgCompoundPath(document.get(), resolved.mirrored)) {
            const GXRect box = path->pathBoundingBox();
            if (!box.isNull()) bounds = box;
        }
    } else {
        bounds = visualBounds(context);
    }
    variant->alignmentBounds_.emplace(resolved, bounds);
    return bounds;
}

AssetName AssetFile::uniqueFilenameIn(const AssetName& like, const AssetNameSet& taken) {
    if (!taken.contains(like)) return like;
    const std::string extension = like.pathExtension();
    const std::string stem = like.displayName();
    for (unsigned long counter = 2;; ++counter) {
        AssetName candidate(stem + " " + std::to_string(counter) + (extension.empty() ? "" : "." + extension));
        if (!taken.contains(candidate)) return candidate;
    }
}

bool AssetFile::operator==(const AssetFile& other) const {
    if (baseVariant_->data() != other.baseVariant_->data()) return false;
    if (localizedVariants_.size() != other.localizedVariants_.size()) return false;
    for (const auto& [languageID, variant] : localizedVariants_) {
        const auto found = other.localizedVariants_.find(languageID);
        if (found == other.localizedVariants_.end() || found->second->data() != variant->data()) return false;
    }
    return true;
}

} // namespace facetry
