// "--export-intermediate-representation": the document, fully specialised for one platform,
// written as an asset catalog into "output-directory", with the document's diagnostics as the
// command's output.

#include "catalog/CatalogDiagnostics.h"
#include "catalog/CatalogWriter.h"

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/ToolCommand.h>

namespace facetry {

class ToolCommand::ExportIntermediateRepresentation final : public ToolCommand {
public:
    explicit ExportIntermediateRepresentation(Arguments arguments) : ToolCommand(std::move(arguments)) {}
    static Arguments::Grammar argumentGrammar() {
        return {{"platform", Arguments::ArgumentKind::value}, {"output-directory", Arguments::ArgumentKind::value}};
    }

    void run() override {
        // The document first, so that an unreadable document is reported before a missing
        // argument.
        const std::shared_ptr<IconComposition> icon = arguments.readInputIcon();
        const std::string inputName = arguments.requiredInputIconPath().lastPathComponent();
        const dk::FilePath outputDirectory = arguments.requiredOutputDirectoryPath();
        const Platform platform = Platform::requiredPlatform(arguments.requiredArgument("platform"));
        const IconComposition::SpecializationResults results = icon->fullySpecialize(platform);
        AssetCatalog::writeAssetCatalog(*icon, inputName, results, outputDirectory);
        output("diagnostics", AssetCatalog::exportDiagnostics(*icon));
    }
};

FACETRY_REGISTER_TOOL_COMMAND(ToolCommand::ExportIntermediateRepresentation,
                              "FacettoolExportIntermediateRepresentationCommand");

} // namespace facetry
