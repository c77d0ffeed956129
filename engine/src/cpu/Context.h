#pragma once

// The engine's wrapper of a platform 2-D context for drawing and clipping coverages on the
// processor: it caches the colours and aliasing it last set, keeps the clip's bounding box
// (the platform does not report it), draws aliased coverage through a thresholded mask
// (the platform always antialiases), and makes the offscreen alpha masks that blurred and
// distance-rendered coverage is drawn through. Display lists drawn on the processor also
// keep here the state the items last set (transform object, clip chain, alpha, blend), so
// that runs of items sharing it make no platform call, and the soft masks that clips with
// partial alpha or inverse clips become.

#include "base/BlendMode.h"
#include "base/Switches.h"
#include "color/FillColor.h"
#include "geometry/Bounds.h"
#include "geometry/Geometry.h"

#include <GXGraphics/GXContext.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace QX {

template <typename T>
struct Typed_pixelvecBuffer;
namespace DisplayList {
struct ClipNode;
}

class GXContext {
public:
    // What an offscreen bitmap holds: alpha only, or premultiplied 8-bit colour. Deep
    // colour bitmaps are asked for by the same number but the platform has none, so they
    // are made as 8-bit colour.
    enum class BitmapFormat : uint8_t { alpha_only = 0, rgba8 = 1, rgba_half = 2 };
    // 0: the drawn alpha is the mask; 1: the drawn luminance over black; 2: white, which
    // the drawing darkens (an inverse mask).
    enum class SoftMaskMode : uint8_t { alpha = 0, luminosity = 1, inverse = 2 };

    // Wraps context (not owned) whose pixels are in space at scale device pixels per unit.
    // Its transform at this moment becomes the base transform item transforms apply on.
    GXContext(::GXContext& context, ColorSpace space, float scale);
    ~GXContext();
    GXContext(const GXContext&) = delete;
    GXContext& operator=(const GXContext&) = delete;

    ::GXContext& platform() const { return *context_; }
    float alpha() const { return alpha_; }
    BlendMode blend_mode() const { return blend_; }
    AffineTransform transform() const;
    const std::optional<AffineTransform>& extra_transform() const { return extra_; }
    void set_extra_transform(std::optional<AffineTransform> t) { extra_ = t; }

    const AffineTransform& base_transform() const { return base_; }
    // Puts the platform transform back to the base transform.
    void reset_ctm();
    // Brings transform (null: the base transform), clip chain, alpha and blend mode in
    // line for an item over bounds (base space); nothing happens when they already are.
    void update_state(const AffineTransform* transform, const DisplayList::ClipNode* clip, float alpha, BlendMode mode,
                      const Rect& bounds) {
        const Bounds b(bounds);
        const bool clip_current = clip == clip_node_ && clip_bounds_.contains(b);
        if (clip_current && transform == transform_ && alpha == alpha_ && mode == blend_) return;
        update_state_slow(transform, clip, alpha, mode, b, clip_current);
    }
    const DisplayList::ClipNode* clip_node() const { return clip_node_; }
    // The item bounds the soft masks of the current clip were built for.
    const Bounds& clip_bounds() const { return clip_bounds_; }
    // How a clip chain applies to the platform state for items over bounds (base space). A
    // chain is the display list's, which this layer cannot read: the layer that makes chains
    // supplies the step, which answers whether it made soft masks (they hold for those
    // bounds alone).
    using ClipChainApplier = bool (*)(GXContext& context, const DisplayList::ClipNode* chain, const Bounds& bounds);
    static void set_clip_chain_applier(ClipChainApplier applier);
    bool is_mask_context() const { return mask_context_; }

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
    // The same in the target's pixels, y up from the bottom row as the platform counts them.
    const Rect& device_clip_box() const { return clip_device_; }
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

    // A platform transparency layer that starts from a clean state; scale multiplies the
    // base transform inside it.
    void begin_layer(float scale, const Bounds& bounds);
    void end_layer();

