/*
 * Manages the per-language variants of one named asset: which exist, importing, removing and
 * peeking at them. A change takes the file from asset(), edits it and stores it back under the
 * same name through modifyAssetStore(). Importing has two steps, since beginImport() records the
 * language that storeImportedVariant() later writes to.
 */
#include <FacetryKit/LocalizationSheet.h>

#include <FacetryKit/ImageAssetInspector.h>

namespace facetry {

AssetLocalizationSheet::AssetLocalizationSheet(std::shared_ptr<IconComposition> composition, AssetName assetName,
                                               dk::Binding<bool> showingAssetLocalizationSheet)
    : composition_(std::move(composition)), assetName_(std::move(assetName)),
      showing_(std::move(showingAssetLocalizationSheet)) {}

std::vector<DisplayableLanguage> AssetLocalizationSheet::rows() const {
    return filteredLanguages(sortedLanguages(composition_->specializableLanguageIDs()), languageFilter);
}

bool AssetLocalizationSheet::hasVariant(const Localization::LanguageID& language) const {
    const auto file = asset();
    return file && file->hasExplicitVariant(language);
}

std::string AssetLocalizationSheet::variantPath(const Localization::LanguageID& language) const {
    return language.lprojName() + "/" + assetName_.fileName;
}

bool AssetLocalizationSheet::showsRemoveButton(const Localization::LanguageID& language) const {
    return hasVariant(language) && (hoveredRow == language || selectedLanguages.contains(language));
}

std::vector<std::string> AssetLocalizationSheet::importerExtensions() const {
    // Variants share the asset's file name, so only extensions of its own type are offered.
    return imageAssetInspector::extensionsMatching(assetName_);
}

void AssetLocalizationSheet::pointerLeft(const Localization::LanguageID& language) {
    // The pointer may already have entered another row when this arrives, and that row's hover
    // must not be cleared.
    if (hoveredRow == language) hoveredRow.reset();
}

void AssetLocalizationSheet::removeVariants(const LanguageIDSet& languages) const {
    for (const auto& language : languages) {
        // Fetched anew for each language, so every edit builds on the removal stored just before.
        auto file = asset();
        // A language without a variant has nothing to undo.
        if (!file || !file->hasExplicitVariant(language)) continue;
        file->setLocalizedVariant(std::optional<AssetFile::Data>(), language);
        composition_->modifyAssetStore([&](IconComposition::AssetStore& store) { store.set(assetName_, *file); });
    }
}

void AssetLocalizationSheet::beginImport(const Localization::LanguageID& language) {
    if (!importEnabled()) return;
    languageForAssetLoading = language;
    showingAssetImporterSheet = true;
}

void AssetLocalizationSheet::storeImportedVariant(const IncomingImageAsset& incoming) {
    // Only beginImport() shows the importer, and it names the language first.
    const Localization::LanguageID language = DK_UNWRAP(languageForAssetLoading);
    // If the asset no longer exists, nothing is stored, but the importer still closes.
    if (auto file = asset()) {
        // Only the base data of the imported file is used. Its own name is ignored, and the result
        // stays under assetName_.
        file->setLocalizedVariant(incoming.assetFile.snapshot().baseVariantData, language);
        composition_->modifyAssetStore([&](IconComposition::AssetStore& store) { store.set(assetName_, *file); });
    }
    showingAssetImporterSheet = false;
}

bool AssetLocalizationSheet::togglePeekview() {
    // False tells the caller that nothing was toggled: the selection is not a single language, or
    // that language has no variant.
    if (selectedLanguages.size() != 1) return false;
    const Localization::LanguageID selected = *selectedLanguages.begin();
    if (!hasVariant(selected)) return false;
    // Toggling on the current target closes it; on any other language it moves the peek there.
    if (peekviewTarget == selected) {
        peekviewTarget.reset();
    } else {
        peekviewTarget = selected;
    }
    return true;
}

bool AssetLocalizationSheet::isPeekviewPresented(const Localization::LanguageID& language) const {
    // The selection is checked again, so selecting another row hides the peek although the target
    // stays set. Selecting only that language again brings it back.
    return peekviewTarget == language && selectedLanguages.size() == 1 && selectedLanguages.contains(language);
}

} // namespace facetry
