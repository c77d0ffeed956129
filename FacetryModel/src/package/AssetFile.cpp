#include <FacetryModel/AssetFile.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>
#include <GXGraphics/GXImageCodecs.h>

#include "SVGCanvasSize.h"

#include <algorithm>

namespace facetry {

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

    std::optional<GXSize> size;
    if (resolved.assumedFileType == AssetFileType::svg) {
        size = detail::svgCanvasSize(variant->data());
    } else {
        try {
            size = GXImageDecode(variant->data()).size();
        } catch (const DKError&) {
            size = std::nullopt;
        }
    }
    variant->imageSizes_.emplace(key, size);
    return size;
}

std::optional<HitMask> AssetFile::hitMask(const ResolutionContext& context) const {
    const auto [variant, resolved] = resolvedVariant(context);
    if (auto cached = variant->hitMasks_.find(resolved); cached != variant->hitMasks_.end()) return cached->second;

    std::optional<HitMask> mask;
    if (resolved.assumedFileType != AssetFileType::svg) {
        try {
            mask = HitMask(GXImageDecode(variant->data()));
        } catch (const DKError&) {
            mask = std::nullopt;
        }
    }
    if (mask && resolved.mirrored) {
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
    if (context.assumedFileType == AssetFileType::svg) return std::nullopt;
    return visualBounds(context);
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
