#pragma once

// The engine's wrapper of a platform 2-D context for drawing and clipping coverages on the
// processor: it caches the colours and aliasing it last set, keeps the clip's bounding box
// (the platform does not report it), draws aliased coverage through a thresholded mask
// (the platform always antialiases), and makes the offscreen alpha masks that blurred and
// distance-rendered coverage is drawn through.

#include "base/BlendMode.h"
#include "base/Switches.h"
#include "color/FillColor.h"
#include "geometry/Bounds.h"
#include "geometry/Geometry.h"

#include <GXGraphics/GXContext.h>

#include <memory>
#include <optional>
#include <vector>

namespace QX {

class ImageFilter;

class GXContext {
public:
    // Wraps context (not owned) whose pixels are in space at scale device pixels per unit.
    GXContext(::GXContext& context, ColorSpace space, float scale);

    ::GXContext& platform() const { return context_; }
    float alpha() const { return alpha_; }
    BlendMode blend_mode() const { return blend_; }
    AffineTransform transform() const;
    const std::optional<AffineTransform>& extra_transform() const { return extra_; }
    void set_extra_transform(std::optional<AffineTransform> t) { extra_ = t; }

    void save();
    void restore();
    void set_alpha(float alpha);
    void set_blend_mode(BlendMode mode);
    void set_fill_color(const Fill::Color& color);
    void set_stroke_color(const Fill::Color& color);
    void set_aliasing_mode(bool aliased);
    bool aliased() const { return aliased_; }

    // The clip's bounding box in user space.
    Rect clip_bounding_box() const;
    void clip_to_rect(const Rect& rect);
    // Clips to the path (user space) by the rule, aliased when so set.
    void clip_to_path(const GXPath& path, GXPathFillRule rule);
    void clip_to_mask(const Rect& rect, const GXImage& mask);
    // Fills or strokes the path with the current colours, aliased when so set.
    void fill_path(const GXPath& path, GXPathFillRule rule);
    void stroke_path(const GXPath& path);
    void fill_rect(const Rect& rect);
    // Paints the colour through an alpha mask over rect, composited once as a layer.
    void fill_through_mask(const GXImage& mask, const Rect& rect, const Fill::Color& color);

    void begin_layer(float alpha, const Bounds& bounds);
    void end_layer();

    // An offscreen 8-bit alpha bitmap for rect (user units): the rect is widened to whole
    // pixels at this context's scale and written back; none when it cannot be made.
    std::unique_ptr<GXContext> begin_bitmap(Rect& rect);
    GXImage image() { return context_.makeImage(); }
    void apply_blur(float radius, uint32_t flags);
    void apply_distance_rendering(RenderingMode mode, float amount);
    // Distance fields of the coverage and the direction gradients made from them, in place
    // (DistanceField.cpp): range (outer, inner), encoding (scale, offset) of the coloured
    // output, flags: bits 1-4 coloured output, 5-8 smoothing passes, 9-12 mode.
    void apply_distance_filter(Point2f range, Point2f encoding, uint32_t flags);
    // The encoding chosen by flag bits 1-4; other selectors do nothing.
    void apply_distance_filter(Point2f range, uint32_t flags);
    // Turns a stored direction gradient towards the centre (user space under transform).
    void apply_ovalize_gradient(Point2f centre, float aspect, float amount, Point2f encoding,
                                const AffineTransform& transform);
    void apply_imagefilter(const ImageFilter& filter, const AffineTransform& transform, bool with_input);
    // The transform drawing starts from: the extra transform, when set, then the current one.
    AffineTransform context_transform() const { return extra_ ? *extra_ * transform() : transform(); }
    // Draws the source bitmap into this one scaled by the factors.
    void apply_scale(GXContext& source, float sx, float sy);

    float scale() const { return scale_; }
    ColorSpace color_space() const { return space_; }

private:
    GXContext(std::unique_ptr<::GXContext> owned, ColorSpace space, float scale);
    // The path's coverage at device resolution, thresholded, over the device pixels of box.
    std::optional<std::pair<Rect, GXImage>> aliased_mask(const GXPath& path, GXPathFillRule rule, bool stroke);
    void with_device_transform(const std::function<void()>& draw);

    std::unique_ptr<::GXContext> owned_;
    ::GXContext& context_;
    ColorSpace space_;
    float scale_;
    float alpha_ = 1;
    BlendMode blend_ = BlendMode::source_over;
    std::optional<AffineTransform> extra_;
    std::optional<std::array<half, 4>> fill_, stroke_;
    bool aliased_ = false;
    Rect clip_device_;
    struct Saved {
        float alpha;
        BlendMode blend;
        std::optional<std::array<half, 4>> fill, stroke;
        bool aliased;
        Rect clip_device;
    };
    std::vector<Saved> saved_;
};

} // namespace QX
