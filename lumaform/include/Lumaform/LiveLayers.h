#pragma once

// The icon drawn live, as the two layers a view stacks: the simulated glass
// chiclet over the canvas background below, the icon above. Each keeps its
// properties as they were set and hands out a drawing of them that may run on any
// thread, so a view draws beside its main thread and shows the picture when it
// arrives. The drawings of one layer run one after another; the icon layer's each
// redoes only what changed since the one before.

#include <Lumaform/LumaformExport.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>
#include <Lumaform/GlobalConfiguration.h>
#include <Lumaform/Icon.h>
#include <Lumaform/IconStyle.h>

namespace lmf {

// A picture of a layer's properties as they stood when it was asked for:
// premultiplied Display P3, or none when there is nothing to draw.
using LayerDrawing = std::function<std::optional<GXImage>()>;

// Whole pixels of a size in points at a scale; none when they are not a size the
// renderer draws.
LUMAFORM_EXPORT std::optional<std::pair<std::size_t, std::size_t>> layerPixelSize(GXSize points, double scale);

// Icon layers drawn one after another at the same size (a window's pictures of one icon
// in several renditions) draw each element once: a drawing takes the element rasters
// that another drew lately for the same place. A caller that draws a run of pictures
// calls this once the run is done, so that nothing is kept between runs (within one, a
// bounded number is kept).
LUMAFORM_EXPORT void liveDrawingsDone();

class LUMAFORM_EXPORT IconLayer {
public:
    IconLayer();
    ~IconLayer();

    const std::optional<Icon>& iconModel() const { return iconModel_; }
    void setIconModel(std::optional<Icon> model) { iconModel_ = std::move(model); }
    const std::optional<IconStyle>& iconStyle() const { return iconStyle_; }
    void setIconStyle(std::optional<IconStyle> style) { iconStyle_ = std::move(style); }
    const GlobalConfiguration& globalConfig() const { return globalConfig_; }
    void setGlobalConfig(GlobalConfiguration config) { globalConfig_ = std::move(config); }
    // Points, in the superlayer's space; the picture covers the frame.
    const GXRect& frame() const { return frame_; }
    void setFrame(const GXRect& frame) { frame_ = frame; }
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale) { contentsScale_ = scale; }

    // The icon over the frame at the contents scale; none without a model or a
    // style, or when the picture cannot be drawn.
    LayerDrawing drawing() const;

private:
    struct Retained;

    std::optional<Icon> iconModel_;
    std::optional<IconStyle> iconStyle_;
    GlobalConfiguration globalConfig_;
    GXRect frame_;
    double contentsScale_ = 1;
    // What the last drawing left for the next, shared with the drawings.
    std::shared_ptr<Retained> retained_;
};

class LUMAFORM_EXPORT SimulatedGlassChicletLayer {
public:
    // How far the layer reaches beyond the canvas under it, on every side, in pixels.
    static constexpr double canvasOverhang = 16;

    SimulatedGlassChicletLayer();
    ~SimulatedGlassChicletLayer();

    const std::optional<IconStyle>& iconStyle() const { return iconStyle_; }
    void setIconStyle(std::optional<IconStyle> style) { iconStyle_ = std::move(style); }
    // Where the glass plate lies, in the layer's own points; an empty one shows none.
    const GXRect& chicletRect() const { return chicletRect_; }
    void setChicletRect(const GXRect& rect) { chicletRect_ = rect; }
    const std::optional<GXImage>& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(std::optional<GXImage> image) { backgroundImage_ = std::move(image); }
    const GXRect& frame() const { return frame_; }
    void setFrame(const GXRect& frame) { frame_ = frame; }
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale) { contentsScale_ = scale; }

    // Where the background image shows, in the layer's own points: scaled to
    // cover the canvas (the layer less its overhang), centred on it. None without
    // an image.
    std::optional<GXRect> backgroundRect() const;
    // The glass plate over the part of the background it covers, as a picture of
    // the chiclet rectangle at the contents scale; none when the rectangle is
    // empty or there is no style.
    LayerDrawing chicletDrawing() const;

private:
    struct Retained;

    std::optional<IconStyle> iconStyle_;
    GXRect chicletRect_;
    std::optional<GXImage> backgroundImage_;
    GXRect frame_;
    double contentsScale_ = 1;
    std::shared_ptr<Retained> retained_;
};

} // namespace lmf
