/*
 * Holds the bytes of one asset as a base variant plus optional variants for single languages, and
 * picks the one that suits a given context. Variants are shared, constant objects: copies of a
 * file point to the same ones, and a change replaces a map entry instead of altering a variant.
 * That sharing also lets equality skip most byte comparisons between copies.
 */
#include <FacetryModel/AssetFile.h>

#include <DKFoundation/DKBase.h>
#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>

#include <memory>

namespace facetry {

AssetFile::ResolutionContext AssetFile::ResolutionContext::forAssetName(
    const std::optional<AssetName>& assetName, std::optional<AssumedSVGColorSpace> assumedSVGColorSpace,
    bool mirrorBaseAsset, std::optional<Localization::LanguageID> languageID) {
    return {assetName ? assetName->presumedFileType() : std::nullopt, assumedSVGColorSpace, mirrorBaseAsset,
            std::move(languageID)};
}

AssetFile::AssetFile(Data data) : baseVariant_(std::make_shared<const Variant>(std::move(data))) {}
AssetFile::AssetFile(std::shared_ptr<const Data> data)
    : baseVariant_(std::make_shared<const Variant>(std::move(data))) {}

AssetFile AssetFile::copyingDataFrom(const std::string& path) { return AssetFile(DKFileManager::contentsOfFile(path)); }

AssetFile::Snapshot AssetFile::snapshot() const {
    Snapshot result{baseVariant_->data(), {}};
    for (const auto& [languageID, variant] : localizedVariants_)
        result.variantData.emplace(languageID, variant->data());
    return result;
}

// The copy first shares every variant with this file; each localized one is then replaced by a new
// Variant object built on the same shared bytes. The base variant object stays shared.
AssetFile AssetFile::clone() const {
    AssetFile copy = *this;
    for (auto& [languageID, variant] : copy.localizedVariants_)
        variant = std::make_shared<const Variant>(variant->sharedData());
    return copy;
}

void AssetFile::setLocalizedVariant(std::optional<Data> data, const Localization::LanguageID& languageID) {
    if (data) {
        localizedVariants_.insert_or_assign(languageID, std::make_shared<const Variant>(std::move(*data)));
    } else {
        // No data means removal, and removing a language that has no variant does nothing.
        localizedVariants_.erase(languageID);
    }
}

void AssetFile::setLocalizedVariant(std::shared_ptr<const Data> data, const Localization::LanguageID& languageID) {
    // Unlike the optional overload, null here does not mean removal.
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
            // Mirroring applies to the base asset alone. With mirrorBaseAsset set and "ar"
            // requested, a stored "ar" variant is returned unmirrored, while without one the base
            // is returned with the mirror flag on.
            return {found->second, {false, context.assumedFileType, context.assumedSVGColorSpace}};
        }
    }
    return {baseVariant_, {context.mirrorBaseAsset, context.assumedFileType, context.assumedSVGColorSpace}};
}

AssetName AssetFile::uniqueFilenameIn(const AssetName& like, const AssetNameSet& taken) {
    if (!taken.contains(like)) return like;
    const std::string extension = like.pathExtension();
    const std::string stem = like.displayName();
    // The taken name counts as the first, so numbering starts at 2: with stem "Star" and extension
    // "png" it tries "Star 2.png", then "Star 3.png", until one is free.
    for (unsigned long counter = 2;; ++counter) {
        AssetName candidate(stem + " " + std::to_string(counter) + (extension.empty() ? "" : "." + extension));
        if (!taken.contains(candidate)) return candidate;
    }
}

namespace {
// Copies of a store share their bytes; comparing them (the document window does on every
// change) should not read megabytes of images that are one block.
bool sameBytes(const AssetFile::Variant& a, const AssetFile::Variant& b) {
    // The pointer test comes first because it is cheap; separate blocks with equal contents still
    // compare equal.
    return a.sharedData() == b.sharedData() || a.data() == b.data();
}
} // namespace

bool AssetFile::operator==(const AssetFile& other) const {
    if (!sameBytes(*baseVariant_, *other.baseVariant_)) return false;
    // With equal counts, finding each of our languages in the other file proves the two key sets
    // are the same, so no search the other way is needed.
    if (localizedVariants_.size() != other.localizedVariants_.size()) return false;
    for (const auto& [languageID, variant] : localizedVariants_) {
        const auto found = other.localizedVariants_.find(languageID);
        if (found == other.localizedVariants_.end() || !sameBytes(*found->second, *variant)) return false;
    }
    return true;
}

} // namespace facetry
