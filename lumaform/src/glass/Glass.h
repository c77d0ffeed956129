#pragma once

// The glass of one layer: shadow under it, the blurred backdrop through it and the
// specular rim along its edge, worked on the layer's own pixels.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <Lumaform/FinalizedIcon.h>
#include <Lumaform/Icon.h>

#include "raster/Coverage.h"
#include "raster/Pixels.h"
#include "raster/Plane.h"

namespace lmf {

struct GlassLight {
    // Towards the light in the picture's plane, rows counted downwards; the zero
    // vector when the light comes straight from the front.
    double x = 0;
    double y = -1;
    double intensity = 1;
};

// The rim-light and shadow planes of one live drawing, kept for the next: they
// depend only on a glass's coverage and, near the layer's edge, on how far it lies
// from it, which a move of another element, or of this one by whole working blocks,
// leaves as it was. One drawing at a time.
class GlassMemo {
public:
    GlassMemo();
    ~GlassMemo();
    // The layer (by its place in the icon) whose glass is drawn next.
    void startLayer(std::size_t layer);
    // What the last drawing used for that layer, which this one leaves as it was, stays.
    void keepLayer(std::size_t layer);
    // What this drawing used replaces what the one before left.
    void endDrawing();

    struct Entries;
    Entries& entries() { return *entries_; }

private:
    std::unique_ptr<Entries> entries_;
};

struct GlassSetting {
    Icon::GlassMaterial material;
    GlassLight light;
    RenderingParameters parameters;
    // The canvas's shorter side in pixels.
    double unit = 1;
    // The dark style's stronger shadows and softer specular.
    bool darkStyle = false;
    // The sides of the layer where the picture's edge cuts the glass off: the glass
    // goes on beyond them, so they are no edge to light or to cast a shadow from.
    struct CutSides {
        bool left = false, top = false, right = false, bottom = false;
        bool operator==(const CutSides&) const = default;
    } cutSides;
    // A live drawing's kept planes; none for an export.
    GlassMemo* memo = nullptr;
};

// The backdrop under a layer's glass, blurred by the material's blur strength, at
// 1/factor of the picture's resolution, over the part of the layer the glass can
// read from, whose top left is (left, top) of the layer (multiples of the factor, so
// the samples lie on the layer's own grid). Kept as premultiplied planes and handed
// out a row at a time in straight colours, interleaved: an interleaved copy of the
// whole would double what the backdrop holds while the planes are made. A backdrop
// neither blurred nor reduced is the picture's own rows, read where they lie (or painted
// where they are read): planes would only copy them, four times over.
struct GlassBackdrop {
    ColorPlanes planes;
    // The picture's rows under the backdrop when it is read in place; they must not
    // change while the glass reads them.
    std::optional<PixelRows> rows;
    std::size_t width = 0, height = 0;
    std::size_t factor = 1;
    std::size_t left = 0, top = 0;

    // How many pixels of scratch straightRow() takes.
    std::size_t scratchPixels() const { return rows ? rows->scratchPixels() : 0; }

