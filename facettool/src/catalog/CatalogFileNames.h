#pragma once

// Folder names made from names the user typed. A catalog folder name must stay one plain
// entry of its parent whatever the name holds, so only a small safe alphabet survives.

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace facetry::AssetCatalog {

// The file names given out so far in one scope, with their extensions.
class UsedFileNames {
public:
    bool contains(const std::string& fileName) const { return names_.contains(fileName); }
    // The first counter worth trying for a stem and extension: every lower one is taken, so
    // a document with thousands of equal names does not retry them all for each name.
    int& nextCounter(const std::string& stem, std::string_view pathExtension) {
        return nextCounters_.try_emplace(stem + '/' + std::string(pathExtension), 2).first->second;
    }
    void insert(std::string fileName) { names_.insert(std::move(fileName)); }

private:
    std::set<std::string> names_;
    std::map<std::string, int> nextCounters_;
};

// Keeps ASCII letters, digits, ".", "_", "-" and spaces; every other user-perceived
// character (a letter with its combining marks, an emoji sequence, a "\r\n" pair) becomes one
// "_". Text that is not UTF-8 turns into "_" per damaged byte.
std::string sanitizedFileNameStem(std::string_view displayName);

// The sanitised name with the extension, or with " 2", " 3"... before it when that name is
// taken; the result is added to the used names. An empty name takes the fallback instead, so
// that no folder is named by its extension alone. A long name is cut short so that the whole
// entry name fits in 255 bytes; names that then meet take counters like any others.
std::string uniqueSanitizedFileName(std::string_view displayName, std::string_view pathExtension, UsedFileNames& used,
                                    std::string_view fallbackStem = "_");

} // namespace facetry::AssetCatalog
