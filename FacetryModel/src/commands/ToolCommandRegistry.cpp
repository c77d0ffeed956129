/*
 * Finds the class that carries out a command word and creates the command from the process
 * arguments. The word is turned into a class name and looked up in DKClassRegistry; if it is not
 * registered there, FacetryKit is searched for, loaded, and the registry asked again. A missing
 * FacetryKit is fatal only for a class it is known to define, while other unmatched words end as
 * an "Unknown command" error.
 */
#include "FacetryModel/ToolCommandRegistry.h"

#include <FacetryModel/FacetryModelBundle.h>

#include <DKFoundation/BuildingBlocks.h>
#include <DKFoundation/DKClassRegistry.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace facetry {

namespace {

constexpr std::string_view kitFrameworkName = "FacetryKit.framework";

// Command classes that FacetryKit defines. Only for these is a missing FacetryKit a broken
// installation; any other word that names no class is simply not a command.
bool isKitCommandClass(std::string_view className) { return className == "FacettoolExportImageCommand"; }

// Lowers the letters that do not start a word, so "EXPORT" and "export" both give "Export". The
// cast to unsigned char is needed because the cctype functions are undefined for negative char
// values.
std::string capitalized(std::string_view piece) {
    std::string result;
    bool startOfWord = true;
    for (char c : piece) {
        const auto byte = static_cast<unsigned char>(c);
        result.push_back(char(startOfWord ? std::toupper(byte) : std::tolower(byte)));
        startOfWord = std::isspace(byte) != 0;
    }
    return result;
}

} // namespace

// Splits at ":" and keeps absolute entries in their order: "/a::lib:/b" gives "/a" and "/b". Empty
// and relative entries, which would depend on the current folder, are dropped.
std::vector<std::string> absoluteSearchFolders(std::string_view searchPath) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    // With "<=", the entry after a trailing ":" is visited too, as an empty one; start then
    // becomes size + 1 and the loop ends.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) end = searchPath.size();
        std::string_view entry = searchPath.substr(start, end - start);
        if (entry.starts_with('/')) folders.emplace_back(entry);
        start = end + 1;
    }
    return folders;
}

std::string facetryModelFrameworksFolder() {
    return dk::FilePath(facetryModelBundle()->bundlePath()).deletingLastPathComponent().absolutePath();
}

ToolCommandRegistry& ToolCommandRegistry::shared() {
    // Never deleted, so the registry stays usable while other static objects are destroyed at
    // exit.
    static ToolCommandRegistry* registry = new ToolCommandRegistry;
    return *registry;
}

// "export-image" gives "FacettoolExportImageCommand". Empty pieces are skipped, so "export--image"
// gives the same name, and a word made only of dashes, or an empty one, throws.
std::string ToolCommandRegistry::className(std::string_view command) {
    std::string name = "Facettool";
    bool anyPiece = false;
    std::size_t start = 0;
    while (start <= command.size()) {
        std::size_t end = command.find('-', start);
        if (end == std::string_view::npos) end = command.size();
        if (end > start) {
            name += capitalized(command.substr(start, end - start));
            anyPiece = true;
        }
        start = end + 1;
    }
    if (!anyPiece) throw DKError::make("Invalid command name " + curlyQuoted(command));
    return name + "Command";
}

// The order is the priority: folders from LD_LIBRARY_PATH come first, then the folder that holds
// FacetryModel. Duplicates keep their first place.
std::vector<std::string> ToolCommandRegistry::kitBundleCandidates() {
    const char* searchPath = std::getenv("LD_LIBRARY_PATH");
    std::vector<std::string> folders = absoluteSearchFolders(searchPath ? searchPath : "");
    folders.push_back(facetryModelFrameworksFolder());
    std::vector<std::string> candidates;
    for (const auto& folder : folders) {
        std::string candidate = dk::FilePath(folder).appendingPathComponent(kitFrameworkName).absolutePath();
        // After a re-execution the search path already ends with FacetryModel's folder.
        if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end())
            candidates.push_back(std::move(candidate));
    }
    return candidates;
}

// The first candidate that opens wins; null means that none did.
std::shared_ptr<dk::Bundle> ToolCommandRegistry::kitBundle() {
    for (const auto& candidate : kitBundleCandidates()) {
        if (auto bundle = dk::Bundle::open(candidate)) return bundle;
    }
    return nullptr;
}

std::optional<ToolCommand::ClassFactory> ToolCommandRegistry::loadKitAndFindClass(const std::string& className) const {
    auto bundle = kitBundle();
    if (!bundle) {
        // Returning nullopt lets commandClass report an unknown command to the user.
        if (!isKitCommandClass(className)) return std::nullopt;
        std::vector<std::string> quoted;
        for (const auto& candidate : kitBundleCandidates()) quoted.push_back(curlyQuoted(candidate));
        DK_FATAL("FacetryKit.framework should be adjacent to FacetryModel.framework. Could not find it in: " +
                 dk::joined(quoted, ", ", " or "));
    }
    // The lookup must follow the load: commandClass comes here only when the class was not
    // registered before.
    bundle->load();
    return DKClassRegistry::shared().factory<ToolCommand>(className);
}

ToolCommand::ClassFactory ToolCommandRegistry::commandClass(std::string_view command) const {
    const std::string name = className(command);
    std::optional<ToolCommand::ClassFactory> factory;
    // A registered class is used directly, so such commands work without FacetryKit.
    if (DKClassRegistry::shared().contains(name)) {
        factory = DKClassRegistry::shared().factory<ToolCommand>(name);
    } else {
        factory = loadKitAndFindClass(name);
    }
    if (!factory) throw DKError::make("Unknown command: " + curlyQuoted(command));
    return *factory;
}

std::unique_ptr<ToolCommand> ToolCommandRegistry::command(const std::vector<std::string>& processArguments) const {
    const std::string word = ToolCommand::Arguments::commandForArguments(processArguments);
    return commandClass(word).command(processArguments);
}

// Tests only whether the class is registered at this moment and loads nothing. It is therefore
// also true for a word that names no command, and can turn false once the class has been
// registered.
bool ToolCommandRegistry::commandObjectRequiresKitAPIs(const std::vector<std::string>& processArguments) const {
    const std::string word = ToolCommand::Arguments::commandForArguments(processArguments);
    return !DKClassRegistry::shared().contains(className(word));
}

} // namespace facetry
