/*
 * Builds the catalog as a tree of file wrappers and writes it to disk in a single call at the end.
 * The sets are gathered in a CatalogNamespace first, because the icon stack refers to them through
 * its name tables.
 */
#include "catalog/CatalogWriter.h"

#include "catalog/AssetSets.h"
#include "catalog/IconStackFolders.h"

namespace facetry::AssetCatalog {

DKFileWrapper::Children makeAssetCatalogWrapper(const std::string& baseName, const IconComposition& composition,
                                                const IconComposition::SpecializationResults& specializationResults) {
    CatalogNamespace assets(baseName + "_Assets");
    addImageSets(assets, composition, specializationResults);
    addColorSets(assets, composition);
    addGradientSets(assets, composition);

    CatalogJSON namespaceManifest;
    namespaceManifest.providesNamespace = true;
    // A copy, since assets is still needed for the icon stack below; a set added to assets after
    // this point would not reach the folder.
    DKFileWrapper::Children namespaceChildren = assets.children;
    namespaceChildren.emplace("Contents.json", DKFileWrapper::regularFile(encodeCatalogJSON(namespaceManifest)));

    DKFileWrapper::Children iconStackChildren;
    makeIconStackWrapper(composition, assets, iconStackChildren);

    DKFileWrapper::Children children;
    children.emplace("Contents.json", DKFileWrapper::regularFile(encodeCatalogJSON(CatalogJSON{})));
    children.emplace(assets.name, DKFileWrapper::directory(std::move(namespaceChildren)));
    children.emplace(baseName + ".iconstack", DKFileWrapper::directory(std::move(iconStackChildren)));
    return children;
}

dk::FilePath writeAssetCatalog(IconComposition& composition, const std::string& inputName,
                               const IconComposition::SpecializationResults& specializationResults,
                               const dk::FilePath& outputDirectory) {
    // Both calls change the caller's composition in place, so the diagnostics that the export
    // command gathers afterwards see the changed one.
    composition.promoteNoneFillsToEachAppearance();
    composition.makeAbstractIdiomsConcrete();

    // The base name is not sanitised: it comes from the document's own file name, which is
    // already one plain entry.
    const std::string baseName = dk::FilePath("/" + inputName).deletingPathExtension().lastPathComponent();
    // Building the tree refuses a child name that is not one plain entry, before anything
    // on disk changes.
    const DKFileWrapperPtr catalog =
        DKFileWrapper::directory(makeAssetCatalogWrapper(baseName, composition, specializationResults));
    // The document's extension stays in the catalog's name but not in the folders inside: Foo.icon
    // gives Foo.icon.anvilassets, holding Foo_Assets and Foo.iconstack.
    const dk::FilePath target =
        outputDirectory.appendingPathComponent(inputName + "." + std::string(catalogPathExtension));
    catalog->write(target.absolutePath());
    return target;
}

} // namespace facetry::AssetCatalog
