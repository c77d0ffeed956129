#pragma once

// The application's one scene: every icon document in a window of its own. A
// new window holds a document made from the template; an opened package, the
// document read from it. Each window is 1560 x 960 points when it first opens
// (within the screen), its toolbar shows icons without titles, and its views
// read the document's display name from the window's environment.

#include <QSize>

#include <optional>
#include <string>

namespace facetry {

struct DocumentScene {
    // The document window's ideal size.
    static constexpr QSize defaultWindowSize{1560, 960};
    static constexpr Qt::ToolButtonStyle toolbarLabelStyle = Qt::ToolButtonIconOnly;
    // What an untitled document that was never saved is called.
    static constexpr const char* untitledDisplayName = "Icon";

    // "Icon" without a file; else the file's name without its last extension:
    // "App Icon.icon" gives "App Icon", "Alpha.Beta.icon" gives "Alpha.Beta".
    static std::string displayName(const std::optional<std::string>& filePath);
    // The ideal size within the screen's `available` area: a window larger than
    // the screen could not be moved or resized by its edges.
    static QSize windowSize(QSize available) { return defaultWindowSize.boundedTo(available); }
};

} // namespace facetry
