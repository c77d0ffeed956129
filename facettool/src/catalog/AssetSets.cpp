/*
 * Fills a catalog's namespace folder with image, colour and gradient sets made from one
 * composition. Each adding function puts set folders into the children and records the qualified
 * name under which each set is found later. Colours must be added before gradients, since a
 * gradient's manifest looks up its colour names in the table the colour pass fills. Both of these
 * passes walk the same list of fills, so set numbers follow document order.
 */
#include "catalog/AssetSets.h"

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <algorithm>

namespace facetry::AssetCatalog {

namespace {

void appendFills(std::vector<IconFill>& fills, const SpecializableProperty<IconFill>& property) {
    fills.push_back(property.defaultValue());
    for (const auto& entry : property.specializations()) fills.push_back(entry.value);
}

// These four kinds have to match those for which catalogFill looks up a gradient name; a kind left
// out here would get no set and end in a fatal error there.
bool isGradient(const IconFill& fill) {
    switch (fill.kind) {
    case IconFill::Kind::automaticGradient:
    case IconFill::Kind::linearGradient:
    case IconFill::Kind::systemLight:
    case IconFill::Kind::systemDark: return true;
    default: return false;
    }
}

// The gradient a system fill stands for; other gradients stand for themselves.
const IconFill& concreteGradient(const IconFill& fill) {
    if (fill.kind == IconFill::Kind::systemLight) return IconFill::systemLightChicletGradient();
    if (fill.kind == IconFill::Kind::systemDark) return IconFill::systemDarkChicletGradient();
    return fill;
}

// Yields just the colours a set will name: one for an automatic gradient, two for a linear one.
// System fills are resolved first, so that the colours of the gradient they stand for are
// registered before makeGradientSetWrapper asks for them.
void appendColors(std::vector<IconColor>& colors, const IconFill& fill) {
    switch (fill.kind) {
    case IconFill::Kind::none:
    case IconFill::Kind::automatic: return;
    case IconFill::Kind::solid:
    case IconFill::Kind::automaticGradient: colors.push_back(fill.primaryColor); return;
    case IconFill::Kind::linearGradient:
        colors.push_back(fill.primaryColor);
        colors.push_back(fill.secondaryColor);
        return;
    case IconFill::Kind::systemLight:
    case IconFill::Kind::systemDark: appendColors(colors, concreteGradient(fill)); return;
    }
}

DKFileWrapperPtr manifestFolder(const auto& record) {
    return DKFileWrapper::directory({{"Contents.json", DKFileWrapper::regularFile(encodeCatalogJSON(record))}});
}

} // namespace

std::vector<IconFill> collectFills(const IconComposition& composition) {
    std::vector<IconFill> fills;
    appendFills(fills, composition.fill());
    for (const auto& group : composition.groups()) {
        for (const auto& layer : group->layers()) appendFills(fills, layer->fill());
    }
    return fills;
}

std::vector<IconColor> collectFillColors(const IconComposition& composition) {
    std::vector<IconColor> colors;
    for (const IconFill& fill : collectFills(composition)) appendColors(colors, fill);
    return colors;
}

DKFileWrapperPtr makeImageSetWrapper(const std::string& pathExtension, const std::optional<std::string>& colorSpaceName,
                                     bool mirrorable, const AssetFile& assetFile) {
    // The snapshot is a local value, so its data can be moved into the file wrappers below
    // although the asset file is const.
    AssetFile::Snapshot bytes = assetFile.snapshot();
    ImageSetJSON manifest;
    manifest.colorSpaceForUntaggedSVGColors = colorSpaceName;
    DKFileWrapper::Children children;

    ImageSetJSON::ImageRepEntry base;
    base.filename = (mirrorable ? "image-left-to-right-base." : "image.") + pathExtension;
    if (mirrorable) base.languageDirection = "left-to-right";
    manifest.images.push_back(base);
    children.emplace(base.filename, DKFileWrapper::regularFile(std::move(bytes.baseVariantData)));

    // Holds pointers into the snapshot, so that sorting by locale moves no image data. The sort
    // makes the manifest's entry order independent of the container's own order.
    std::vector<std::pair<std::string, AssetFile::Data*>> variants;
    for (auto& [language, data] : bytes.variantData) variants.emplace_back(language.localeID, &data);
    std::sort(variants.begin(), variants.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [language, data] : variants) {
        ImageSetJSON::ImageRepEntry entry;
        // Extension "svg" and locale "fr" give "image-base-fr.svg"; the manifest entry and the
        // child must carry the same name.
        entry.filename = "image-base-" + language + "." + pathExtension;
        entry.locale = language;
        manifest.images.push_back(entry);
        children.emplace(entry.filename, DKFileWrapper::regularFile(std::move(*data)));
    }
    if (!variants.empty()) manifest.localizable = true;

    children.emplace("Contents.json", DKFileWrapper::regularFile(encodeCatalogJSON(manifest)));
    return DKFileWrapper::directory(std::move(children));
}

void addImageSets(CatalogNamespace& folder, const IconComposition& composition,
                  const IconComposition::SpecializationResults& specializationResults) {
    // The asset pointers below refer to entries reached through this local, so it has to live
    // until the last loop is done.
    const auto store = composition.assetStore();
    std::vector<const std::pair<const AssetName, AssetFile>*> assets;
    for (const auto& entry : store.assets) {
        if (specializationResults.referencedAssetNames.contains(entry.first)) assets.push_back(&entry);
    }
    std::sort(assets.begin(), assets.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

    std::optional<std::string> colorSpaceName;
    if (composition.assumedSVGColorSpace() == AssumedSVGColorSpace::displayP3) colorSpaceName = "display-p3";
    for (const auto* asset : assets) {
        const AssetName& name = asset->first;
        // Two assets displayed as "Logo" get "Logo.imageset" and "Logo 2.imageset"; an empty
        // display name gives "Image.imageset".
        const std::string setFileName =
            uniqueSanitizedFileName(name.displayName(), "imageset", folder.usedNames, "Image");
        const bool mirrorable = specializationResults.mirrorableAssetNames.contains(name);
        folder.children.emplace(setFileName,
                                makeImageSetWrapper(name.pathExtension(), colorSpaceName, mirrorable, asset->second));
        // The reference name is cut from the final folder name, so it carries the counter too:
        // "Logo 2.imageset" loses nine characters and becomes "Logo 2".
        const std::string setName = setFileName.substr(0, setFileName.size() - std::string_view(".imageset").size());
        folder.imageNames.emplace(name, folder.qualifiedName(setName));
    }
}

DKFileWrapperPtr makeColorSetWrapper(const IconColor& color) {
    ColorSetJSON manifest;
    manifest.colors.push_back({catalogColor(color)});
    return manifestFolder(manifest);
}

void addColorSets(CatalogNamespace& folder, const IconComposition& composition) {
    for (const IconColor& color : collectFillColors(composition)) {
        ValueKey key(color);
        if (folder.setNames.colorNames.contains(key)) continue;
        // The number comes from the table's size, and repeats are skipped before this point, so
        // numbers run without gaps: after three distinct colours the next set is "Color-4".
        const std::string setName = "Color-" + std::to_string(folder.setNames.colorNames.size() + 1);
        folder.children.emplace(setName + ".colorset", makeColorSetWrapper(color));
        folder.setNames.colorNames.emplace(std::move(key),
                                           IconComponentColorName::named(folder.qualifiedName(setName)));
    }
}

// The fill's colours must already be in the tables, as colorName ends in a fatal error for an
// unknown one.
DKFileWrapperPtr makeGradientSetWrapper(const IconFill& fill, const SetNameTables& names) {
    const IconFill& gradient = concreteGradient(fill);
    GradientSetJSON manifest;
    manifest.primaryColor = names.colorName(gradient.primaryColor);
    manifest.orientation = gradient.orientation;
    switch (gradient.kind) {
    case IconFill::Kind::linearGradient:
        manifest.type = "linear-gradient";
        manifest.secondaryColor = names.colorName(gradient.secondaryColor);
        break;
    case IconFill::Kind::automaticGradient: manifest.type = "automatic-gradient"; break;
    default: DK_FATAL("Unreachable code has been reached");
    }
    return manifestFolder(manifest);
}

void addGradientSets(CatalogNamespace& folder, const IconComposition& composition) {
    for (const IconFill& fill : collectFills(composition)) {
        if (!isGradient(fill)) continue;
        // The key is made from the fill as the document has it, not from the gradient it stands
        // for, because catalogFill looks it up by that same fill. A system fill and a linear
        // gradient with the same colours therefore get a set each.
        ValueKey key(fill);
        if (folder.setNames.gradientNames.contains(key)) continue;
        const std::string setName = "Gradient-" + std::to_string(folder.setNames.gradientNames.size() + 1);
        folder.children.emplace(setName + ".iconstackgradient", makeGradientSetWrapper(fill, folder.setNames));
        folder.setNames.gradientNames.emplace(std::move(key),
                                              IconComponentGradientName::named(folder.qualifiedName(setName)));
    }
}

} // namespace facetry::AssetCatalog
