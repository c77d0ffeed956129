#include "FacetryModel/IconComposition.h"
#include "FacetryModel/IconCompositionSnapshot.h"
#include "FacetryModel/ToolCommand.h"

#include <DKFoundation/BuildingBlocks.h>
#include <DKFoundation/DKFileManager.h>

#include <sys/stat.h>

namespace facetry {

namespace {

// Whether two paths lead to one item, through links or by different spellings.
bool isSameItem(const dk::FilePath& a, const dk::FilePath& b) {
    struct stat first, second;
    return ::stat(a.absolutePath().c_str(), &first) == 0 && ::stat(b.absolutePath().c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string describedEntry(const LeftOutPackageEntry& entry) { return curlyQuoted(entry.path) + " " + entry.reason; }

} // namespace

ToolCommand::IconMutatingCommand::IconMutatingCommand(Arguments arguments) : ToolCommand(std::move(arguments)) {}

void ToolCommand::IconMutatingCommand::run() {
    if (!arguments.inputDocumentPath) throw missingInputDocumentPathError();
    std::vector<LeftOutPackageEntry> leftOut;
    auto icon = arguments.readInputIcon(&leftOut);
    process(*icon);
    answerForLeftOutEntries(leftOut);
    write(*icon);
}

void ToolCommand::IconMutatingCommand::process(IconComposition&) {
    DK_FATAL(runtimeTypeName(typeid(*this)) + " has not overridden required method");
}

dk::FilePath ToolCommand::IconMutatingCommand::targetPath() const {
    // Any command whose grammar accepts "output-file" writes there; otherwise in place.
    std::optional<dk::FilePath> target = arguments.optionalOutputFilePath();
    if (!target) target = arguments.inputDocumentPath;
    if (!target) throw missingInputDocumentPathError();
    return *target;
}

void ToolCommand::IconMutatingCommand::answerForLeftOutEntries(const std::vector<LeftOutPackageEntry>& leftOut) const {
    if (leftOut.empty()) return;
    const dk::FilePath target = targetPath();
    const dk::FilePath input = *arguments.inputDocumentPath;
    std::vector<std::string> described;
    for (const auto& entry : leftOut) described.push_back(describedEntry(entry));
    // Writing over the input would delete what could not be read: nothing is written then.
    if (target == input || isSameItem(target, input)) {
        throw DKError::make("Could not rewrite " + curlyQuoted(input.absolutePath()) +
                            " in place: " + dk::joined(described, ", ", " and ") +
                            "; the rewritten document would be without " + (leftOut.size() == 1 ? "it." : "them."));
    }
    // The input stays as it is; the new document is written without them, and the user is told.
    for (const auto& entry : leftOut) {
        try {
            FileHandle::standardError()->write("Left out " + curlyQuoted(entry.path) + ", which " + entry.reason +
                                               ".\n");
        } catch (const DKError&) {
        }
    }
}

void ToolCommand::IconMutatingCommand::write(IconComposition& icon) {
    const DKFileWrapperPtr package = snapshotOf(icon).serialize();
    overwrite(targetPath(), *package, true);
}

bool ToolCommand::IconMutatingCommand::canReplaceExistingDirectory(const dk::FilePath& path) const {
    // A package is a folder holding "icon.json"; a folder merely named like one may hold anything
    // of the user's. An empty folder has nothing to lose.
    const std::string manifest = path.appendingPathComponent("icon.json").absolutePath();
    if (DKFileManager::fileExists(manifest) && !DKFileManager::directoryExists(manifest)) return true;
    if (!path.directoryExistsInFileSystem()) return true;
    try {
        return path.directoryEntryNames().empty();
    } catch (const DKError&) {
        return false;
    }
}

} // namespace facetry