    // Row y of the samples: straight colours with their alpha, in memory order (blue,
    // green, red, alpha), `width` of them.
    void straightRow(std::size_t y, Components* out, std::uint32_t* scratch) const;
    // The same of only the samples from ..< to (and the first and last), each as above.
    void straightRow(std::size_t y, Components* out, std::uint32_t* scratch, std::size_t from, std::size_t to) const;
};

// None when the glass lets nothing through. `backdrop` is what lies under the whole
// layer; only what the coverages' blurred reach takes is read.
std::optional<GlassBackdrop> glassBackdrop(const PixelRows& backdrop, const std::vector<Coverage>& coverages,
                                           const GlassSetting& setting);

// The rim light and the shadow of a coverage at the working resolution (1/factor of
// the picture's), each over an area of the layer's working samples.
struct GlassPlanes {
    std::optional<Plane> light, shadow;
};

// The areas a coverage's planes are worked out over: each holds its own working blocks
// and the reach of every blur, offset and rim sample that makes the plane around them,
// within the layer; and the area its coverage is softened over before the shadow is
// offset and blurred from it. The rim light reaches far less than the shadow; each area
// holds the one before.
struct GlassPlaneAreas {
    PlaneArea light, softened, shadow;
    // The first row of the layer's working samples the rim light is read from: its rows
    // above are left zero, for a drawing that reads none of them.
    std::size_t lightReadFrom = 0;
};
GlassPlaneAreas glassPlanesAreas(const Coverage& coverage, std::size_t layerWidth, std::size_t layerHeight,
                                 const GlassSetting& setting);

// The planes of a coverage over areas of the layer's working samples: within each the
// same samples as over the whole layer, for glassPlanesAreas() or the whole layer (an area
// whose right or bottom side stops short of the layer's edge must stop at least its
// plane's margin short of it, as glassPlanesAreas() does: those sides repeat their last
// samples, which only holds that far from the edge).
GlassPlanes glassPlanesOver(const Coverage& coverage, std::size_t layerWidth, std::size_t layerHeight, bool specular,
                            bool shadow, const GlassSetting& setting, const GlassPlaneAreas& areas);

// The columns left ..< right of rows top ..< bottom of a layer.
struct LayerBox {
    std::size_t left = 0, top = 0, right = 0, bottom = 0;
};

// Applies the glass of each coverage (one per element with lighting by element,
// else one for the layer) to the layer's pixels, in order, over the backdrop
// glassBackdrop() makes of `under` (what lies under the whole layer, unchanged while
// the glass is applied). `drawn` is the part of the layer that holds its elements
// (outside it the layer is transparent), and `drawnPages` tells which of its pages
// were drawn on; returns the box of the pixels the glass may have changed.
LayerBox applyGlass(const PixelView& layer, const LayerBox& drawn, const WrittenColumns& drawnPages,
                    const std::vector<Coverage>& coverages, const PixelRows& under, const GlassSetting& setting);

// The rim light and shadow planes one coverage of a glass took, kept.
struct KeptGlassPlanes;
using GlassPlanesOfCoverages = std::vector<std::shared_ptr<const KeptGlassPlanes>>;

class BudgetedStore;
// Where the planes live drawings keep are held within a byte budget; those it lets go
// are made again from their coverage when a drawing asks for them.
BudgetedStore& keptGlassPlanesStore();

// The planes themselves, made again when the store let them go; held while the pointer is.
struct MadeGlassPlanes;
std::shared_ptr<const MadeGlassPlanes> glassPlanesOf(const KeptGlassPlanes& kept);
// Whether two makings of planes hold the same samples, bit for bit, over the same spans.
bool sameSamples(const MadeGlassPlanes& a, const MadeGlassPlanes& b);

// The layer's own colour as its glass takes it (the tint of the rim light, a vibrant
// shadow): the mean of what the elements drew over `drawn`.
std::array<float, 3> glassLayerColor(const PixelView& layer, const LayerBox& drawn, const WrittenColumns& drawnPages);

// applyGlass() with the layer's colour given, changing only the pixels within `within`,
// each of them as applyGlass() would leave it: a layer whose backdrop changed in part
// takes its glass again only there. `planes` holds one entry per coverage when the same
// glass was applied before (they are taken as they are); else it is empty, and is given
// those used.
LayerBox applyGlassWithin(const PixelView& layer, const std::array<float, 3>& layerColor,
                          const std::vector<Coverage>& coverages, const PixelRows& under, const GlassSetting& setting,
                          const LayerBox& within, GlassPlanesOfCoverages& planes);

// How far, in pixels, a change of what lies under a glass reaches into what the glass
// leaves: the backdrop's blur and its working blocks; 0 when nothing shows through.
std::size_t glassBackdropReach(const GlassSetting& setting);

} // namespace lmf
