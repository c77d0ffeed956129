#pragma once

// The parsed command line of one facettool command:
//
//     [input-document] --command [--name value | --flag]...
//
// The input document is an element that does not begin with "--"; the command word
// follows with its "--"; then the named arguments that the command's grammar accepts.
// Every message a faulty command line can give is thrown from here as the suite's error.

#include <FacetryModel/FacetryModelExport.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/FilePath.h>
#include <FacetryModel/Platform.h>
#include <FacetryModel/Rendition.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace facetry {

class IconComposition;
struct LeftOutPackageEntry;

struct FACETRY_MODEL_EXPORT ToolCommandArguments {
    enum class ArgumentKind {
        signal, // "--name" alone
        value,  // "--name" followed by exactly one value element
    };
    // Argument names without their "--".
    using Grammar = std::map<std::string, ArgumentKind>;

    std::string command;
    std::optional<dk::FilePath> inputDocumentPath;
    std::map<std::string, std::string> keyedValues;
    std::set<std::string> signals;

    ToolCommandArguments(std::string command, std::optional<dk::FilePath> inputDocumentPath = std::nullopt,
                         std::map<std::string, std::string> keyedValues = {}, std::set<std::string> signals = {});

    // Parses the command line (without the program path) against a grammar.
    ToolCommandArguments(const std::vector<std::string>& values, const Grammar& grammar);

    // Only the head of the line: the input document path, when one comes first, and the
    // command word. Nothing after the command word is looked at.
    struct Head {
        std::optional<dk::FilePath> inputDocumentPath;
        std::string command;
        std::size_t consumed = 0;
    };
    static Head head(const std::vector<std::string>& values);
    static std::string commandForArguments(const std::vector<std::string>& values) { return head(values).command; }

    // Getters over keyedValues; names are given without "--".
    std::optional<std::string> optionalArgument(std::string_view name) const;
    std::optional<bool> optionalBoolean(std::string_view name) const;
    std::optional<long long> optionalInteger(std::string_view name) const;
    std::optional<double> optionalDouble(std::string_view name) const;
    std::optional<dk::FilePath> optionalFilePath(std::string_view name) const;
    std::optional<dk::FilePath> optionalOutputFilePath() const { return optionalFilePath("output-file"); }

    std::string requiredArgument(std::string_view name) const;
    dk::FilePath requiredFilePath(std::string_view name) const;
    bool requiredBoolean(std::string_view name) const;
    long long requiredInteger(std::string_view name) const;
    double requiredDouble(std::string_view name) const;
    dk::FilePath requiredOutputFilePath() const { return requiredFilePath("output-file"); }
    dk::FilePath requiredOutputDirectoryPath() const { return requiredFilePath("output-directory"); }
    dk::FilePath requiredInputIconPath() const;
    Platform requiredPlatform(std::string_view name) const;
    // With acceptAppearances, an appearance word gives that appearance's default rendition.
    Rendition requiredRendition(std::string_view name, bool acceptAppearances) const;

    // The map's entry for the value; without case sensitivity, the one key equal to the value
    // ignoring case (two or more such keys find nothing).
    template <typename T>
    T requiredEnumeratedValue(std::string_view name, const std::map<std::string, T>& map, bool caseSensative) const {
        std::vector<std::string> keys;
        keys.reserve(map.size());
        for (const auto& entry : map) keys.push_back(entry.first);
        return map.at(matchingEnumeratedKey(name, keys, caseSensative));
    }
    // The case whose identifier matches, over every case of an enumeration.
    template <typename T>
    T requiredEnumeratedValue(std::string_view name, const std::vector<T>& allCases,
                              const std::function<std::string(const T&)>& id, bool caseSensative) const {
        std::map<std::string, T> map;
        for (const T& value : allCases) {
            auto [it, inserted] = map.emplace(id(value), value);
            if (!inserted) DK_FATAL("Multiple values map to: \u201C" + it->first + "\u201D");
        }
        return requiredEnumeratedValue(name, map, caseSensative);
    }

    // Reads the input document (a package folder, or a link to one) into a new composition. The
    // entries of its "Assets" folder that the document names but that could not be read go into
    // `leftOut` when given.
    std::shared_ptr<IconComposition> readInputIcon(std::vector<LeftOutPackageEntry>* leftOut = nullptr) const;

    bool operator==(const ToolCommandArguments&) const = default;

private:
    // The key of `keys` the value of the argument selects; throws "Unepxected value for ...".
    std::string matchingEnumeratedKey(std::string_view name, const std::vector<std::string>& keys,
                                      bool caseSensative) const;
};

// The text between curly quotation marks, as the tool's messages quote names and values.
FACETRY_MODEL_EXPORT std::string curlyQuoted(std::string_view text);

// The error of a command that needs an input document and was given none.
FACETRY_MODEL_EXPORT DKError missingInputDocumentPathError();

} // namespace facetry
