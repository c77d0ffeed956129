/*
 * Builds the icon-stack folder by walking the composition's groups and their layers, making a
 * folder with its own manifest for each one kept. Property values go through the per-slot
 * serializers, while images and fills are turned into references using the tables in the
 * CatalogNamespace, which must therefore be filled beforehand. Each parent manifest lists its
 * children by folder name, so it is encoded only after the loop over them has ended.
 */
#include "catalog/IconStackFolders.h"

#include "catalog/PropertyArrays.h"

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/ToolCommandArguments.h>

namespace facetry::AssetCatalog {

namespace {

DKFileWrapperPtr regularFile(Bytes bytes) { return DKFileWrapper::regularFile(std::move(bytes)); }

// A name given by hand can be empty; the folder then takes the member's default name.
std::string folderDisplayName(const std::optional<std::string>& name, std::string_view defaultName) {
    return name && !name->empty() ? *name : std::string(defaultName);
}

// Converts each fill, the default included, into its catalog form through the set name tables.
PropertyArray<IconComponentFill> serializedFills(const SpecializableProperty<IconFill>& fill,
                                                 const SetNameTables& names) {
    return serializedSpecializations(fill, [&](const IconFill& value) { return catalogFill(value, names); });
}

} // namespace

std::optional<IconComponentImageName> catalogImageName(const std::optional<SpecializationSlot>& slot,
                                                       const std::optional<AssetName>& assetName,
                                                       const IconComposition::Layer& layer,
                                                       const CatalogNamespace& assets) {
    // Comes before the name check, so a layer whose default image name is empty is not an error;
    // only a value that belongs to a slot must have a name.
    if (!slot) return std::nullopt;
    if (!assetName)
        throw DKError::make("The layer " + curlyQuoted(layer.inspectedName()) + " does not have an image name.");
    auto found = assets.imageNames.find(*assetName);
    if (found == assets.imageNames.end()) {
        throw DKError::make("The layer " + curlyQuoted(layer.inspectedName()) + " references an image named " +
                            curlyQuoted(assetName->fileName) + " that does not exist.");
    }
    return IconComponentImageName::named(found->second);
}

DKFileWrapperPtr makeLayerWrapper(const IconComposition::Layer& layer, const CatalogNamespace& assets) {
    LayerJSON manifest;
    manifest.fill = serializedFills(layer.fill(), assets.setNames);
    // Maps the property directly because the converting overload of serializedSpecializations
    // drops the slot, and catalogImageName needs it to tell the default from a slot's value.
    manifest.image = serializedSpecializations(
        layer.imageName().map([&](const std::optional<SpecializationSlot>& slot, const std::optional<AssetName>& name) {
            return catalogImageName(slot, name, layer, assets);
        }));
    manifest.isGlass = serializedSpecializations(layer.isGlass());
    // Visibility has no field of its own in the manifest: a hidden layer is expressed as opacity
    // 0.
    manifest.opacity = serializedOpacity(layer.opacity(), layer.isHidden());
    manifest.blendMode = serializedSpecializations(layer.blendMode());
    manifest.frame = serializedFrames(layer);
    return DKFileWrapper::directory({{"Contents.json", regularFile(encodeCatalogJSON(manifest))}});
}

void makeIconStackWrapper(const IconComposition& composition, CatalogNamespace& assets,
                          DKFileWrapper::Children& children) {
    IconStackJSON manifest;
    manifest.canvasSize = serializedCanvasSize(composition.supportedPlatforms());
    manifest.background = serializedFills(composition.fill(), assets.setNames);

    for (const auto& group : composition.groups()) {
        // The name is taken even when the group is left out, so later names do not shift
        // with the content of earlier groups.
        const std::string groupFolderName =
            uniqueSanitizedFileName(folderDisplayName(group->name(), "Group"), "iconstackgroup", assets.usedNames);
        const auto layers = group->layers();
        // A group without layers gets neither a folder nor an entry in the stack's list, so the
        // two stay in step.
        if (layers.empty()) continue;

        GroupJSON groupManifest;
        groupManifest.opacity = serializedOpacity(group->opacity(), group->isHidden());
        groupManifest.blendMode = serializedSpecializations(group->blendMode());
        groupManifest.lighting = serializedSpecializations(group->lighting());
        groupManifest.materialStrength = serializedSpecializations(group->blurMaterial(), catalogMaterialStrength);
        groupManifest.shadow = serializedSpecializations(group->shadow());
        groupManifest.translucency = serializedSpecializations(group->translucency(), catalogTranslucency);
        groupManifest.specular = serializedSpecializations(group->specular());

        DKFileWrapper::Children groupChildren;
        // Starts empty for each group, so layers named Circle in two different groups do not
        // compete for a name. Group folders instead draw on assets.usedNames, which lasts for the
        // whole catalog.
        UsedFileNames layerNames;
        for (const auto& layer : layers) {
            const std::string layerFolderName =
                uniqueSanitizedFileName(folderDisplayName(layer->name(), "Layer"), "iconstacklayer", layerNames);
            // An image error thrown here leaves the whole function, before writeAssetCatalog has
            // written anything.
            groupChildren.emplace(layerFolderName, makeLayerWrapper(*layer, assets));
            // The list holds the sanitised, unique folder name and not the layer's display name,
            // since the manifest finds the folder by this name alone.
            groupManifest.layers.push_back({layerFolderName});
        }
        groupChildren.emplace("Contents.json", regularFile(encodeCatalogJSON(groupManifest)));
        children.emplace(groupFolderName, DKFileWrapper::directory(std::move(groupChildren)));
        manifest.groups.push_back({groupFolderName});
    }
    // Written even when no group was kept; the groups list is then empty.
    children.emplace("Contents.json", regularFile(encodeCatalogJSON(manifest)));
}

} // namespace facetry::AssetCatalog
