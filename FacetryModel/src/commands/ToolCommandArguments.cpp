/*
 * Parses a command line into an optional input document path, a command name, keyed values and
 * flags, then offers typed access to them. The constructor that takes a grammar lets head read the
 * leading part and goes on from the element where head stopped, checking names against the
 * grammar. Keyed lookups go through optionalArgument: the optional forms pass on its absence,
 * while the required forms turn absence into an error. Numbers and booleans use the lenient
 * readings, so malformed text does not raise an error there.
 */
#include "FacetryModel/ToolCommandArguments.h"

#include "FacetryModel/IconComposition.h"
#include "FacetryModel/IconCompositionSnapshot.h"
#include "FacetryModel/LenientReadings.h"
#include "FacetryModel/SpecializationAxes.h"

#include <DKFoundation/BuildingBlocks.h>
#include <DKFoundation/DKFileWrapper.h>
#include <DKFoundation/Locale.h>

namespace facetry {

namespace {

bool isArgumentName(std::string_view element) { return element.starts_with("--"); }

// A path from the command line made absolute against the current folder, without "." and ".."
// steps: "." run inside a package names that package, by its own name. When the current folder
// is gone a relative path stays relative: an error for the user, not a stop of the process.
dk::FilePath absoluteFilePath(std::string_view text) {
    return dk::FilePath(dk::FilePath::absolutePathRelativeToCurrentDirectory(text)).standardizingPath();
}

DKError missingRequiredArgumentError(std::string_view name) {
    return DKError::make("Missing required argument " + curlyQuoted("--" + std::string(name)));
}

} // namespace

std::string curlyQuoted(std::string_view text) { return dk::quotedName(text); }

DKError missingInputDocumentPathError() {
    return DKError::make("Missing required input document path, it should be an unnamed first argument");
}

// Takes parts that are already separated and checks them against no grammar.
ToolCommandArguments::ToolCommandArguments(std::string command, std::optional<dk::FilePath> inputDocumentPath,
                                           std::map<std::string, std::string> keyedValues,
                                           std::set<std::string> signals)
    : command(std::move(command)), inputDocumentPath(std::move(inputDocumentPath)), keyedValues(std::move(keyedValues)),
      signals(std::move(signals)) {}

// Needs no grammar, so it can run before the command, and therefore its grammar, is known. For
// "A", "--export", "--size", "5" it gives the path of A, the command "export" and consumed 2;
// without "A" consumed is 1.
ToolCommandArguments::Head ToolCommandArguments::head(const std::vector<std::string>& values) {
    Head result;
    std::size_t index = 0;
    if (!values.empty() && !isArgumentName(values[0])) {
        result.inputDocumentPath = absoluteFilePath(values[0]);
        index = 1;
    }
    // Also catches an empty list, a path with nothing after it, and a second unnamed element after
    // the path.
    if (index >= values.size() || !isArgumentName(values[index]))
        throw DKError::make("First argument should be a command name starting with " + curlyQuoted("--"));
    result.command = values[index].substr(2);
    result.consumed = index + 1;
    return result;
}

ToolCommandArguments::ToolCommandArguments(const std::vector<std::string>& values, const Grammar& grammar) {
    Head parsedHead = head(values);
    command = std::move(parsedHead.command);
    inputDocumentPath = std::move(parsedHead.inputDocumentPath);
    // The header has no step because the body advances by two for a value and by one for a flag.
    for (std::size_t index = parsedHead.consumed; index < values.size();) {
        const std::string& element = values[index];
        // The position in the message counts from one, over the whole list including the path and
        // the command.
        if (!isArgumentName(element))
            throw DKError::make("Expected argument name at position " + std::to_string(index + 1) + ", not " +
                                curlyQuoted(element));
        const std::string name = element.substr(2);
        auto kind = grammar.find(name);
        if (kind == grammar.end()) throw DKError::make("Unknown argument " + curlyQuoted(element));
        if (kind->second == ArgumentKind::value) {
            // Fails when the name is the last element, which also keeps the read of index + 1
            // below in range.
            if (index + 1 >= values.size())
                throw DKError::make("Missing required value for " + curlyQuoted(name) + " argument");
            // The value is taken whatever it looks like, even when it begins with "--".
            const std::string& value = values[index + 1];
            // Looked up before emplace, which would keep the earlier value and silently drop this
            // one.
            if (auto earlier = keyedValues.find(name); earlier != keyedValues.end())
                throw DKError::make("Multiple values for " + curlyQuoted(name) + ": " + curlyQuoted(earlier->second) +
                                    " and " + curlyQuoted(value));
            keyedValues.emplace(name, value);
            index += 2;
        } else {
            // insert reports false in second when the flag is already in the set, so a repeated
            // flag is found without a separate search.
            if (!signals.insert(name).second)
                throw DKError::make("The flag " + curlyQuoted(name) + " should be passed at most once.");
            index += 1;
        }
    }
}

// Empty means the name was not passed; a value passed as "" comes back as an empty string. Flags
// are kept in signals and are not found here.
std::optional<std::string> ToolCommandArguments::optionalArgument(std::string_view name) const {
    auto it = keyedValues.find(std::string(name));
    if (it == keyedValues.end()) return std::nullopt;
    return it->second;
}

// Absent and false stay distinct: no argument gives nullopt, while text that lenientBoolean does
// not recognize, such as "maybe", gives false.
std::optional<bool> ToolCommandArguments::optionalBoolean(std::string_view name) const {
    auto text = optionalArgument(name);
    if (!text) return std::nullopt;
    return lenientBoolean(*text);
}

// "12px" gives 12, and a number beyond the range of long long gives the nearest limit.
std::optional<long long> ToolCommandArguments::optionalInteger(std::string_view name) const {
    auto text = optionalArgument(name);
    if (!text) return std::nullopt;
    return lenientInteger(*text);
}

// Unlike the integer form, a value too large for a double, such as "1e999", gives 0 and not a
// limit.
std::optional<double> ToolCommandArguments::optionalDouble(std::string_view name) const {
    auto text = optionalArgument(name);
    if (!text) return std::nullopt;
    return lenientDouble(*text);
}

// The path is resolved when this is called, not when the arguments are parsed, so a change of the
// current folder in between affects a relative value. The input document path is resolved during
// parsing.
std::optional<dk::FilePath> ToolCommandArguments::optionalFilePath(std::string_view name) const {
    auto text = optionalArgument(name);
    if (!text) return std::nullopt;
    return absoluteFilePath(*text);
}

std::string ToolCommandArguments::requiredArgument(std::string_view name) const {
    auto text = optionalArgument(name);
    if (!text) throw missingRequiredArgumentError(name);
    return *text;
}

dk::FilePath ToolCommandArguments::requiredFilePath(std::string_view name) const {
    return absoluteFilePath(requiredArgument(name));
}

// Only a missing argument throws; present text is always read as true or false.
bool ToolCommandArguments::requiredBoolean(std::string_view name) const {
    return lenientBoolean(requiredArgument(name));
}

// Text without leading digits gives 0 and no error, so a command that must reject it has to check
// requiredArgument itself.
long long ToolCommandArguments::requiredInteger(std::string_view name) const {
    return lenientInteger(requiredArgument(name));
}

double ToolCommandArguments::requiredDouble(std::string_view name) const {
    return lenientDouble(requiredArgument(name));
}

// For commands that need the path alone; the document is not opened here.
dk::FilePath ToolCommandArguments::requiredInputIconPath() const {
    if (!inputDocumentPath) throw missingInputDocumentPathError();
    return *inputDocumentPath;
}

Platform ToolCommandArguments::requiredPlatform(std::string_view name) const {
    return Platform::requiredPlatform(requiredArgument(name));
}

Rendition ToolCommandArguments::requiredRendition(std::string_view name, bool acceptAppearances) const {
    const std::string text = requiredArgument(name);
    if (acceptAppearances) {
        // An appearance is tried first, so text that names both an appearance and a rendition
        // gives the appearance's default rendition. With acceptAppearances false, the text must
        // name a rendition.
        if (auto appearance = Appearance::lookup(text)) return appearance->defaultRendition();
    }
    return Rendition::requiredRendition(text);
}

// Returns the spelling from keys, not the one typed: with the keys "PNG" and "pdf" and case
// ignored, "png" gives "PNG". Callers can therefore compare the result with their keys exactly.
std::string ToolCommandArguments::matchingEnumeratedKey(std::string_view name, const std::vector<std::string>& keys,
                                                        bool caseSensative) const {
    const std::string text = requiredArgument(name);
    std::optional<std::string> found;
    if (caseSensative) {
        if (std::find(keys.begin(), keys.end(), text) != keys.end()) found = text;
    } else {
        // Matches are counted over the whole list instead of stopping at the first, so that an
        // ambiguous choice can be noticed. A key listed twice also counts as two.
        std::size_t matches = 0;
        for (const auto& key : keys) {
            if (dk::Locale::equalIgnoringCase(key, text)) {
                found = key;
                ++matches;
            }
        }
        // Two keys that differ only in case leave the choice open: nothing is found.
        if (matches > 1) found.reset();
    }
    if (found) return *found;
    std::vector<std::string> quoted;
    for (const auto& key : keys) quoted.push_back(curlyQuoted(key));
    // Sorted so that the message does not depend on the order in which the caller lists the keys.
    std::sort(quoted.begin(), quoted.end());
    throw DKError::make("Unepxected value for " + curlyQuoted(name) + " argument. Expected one of " +
                        dk::joined(quoted, ", ", " or "));
}

// Reads the package from disk on each call and builds a new composition from its snapshot. leftOut
// is handed on to the snapshot reader.
std::shared_ptr<IconComposition> ToolCommandArguments::readInputIcon(std::vector<LeftOutPackageEntry>* leftOut) const {
    if (!inputDocumentPath) throw missingInputDocumentPathError();
    // The document may be reached through a link; links inside the package stay unfollowed.
    const DKFileWrapperPtr package = DKFileWrapper::read(inputDocumentPath->resolvingSymbolicLinks().absolutePath());
    return makeComposition(IconCompositionSnapshot::fromSerialization(*package, leftOut));
}

} // namespace facetry
