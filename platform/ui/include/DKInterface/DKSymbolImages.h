#pragma once

// The application's named images, looked up by the names the interface uses
// ("photo", "chevron.down", ...). The desktop layer draws none itself: sources
// added by the layers above draw them (the engine's symbol files, the kit's own
// image resources), each in the colours it is asked for: the primary colour for
// a symbol's marks, the secondary one for the discs and plates behind them.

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
    // Adds a source for the lifetime of the process; a name two sources draw
    // is drawn by the one added first.
    static void addSource(DKSymbolImageSource source);
    // Every name there is a drawing for, over all sources.
    static std::vector<std::string> names();
    static bool hasImage(std::string_view name);
    // A square image of pointSize x pixelRatio pixels; none for an unknown name.
    static std::optional<GXImage> image(std::string_view name, const DKSymbolConfiguration& configuration = {});
    // The same as a pixmap carrying the pixel ratio.
    static std::optional<QPixmap> pixmap(std::string_view name, const DKSymbolConfiguration& configuration = {});
};