    // Restricts later drawing by what draw paints into a mask over rect (base space).
    void add_soft_mask(SoftMaskMode mode, const Rect& rect, const std::function<void(GXContext&)>& draw);
    // Restricts later drawing to the image's alpha placed over rect (current user space).
    void add_alpha_mask(const GXImage& image, const Rect& rect);

    // An offscreen 8-bit alpha bitmap for rect (user units): the rect is widened to whole
    // pixels at this context's scale and written back; none when it cannot be made.
    std::unique_ptr<GXContext> begin_bitmap(Rect& rect);
    // The same in the format (by default deep colour for linear spaces, else the target's
    // colour format) and colour space (by default the working one) asked for.
    std::unique_ptr<GXContext> begin_bitmap(Rect& rect, std::optional<BitmapFormat> format,
                                            std::optional<ColorSpace> space);
    static std::unique_ptr<::GXContext> create_bitmap(size_t width, size_t height, BitmapFormat format,
                                                      std::optional<ColorSpace> space);
    // The bitmap's format; none for a target that is no bitmap of the engine's layouts.
    std::optional<BitmapFormat> bitmap_format() const;
    // The format colour bitmaps made for this target take.
    BitmapFormat color_format() const;
    // Re-targets to another context, forgetting every cached state.
    void reset(::GXContext& context, ColorSpace space, float scale);
    GXImage image() { return context_->makeImage(); }
    // Gaussian blur of sigma radius (device pixels), making a colour result opaque or
    // inverting an alpha result when asked.
    enum BlurFlag : uint32_t { blur_opaque = 1, blur_inverted = 2 };
    void apply_blur(float radius, uint32_t flags);
    // A blur whose sigma at each pixel is radius x the strength plane's value / 255 (the
    // plane the bitmap's size): none where the strength is 0, the full blur at 255. Colour
    // bitmaps only; blur_opaque as for apply_blur.
    void apply_variable_blur(float radius, const Typed_pixelvecBuffer<uint8_t>& strength, uint32_t flags);
    void apply_distance_rendering(RenderingMode mode, float amount);
    // Distance fields of the coverage and the direction gradients made from them, in place
    // (DistanceField.cpp): range (outer, inner), encoding (scale, offset) of the coloured
    // output, flags: three four-bit fields, the coloured output's format, the smoothing of
    // the direction and how the edges are read.
    enum DistanceFlagField : uint32_t {
        distance_format_shift = 1,
        distance_smoothing_shift = 5,
        distance_edges_shift = 9,
        distance_field_mask = 0xF,
    };
    static uint32_t distance_flag_field(uint32_t flags, uint32_t shift) {
        return (flags >> shift) & distance_field_mask;
    }
    // Formats: grey output, or the direction encoded with (scale, offset) (0.5, 0.5),
    // (-0.5, 0.5), (1, 0) or (-1, 0).
    enum DistanceFormat : uint32_t {
        distance_grey = 0,
        distance_half = 1,
        distance_half_inverted = 2,
        distance_unit = 3,
        distance_unit_inverted = 4,
    };
    // Smoothing of the direction: none, twice or three times; any other value smooths once.
    enum DistanceSmoothing : uint32_t {
        distance_smoothing_none = 1,
        distance_smoothing_twice = 3,
        distance_smoothing_three_times = 4,
    };
    // Edges: normalised before the distance is measured, taken as they are, or the alpha
    // taken as the distance itself (a gradient of the coverage).
    enum DistanceEdges : uint32_t {
        distance_edges_normalised = 0,
        distance_edges_as_they_are = 1,
        distance_edges_alpha_is_distance = 4,
    };
    void apply_distance_filter(Point2f range, Point2f encoding, uint32_t flags);
    // The encoding chosen by the format; grey output with no encoding, other formats do
    // nothing.
    void apply_distance_filter(Point2f range, uint32_t flags);
    // Turns a stored direction gradient towards the centre (user space under transform).
    void apply_ovalize_gradient(Point2f centre, float aspect, float amount, Point2f encoding,
                                const AffineTransform& transform);
    // Whether a filter over the context's pixels can change any: it draws into a bitmap,
    // and its clip leaves some of it.
    bool has_pixels_to_filter() const;
    // Converts a colour bitmap's colours in place: each pixel unpremultiplied, converted and
    // premultiplied by its own alpha again. Transparent pixels and alpha bitmaps are left
    // as they are, and so is everything under an identity conversion.
    void apply_color_conversion(const ColorSpace::Conversion& conversion);
    // The transform drawing starts from: the extra transform, when set, then the current one.
    AffineTransform context_transform() const { return extra_ ? *extra_ * transform() : transform(); }
    // Draws the source bitmap into this one scaled by the factors.
    void apply_scale(GXContext& source, float sx, float sy);

