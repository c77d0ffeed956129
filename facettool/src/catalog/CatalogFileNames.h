#pragma once

// Folder names made from names the user typed. A catalog folder name must stay one plain
// entry of its parent whatever the name holds, so only a small safe alphabet survives.

#include <set>
#include <string>
#include <string_view>

namespace facetry::AssetCatalog {

using UsedFileNames = std::set<std::string>;

// Keeps ASCII letters, digits, ".", "_", "-" and spaces; every other user-perceived
// character (a letter with its combining marks, an emoji sequence, a "\r\n" pair) becomes one
// "_". Text that is not UTF-8 turns into "_" per damaged byte.
std::string sanitizedFileNameStem(std::string_view displayName);

// The sanitised name with the extension, or with " 2", " 3"... before it when that name is
// taken; the result is added to the used names. An empty name takes the fallback instead, so
// that no folder is named by its extension alone.
std::string uniqueSanitizedFileName(std::string_view displayName, std::string_view pathExtension,
                                    UsedFileNames& used, std::string_view fallbackStem = "_");

} // namespace facetry::AssetCatalog
