#pragma once

// The "Image" row of the layer inspector without widgets: which image the
// selected layers show in one slot, its menu (replace from a file, copy the
// image, open the per-language sheet), and the completion of an image file
// importer that the asset localisation sheet shares.
//
// Main thread only.

#include <FacetryKit/FacetryKitExport.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKPasteboard.h>
#include <DKInterface/Binding.h>
#include <FacetryKit/MixedValues.h>
#include <FacetryModel/AssetFile.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/RenderingConfiguration.h>

namespace facetry {

// Several bindings edited as one: reading gives the common value (the fallback
// when they differ or there are none), writing stores into every binding in order.
template <typename T>
struct CombinedBinding {
    dk::Binding<T> binding;
    bool allEqual;
};

template <typename T>
CombinedBinding<T> combining(const std::vector<dk::Binding<T>>& bindings, T fallback) {
    const bool allEqual = uniformValue(currentValues(bindings)).has_value();
    // One copy, shared by both ends of the binding.
    const auto shared = std::make_shared<const std::vector<dk::Binding<T>>>(bindings);
    return {dk::Binding<T>(
                [shared, fallback] {
                    auto common = uniformValue(currentValues(*shared));
                    return common ? *common : fallback;
                },
                [shared](T value) {
                    for (const auto& binding : *shared) binding.setValue(value);
                }),
            allEqual};
}

namespace imageAssetInspector {

// What a file importer hands back: the chosen file's path, or its error.
using ImporterResult = std::variant<std::string, DKError>;

// Reads the chosen file as an image and hands it to `action`; an importer error
// and a file that is no image are reported on standard error ("Failed to import
// image: " and the error) and change nothing.
FACETRY_KIT_EXPORT void importImage(const ImporterResult& result,
                                    const std::function<void(const IncomingImageAsset&)>& action);

// The file extensions the replace importer accepts: SVG first, then what image
// import reads.
FACETRY_KIT_EXPORT const std::vector<std::string>& importableExtensions();
// The extensions of files of the asset's own type; none for a name of no known type.
FACETRY_KIT_EXPORT std::vector<std::string> extensionsMatching(const AssetName& name);

// The one language a configuration previews; none for base and the directions.
FACETRY_KIT_EXPORT std::optional<Localization::LanguageID> previewedLanguage(
    const RenderingConfiguration& configuration);

} // namespace imageAssetInspector

// One slot row: what its menu button says and what its items do.
class FACETRY_KIT_EXPORT ImageAssetSliceContent {
public:
    using Layers = std::vector<std::shared_ptr<IconComposition::Layer>>;
    using Slice = std::vector<dk::Binding<std::optional<AssetName>>>;

    static constexpr const char* noImageTitle = "(none)";
    static constexpr const char* multipleTitle = "Multiple";
    static constexpr const char* replaceTitle = "Replace\u2026";
    static constexpr const char* copyImageTitle = "Copy Image";
    static constexpr const char* localizeTitle = "Localize\u2026";
    static constexpr const char* multipleAssetsText = "Multiple Assets";

    ImageAssetSliceContent(std::shared_ptr<IconComposition> composition, Layers layers, Slice slice,
                           std::optional<Localization::LanguageID> languageID)
        : composition_(std::move(composition)), layers_(std::move(layers)), slice_(std::move(slice)),
          languageID_(std::move(languageID)) {}

    // The common file name, "(none)" when every layer shows no image, "Multiple" otherwise.
    std::string menuTitle() const;
    // The stored assets of the names the layers show (empty ones dropped), in layer order.
    std::vector<NamedAssetFile> namedAssets() const;
    // The one name every layer that shows an image shows; layers without one do not count.
    std::optional<AssetName> commonName() const;
    bool canCopyImage() const { return !namedAssets().empty(); }
    bool canLocalize() const { return commonName().has_value(); }

    // A file was chosen: the layers show it in this slot, stored under its file
    // name (replacing an asset of that name); layers named after their old base
    // image take the new image's name.
    void replace(const IncomingImageAsset& incoming) const;
    // The named assets' own bytes as one item each; the pasteboard is cleared
    // first, and assets that give no item are left out.
    void copyImage(DKPasteboard& pasteboard) const;

    const std::shared_ptr<IconComposition>& composition() const { return composition_; }
    const std::optional<Localization::LanguageID>& languageID() const { return languageID_; }

private:
    std::shared_ptr<IconComposition> composition_;
    Layers layers_;
    Slice slice_;
    std::optional<Localization::LanguageID> languageID_;
};

} // namespace facetry
