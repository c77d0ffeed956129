#include "catalog/CatalogFileNames.h"

#include <DKFoundation/Locale.h>

namespace facetry::AssetCatalog {

namespace {

// The longest entry name file systems take. Sanitised names are ASCII, one byte a character.
constexpr std::size_t maximumFileNameLength = 255;

// The stem cut short where it must be so that the stem and the ending make one entry name.
std::string fittedStem(const std::string& stem, const std::string& ending) {
    const std::size_t room = ending.size() < maximumFileNameLength ? maximumFileNameLength - ending.size() : 0;
    return stem.substr(0, room);
}

bool isKeptCharacter(const std::string& character) {
    if (character.size() != 1) return false;
    const char c = character[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == ' ';
}

} // namespace

// Each user-perceived character is kept when it is one safe ASCII character, else becomes "_";
// damaged bytes count as characters of their own.
std::string sanitizedFileNameStem(std::string_view displayName) {
    std::string result;
    for (const std::string& character : dk::Locale::userPerceivedCharacters(displayName)) {
        result.push_back(isKeptCharacter(character) ? character[0] : '_');
    }
    return result;
}

std::string uniqueSanitizedFileName(std::string_view displayName, std::string_view pathExtension, UsedFileNames& used,
                                    std::string_view fallbackStem) {
    std::string stem = sanitizedFileNameStem(displayName);
    if (stem.empty()) stem = sanitizedFileNameStem(fallbackStem);
    const std::string extension = "." + std::string(pathExtension);
    std::string candidate = fittedStem(stem, extension) + extension;
    if (used.contains(candidate)) {
        int& counter = used.nextCounter(stem, pathExtension);
        do {
            const std::string ending = " " + std::to_string(counter++) + extension;
            candidate = fittedStem(stem, ending) + ending;
        } while (used.contains(candidate));
    }
    used.insert(candidate);
    return candidate;
}

} // namespace facetry::AssetCatalog