    float scale() const { return scale_; }
    ColorSpace color_space() const { return space_; }

    // Fills triangles straight into the target's bitmap, the colour interpolated across
    // each from its corners and written over the pixels (no blending, no clip): what
    // mesh gradients are made of. Points are in the target's current user space.
    class Raster {
    public:
        explicit Raster(GXContext& context);
        // Every pixel whose centre lies in the triangle (within a hair's breadth of its
        // edges) takes the corners' colours weighted by the centre's barycentric weights.
        // Nothing happens for a target without a bitmap or a degenerate triangle.
        void fill_triangle(Point2f p0, Point2f p1, Point2f p2, const Fill::Color& c0, const Fill::Color& c1,
                           const Fill::Color& c2);

    private:
        uint8_t* data_ = nullptr;
        size_t width_ = 0, height_ = 0, row_bytes_ = 0;
        std::optional<BitmapFormat> format_;
        ColorSpace space_;
        // User space to pixels, rows counted from the top.
        AffineTransform transform_;
    };

private:
    GXContext(std::unique_ptr<::GXContext> owned, ColorSpace space, float scale);
    // The state the platform returns to by one restore of the lazy save, and what it holds.
    struct GState {
        const AffineTransform* transform = nullptr;
        const DisplayList::ClipNode* clip = nullptr;
        Bounds clip_bounds = Bounds::infinite();
        float alpha = 1;
        BlendMode blend = BlendMode::source_over;
        std::optional<std::array<half, 4>> fill, stroke;
        bool aliased = false;
        Rect clip_device;
        bool state_saved = false;
    };
    struct LayerState {
        AffineTransform base;
        GState outside;
        GState inside;
        size_t saved_floor;
    };
    GState current() const;
    void load(const GState& state);
    // The state a clip change returns to: the innermost save, layer start or the start.
    const GState& checkpoint() const;
    void ensure_state_saved();
    void update_state_slow(const AffineTransform* transform, const DisplayList::ClipNode* clip, float alpha,
                           BlendMode mode, const Bounds& bounds, bool clip_current);
    // The path's coverage at device resolution, thresholded, over the device pixels of box.
    std::optional<std::pair<Rect, GXImage>> aliased_mask(const GXPath& path, GXPathFillRule rule, bool stroke);
    void with_device_transform(const std::function<void()>& draw);

    std::unique_ptr<::GXContext> owned_;
    ::GXContext* context_;
    ColorSpace space_;
    float scale_;
    AffineTransform base_;
    const AffineTransform* transform_ = nullptr;
    const DisplayList::ClipNode* clip_node_ = nullptr;
    Bounds clip_bounds_ = Bounds::infinite();
    float alpha_ = 1;
    BlendMode blend_ = BlendMode::source_over;
    std::optional<AffineTransform> extra_;
    std::optional<std::array<half, 4>> fill_, stroke_;
    bool aliased_ = false;
    Rect clip_device_;
    bool state_saved_ = false;
    bool mask_context_ = false;
    GState initial_;
    std::vector<GState> saved_;
    std::vector<LayerState> layers_;
};

} // namespace QX
