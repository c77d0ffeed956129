#pragma once

// Where a write of a path goes. The path may name a symbolic link, a device or a pipe as well as a
// file or a folder: a link is followed, so the write replaces what the link names and the link
// stays as the user made it; a character device or a pipe is written through, so a result can be
// piped or sent to /dev/null, and a device that fails (/dev/full) says so. Nothing but a regular
// file or a folder is ever exchanged for the new item.

#include <string>

namespace dk::files {

struct WriteDestination {
    std::string path;
    // True for a character device or a pipe, opened and written as it is.
    bool writesThrough = false;
};

// Throws the suite's file error, naming the path, for a link that leads nowhere or round in a
// circle, and for what no write may replace (a block device, a socket).
WriteDestination writeDestination(const std::string& path);

} // namespace dk::files
