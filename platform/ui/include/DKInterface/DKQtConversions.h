#pragma once

// The edge between the suite's graphics values and Qt's. Colours and images stay
// in GX colour spaces inside the suite and are matched only here.

#include <DKInterface/DKInterfaceExport.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXImage.h>

#include <QColor>
#include <QImage>

#include <optional>

// sRGB components; a colour outside the sRGB gamut (wide-gamut, extended range)
// keeps its components beyond 0...1 as an extended-range Qt colour. None when the
// colour cannot be matched (pattern spaces).
DK_INTERFACE_EXPORT std::optional<QColor> DKQColorFromGXColor(const GXColor& color);
// An sRGB colour, or an extended-sRGB one when a component lies outside 0...1;
// none for an invalid Qt colour.
DK_INTERFACE_EXPORT std::optional<GXColor> DKGXColorFromQColor(const QColor& color);

// A premultiplied ARGB32 image. sRGB and Display P3 pixels keep their space (the
// Qt image is tagged with it); other spaces are matched to sRGB.
DK_INTERFACE_EXPORT QImage DKQImageFromGXImage(const GXImage& image);
// The image as a widget should paint it: Qt paints pixels without matching
// colour spaces, so they are matched to sRGB, the space of the screens it paints
// on, here (a wide-gamut colour is clipped to its nearest sRGB colour).
DK_INTERFACE_EXPORT QImage DKQImageForDisplay(const GXImage& image);

// A picture and what DKQImageForDisplay made of it.
struct DKDisplayedPicture {
    GXImage source;
    GXImage converted;
};
// The same for a view whose pictures follow one another: the picture is converted only
// where it differs from the `last` one, and becomes the last one.
DK_INTERFACE_EXPORT QImage DKQImageForDisplay(const GXImage& image, std::optional<DKDisplayedPicture>& last);
// The pixels as a premultiplied-first little32 image, in Display P3 when the Qt
// image is tagged so and in sRGB otherwise. None for a null image.
DK_INTERFACE_EXPORT std::optional<GXImage> DKGXImageFromQImage(const QImage& image);
