#pragma once

// Turns a command line into a command object. The class of a command word is found by its
// runtime class name among the code loaded so far; when it is not there, FacetryKit (which
// the tool does not link) is loaded by path and the class is looked up again.

#include <FacetryModel/FacetryModelExport.h>

#include <FacetryModel/ToolCommand.h>

#include <DKFoundation/Bundle.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facetry {

class FACETRY_MODEL_EXPORT ToolCommandRegistry {
public:
    static ToolCommandRegistry& shared();

    // Makes the command the line names (the program path removed), loading FacetryKit when
    // the class is not loaded yet. Throws the parse errors, "Invalid command name ...",
    // "Unknown command: ..." and the loader's error.
    std::unique_ptr<ToolCommand> command(const std::vector<std::string>& processArguments) const;

    // True when the command's class is not in the code loaded so far; loads nothing.
    bool commandObjectRequiresKitAPIs(const std::vector<std::string>& processArguments) const;

    // "export-image" gives "FacettoolExportImageCommand".
    static std::string className(std::string_view command);
    ToolCommand::ClassFactory commandClass(std::string_view command) const;

    // Where FacetryKit's bundle is looked for, in order: "FacetryKit.framework" in each
    // absolute entry of LD_LIBRARY_PATH, then beside FacetryModel's own bundle; each folder once.
    static std::vector<std::string> kitBundleCandidates();
    // The first candidate that opens as a bundle; none when no candidate does.
    static std::shared_ptr<dk::Bundle> kitBundle();

private:
    ToolCommandRegistry() = default;
    std::optional<ToolCommand::ClassFactory> loadKitAndFindClass(const std::string& className) const;
};

// The absolute entries of a search path such as LD_LIBRARY_PATH, in order. Empty entries
// (which the loader takes as the current folder) and relative ones would make what is
// found depend on where the tool is started, so they are left out.
FACETRY_MODEL_EXPORT std::vector<std::string> absoluteSearchFolders(std::string_view searchPath);

// The folder that holds FacetryModel's framework bundle; FacetryKit is installed beside it.
FACETRY_MODEL_EXPORT std::string facetryModelFrameworksFolder();

} // namespace facetry
