#include "FacetryModel/IconComposition.h"
#include "FacetryModel/IconCompositionSnapshot.h"
#include "FacetryModel/ToolCommand.h"

#include <DKFoundation/DKFileManager.h>

namespace facetry {

ToolCommand::IconMutatingCommand::IconMutatingCommand(Arguments arguments) : ToolCommand(std::move(arguments)) {}

void ToolCommand::IconMutatingCommand::run() {
    if (!arguments.inputDocumentPath) throw missingInputDocumentPathError();
    auto icon = arguments.readInputIcon();
    process(*icon);
    write(*icon);
}

void ToolCommand::IconMutatingCommand::process(IconComposition&) {
    DK_FATAL(runtimeTypeName(typeid(*this)) + " has not overridden required method");
}

void ToolCommand::IconMutatingCommand::write(IconComposition& icon) {
    // Any command whose grammar accepts "output-file" writes there; otherwise in place.
    std::optional<dk::FilePath> target = arguments.optionalOutputFilePath();
    if (!target) target = arguments.inputDocumentPath;
    if (!target) throw missingInputDocumentPathError();
    const DKFileWrapperPtr package = snapshotOf(icon).serialize();
    overwrite(*target, *package, true);
}

bool ToolCommand::IconMutatingCommand::canReplaceExistingDirectory(const dk::FilePath& path) const {
    if (path.pathExtension() == "icon") return true;
    const std::string manifest = path.appendingPathComponent("icon.json").absolutePath();
    return DKFileManager::fileExists(manifest) && !DKFileManager::directoryExists(manifest);
}

} // namespace facetry
