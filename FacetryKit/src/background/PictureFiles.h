#pragma once

// Reading picture files that come from outside: the user's backgrounds folder
// and files chosen for import. Only regular files of a bounded size are read,
// without ever waiting on a pipe or a device put under a picture's name.

#include <cstdint>
#include <string>
#include <vector>

namespace facetry {

// The whole file; throws a DKError naming the file when it is no regular file,
// is empty, is larger than `maximumSize` bytes or cannot be read.
std::vector<std::uint8_t> readPictureFile(const std::string& path, std::uint64_t maximumSize);

// "$XDG_DATA_HOME", or "~/.local/share" when that names no absolute folder;
// throws when there is no home either.
std::string userDataFolder();

} // namespace facetry
