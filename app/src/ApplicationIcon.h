#pragma once

// The application's own icon for its windows: the launcher icon shipped in
// share/icons, built into the program and drawn by the suite's SVG framework at
// the sizes desktops ask for, so a window shows it also where the icon theme
// does not have it installed.

#include <QIcon>

namespace facetry {

// Empty when the built-in drawing cannot be read.
QIcon applicationIcon();

} // namespace facetry
