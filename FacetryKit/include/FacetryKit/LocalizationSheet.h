#pragma once

// The sheet that manages the localized variants of one asset, without widgets:
// per document language whether the asset has a variant, importing a file as
// one, a large preview, and removing variants. Every change goes to the
// document at once; "OK" only closes the sheet.
//
// Main thread only.

#include <FacetryKit/FacetryKitExport.h>

#include <optional>
#include <string>
#include <vector>

#include <FacetryKit/LanguageSheets.h>
#include <FacetryModel/AssetFile.h>

namespace facetry {

class FACETRY_KIT_EXPORT AssetLocalizationSheet {
public:
    static constexpr const char* addLanguagesTitle = "Add Languages\u2026";
    static constexpr const char* okTitle = "OK";
    static constexpr double thumbnailCanvasSize = 28;
    static constexpr double thumbnailInset = 2;
    static constexpr double previewCanvasSize = 258;
    static constexpr double previewInset = 8;

    AssetLocalizationSheet(std::shared_ptr<IconComposition> composition, AssetName assetName,
                           dk::Binding<bool> showingAssetLocalizationSheet);

    bool showingAddLanguagesSheet = false;
    std::string languageFilter;
    std::optional<Localization::LanguageID> languageForAssetLoading;
    bool showingAssetImporterSheet = false;
    std::optional<Localization::LanguageID> hoveredRow;
    LanguageIDSet selectedLanguages;
    std::optional<Localization::LanguageID> peekviewTarget;

    const std::shared_ptr<IconComposition>& composition() const { return composition_; }
    const AssetName& assetName() const { return assetName_; }

    // The document's languages by name, filtered.
    std::vector<DisplayableLanguage> rows() const;
    bool hasVariant(const Localization::LanguageID& language) const;
    // "<language>.lproj/<file name>", where the variant lives in the package.
    std::string variantPath(const Localization::LanguageID& language) const;
    // Import is possible only for an asset name of a known image type.
    bool importEnabled() const { return assetName_.presumedFileType().has_value(); }
    bool showsRemoveButton(const Localization::LanguageID& language) const;
    bool showsImportPlus(const Localization::LanguageID& language) const { return hoveredRow == language; }
    // The importer takes files of the asset's own type only.
    std::vector<std::string> importerExtensions() const;

    void pointerEntered(const Localization::LanguageID& language) { hoveredRow = language; }
    void pointerLeft(const Localization::LanguageID& language);

    // One asset-store write per language that has a variant.
    void removeVariants(const LanguageIDSet& languages) const;
    void beginImport(const Localization::LanguageID& language);
    // The chosen file's image becomes the variant of the language being loaded.
    void storeImportedVariant(const IncomingImageAsset& incoming);
    // Space: opens or closes the large preview of the one selected row that has a
    // variant; false when the key is not handled.
    bool togglePeekview();
    bool isPeekviewPresented(const Localization::LanguageID& language) const;
    void dismissPeekview() { peekviewTarget.reset(); }

    void close() const { showing_.setValue(false); }

private:
    // A copy of the one file, to edit and store back; the store itself is not copied.
    std::optional<AssetFile> asset() const {
        if (const auto* file = composition_->asset(assetName_)) return *file;
        return std::nullopt;
    }

    std::shared_ptr<IconComposition> composition_;
    AssetName assetName_;
    dk::Binding<bool> showing_;
};

} // namespace facetry
