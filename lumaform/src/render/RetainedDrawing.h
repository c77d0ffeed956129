#pragma once

// What one drawing of a live icon leaves for the next: the picture before each of
// its layers and the rasters of its elements. An edit changes one layer, or moves
// one element; the next drawing starts from the picture before the first layer
// that draws differently, and takes every element that only moved by whole pixels
// from the rasters kept. The picture shown before the last one is kept too: an edit
// undone, or a nudge taken back, shows it again without drawing. Nothing is kept
// between drawings of exported pictures.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <GXGraphics/GXImage.h>
#include <Lumaform/FinalizedIcon.h>

#include "draw/ElementRasters.h"
#include "draw/PlateMask.h"
#include "glass/Glass.h"
#include "render/KeptPictures.h"

namespace lmf {

// Everything a drawing depends on besides its layers.
struct DrawingBase {
    Icon::Fill chiclet;
    GXSize canvasSize;
    Appearance appearance;
    IconStyle style;
    GlobalConfiguration global;
    RenderingParameters parameters;
    std::size_t pixelWidth = 0, pixelHeight = 0;

    bool operator==(const DrawingBase&) const = default;
};

// Whether two layers draw the same pixels over the same picture: their elements
// hold the same contents by identity (a document's address, a bitmap's storage),
// placed, filled and blended alike.
bool drawsTheSame(const Icon::Layer& a, const Icon::Layer& b);

// A layer drawn into pixels of its own, as its elements left them before its glass,
// with what its glass took of them: the same layer over a picture that changed in part
// takes its glass and goes onto the picture again only where that change reaches.
struct KeptLayerPixels {
    // The layer's pixels in the picture, and the part of them that shows.
    PixelRegion region, shown;
    // The part of the layer's pixels its elements drew on, and those pixels: the rest
    // is transparent. A glass layer's pixels reach well beyond its elements, for its
    // shadow and what its backdrop reads, and the margins would take most of the copy.
    PixelRegion drawn;
    GXImage elements;
    std::vector<Coverage> coverages;
    GlassPlanesOfCoverages planes;
    std::array<float, 3> color{};
};

struct RetainedIconDrawing {
    std::optional<DrawingBase> base;
    std::shared_ptr<const PlateMask> plate;
    // The layers of the last drawing, and the picture before each of them followed
    // by the finished picture (premultiplied Display P3). The list is shared with the
    // picture shown before, which keeps the layers it was drawn from: a document of a
    // thousand layers is not copied again for every picture.
    using Layers = std::shared_ptr<const std::vector<Icon::Layer>>;
    Layers layers;
    KeptPictures pictures;
    RasterMemo rasters;
    GlassMemo glass;
    // By layer of the last drawing: its own pixels, when it was drawn into pixels of its own.
    std::vector<std::shared_ptr<const KeptLayerPixels>> layerPixels;
    // The picture shown before the one shown last, and what it was drawn from; and
    // whether the one shown last is that one, given again, rather than the last drawing's.
    struct Shown {
        DrawingBase base;
        Layers layers;
        GXImage picture;
    };
    std::optional<Shown> shownBefore;
    bool showsShownBefore = false;

    // How many leading layers a drawing of `layers` over `base` can take from the
    // last drawing (the picture before the first other one is kept); none when the
    // base changed and not even the plate can be kept.
    std::optional<std::size_t> keptLayers(const DrawingBase& base, const std::vector<Icon::Layer>& layers) const;
    // The picture shown before the last one, when `layers` over `base` draw it.
    std::optional<GXImage> shownBeforeOf(const DrawingBase& base, const std::vector<Icon::Layer>& layers) const;
    // A new drawing is about to replace the last one: the picture shown until now
    // becomes the one shown before.
    void keepShownPicture();
    void forget();
};

} // namespace lmf
