#pragma once

// The application's own symbol images, looked up by the names the interface
// uses ("photo", "chevron.down", ...). Each is drawn as vectors in a 20-point
// design square, so it is sharp at any size and takes the colours it is asked
// for: the primary colour for the symbol's marks, the secondary one for the
// discs and plates behind them. Frameworks add the named images of their own
// resources ("icon.grid", "effects") as sources, found by the same lookup.

#include <DKInterface/DKInterfaceExport.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXImage.h>

#include <QPixmap>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DK_INTERFACE_EXPORT DKSymbolConfiguration {
    double pointSize = 16;
    double pixelRatio = 1;
    GXColor primary = GXColor::black();
    GXColor secondary = GXColor::genericGray(0.55);
};

// Named images from outside the platform layer: the names a source draws, and
// how it draws one in a configuration.
struct DK_INTERFACE_EXPORT DKSymbolImageSource {
    std::vector<std::string> names;
    std::function<std::optional<GXImage>(std::string_view name, const DKSymbolConfiguration&)> draw;
};

struct DK_INTERFACE_EXPORT DKSymbolImages {
    // Adds a source for the lifetime of the process; the symbols of the
    // platform layer keep their names over a source's.
    static void addSource(DKSymbolImageSource source);
    // Every name there is a drawing for, symbols and sources together.
    static std::vector<std::string> names();
    static bool hasImage(std::string_view name);
    // A square image of pointSize x pixelRatio pixels; none for an unknown name.
    static std::optional<GXImage> image(std::string_view name, const DKSymbolConfiguration& configuration = {});
    // The same as a pixmap carrying the pixel ratio.
    static std::optional<QPixmap> pixmap(std::string_view name, const DKSymbolConfiguration& configuration = {});
};
