#pragma once

// The display list's delegate of the 2-D context: it keeps a derived drawing state in line
// with the context's graphics state (clips, soft mask, shadow, transform) and turns every
// primitive into drawing-state calls with one reused shape and fill. It records through the
// display list's own calls (displaylist/List.h), never through the public interface. Recording contexts
// are pooled process-wide: a begin and end pair costs a swap and a state reset.

#include "displaylist/ShapeData.h"
#include "displaylist/fills/FillObject.h"

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>

#include <memory>
#include <utility>
#include <vector>

namespace QX {

namespace DisplayList {
class List;
class State;
} // namespace DisplayList

class ContextDelegate : public QXContext2DDelegate {
public:
    // The flags a recording context begins with, as the public interface passes them.
    enum Flag : uint32_t {
        // Glyphs are drawn without the font's subpixel quantisation.
        flag_without_subpixel_quantization = 1u << 2,
    };

    // A recording context and the recorder it draws through (owned by the context).
    struct Pair {
        std::unique_ptr<QXContext2D> context;
        ContextDelegate* recorder = nullptr;
    };

    // The enclosing recording state, saved while a transparency layer is open.
    struct Layer {
        DisplayList::State* target;
        DisplayList::State* derived;
        uint32_t clip_stack_id, soft_mask_id, style_id;
        GXAffineTransform cached_base_transform;
        bool antialias;
    };

    ContextDelegate();
    ~ContextDelegate() override;

    // Fills pair with a ready recording context from the pool, or a new one.
    static void borrow_context(Pair& pair);
    // Gives the pair back to the pool; the caller is left with an empty pair.
    static void release_context(Pair& pair);
    // How many contexts wait in the pool.
    static size_t pooled_count();

    void begin(DisplayList::State& state, float alpha, double device_scale, uint32_t flags);
    void end();
    bool recording() const { return target_ != nullptr; }

    static bool check_type(const QXContext2D& context);
    // The derived state with the context's state applied, with the draw's alpha and public
    // blend mode; null for contexts of other kinds and recorders not begun.
    static DisplayList::State* recording_state(QXContext2D& context, float* alpha, QXBlendMode* mode);

    // Brings the derived state in line with G; keep_transform leaves its transform alone.
    void update(const R& rendering, const G& graphics, bool keep_transform);

    GXAffineTransform transform() const override;
    GXRect bounds() const override;
    int32_t drawRects(const R&, const G&, QXPathDrawingMode mode, std::span<const GXRect> rects) override;
    int32_t drawPath(const R&, const G&, QXPathDrawingMode mode, const GXPath& path, bool direct) override;
    int32_t drawImage(const R&, const G&, const GXRect& rect, const GXImage& image,
                      const std::optional<GXRect>& source) override;
    int32_t drawImages(const R&, const G&, std::span<const GXRect> rects, std::span<const GXImage> images,
                       std::span<const GXRect> clipRects) override;
    int32_t drawGlyphs(const R&, const G&, const GXAffineTransform& textMatrix, std::span<const uint16_t> glyphs,
                       std::span<const GXPoint> positions) override;
    int32_t drawShading(const R&, const G&, const QXContext2DShading& shading) override;
    int32_t drawLinearGradient(const R&, const G&, const GXGradient& gradient, GXPoint start, GXPoint end,
                               uint32_t options) override;
    int32_t drawRadialGradient(const R&, const G&, const GXGradient& gradient, GXPoint startCenter, double startRadius,
                               GXPoint endCenter, double endRadius, uint32_t options) override;
    int32_t drawConicGradient(const R&, const G&, const GXGradient& gradient, GXPoint center, double angle) override;
    int32_t operation(const R&, const G&, const std::string& name, const void* parameter) override;
    void beginTransparencyLayer(const R&, const G&) override;
    void endTransparencyLayer(const R&, const G&) override;
    std::unique_ptr<QXContext2DDelegate> createLayer(const R&, const G&, const GXRect& rect) override;
    int32_t drawLayer(const R&, const G&, const GXRect& rect, QXContext2DDelegate& destination) override;

    // The alpha and public blend mode of a draw under G.
    float draw_alpha(const G& graphics) const;
    static QXBlendMode draw_blend_mode(const G& graphics);

    DisplayList::State* derived() const { return derived_; }
    size_t layer_depth() const { return layers_.size(); }
    double device_scale() const { return device_scale_; }

protected:
    // What the callbacks share (recorder callbacks).
    void set_color_in_shape(const QXContext2DPaint& paint, const G& graphics, const R& rendering, bool draw);
    void mask_color_in_shape(const QXContext2DPaint& paint, const G& graphics, const R& rendering, float alpha,
                             QXBlendMode mode);
    bool set_shading(const QXContext2DShading& shading, const GXAffineTransform* transform);
    // A pattern the fill cannot express, drawn into a bitmap over what of the shape can
    // show (device pixels of ctm's space; bm places the pattern's default space there),
    // which becomes the fill.
    bool set_rasterised_pattern(const QXContext2DPaint::ImagePattern& pattern, const G& graphics,
                                const GXAffineTransform& ctm, const GXAffineTransform& bm, QXColor tint,
                                uint32_t flags);
    bool draw_shading_in_shape(const G& graphics, const QXContext2DShading& shading,
                               const GXAffineTransform* transform);
    void draw_shape(float alpha, QXBlendMode mode);
    void set_fill_image(const GXImage& image, const GXAffineTransform& transform, int32_t interpolation, QXColor tint,
                        uint32_t flags, bool tiled);
    int32_t draw_glyphs_removing_invalid(const R&, const G&, const GXAffineTransform& textMatrix,
                                         std::span<const uint16_t> glyphs, std::span<const GXPoint> positions);

    Shape shape_;
    FillObject fill_;
    std::vector<Layer> layers_;
    GXAffineTransform base_transform_;
    DisplayList::State* target_ = nullptr;
    DisplayList::State* derived_ = nullptr;
    double device_scale_ = 1;
    float alpha_ = 1;
    uint32_t flags_ = 0;
    uint32_t clip_stack_id_ = 0;
    bool antialias_ = false;
    uint32_t soft_mask_id_ = 0;
    uint32_t style_id_ = 0;
    GXAffineTransform cached_base_transform_;
    QXColorSpace default_color_space_ = 0;
    std::unique_ptr<Shape> second_shape_;
    DKTypeRef text_run_ = nullptr; // retained
    uint32_t rendering_mode_ = 0;
    float rendering_mode_argument_ = 0;

private:
    void rebuild_clip_stack(const QXContext2DClipStack& stack, bool antialias);
    void set_stroked_clip(const GXPath& path, const QXContext2DClip& clip);
    void clip_soft_mask(const QXContext2DSoftMask& mask);
    void clip_soft_mask_bitmap(const QXContext2DSoftMask& mask);
    void clip_to_fill_in_layer(bool luminance);
    void add_shadow_style(const QXContext2DShadow& shadow);
};

// A recorder of one offscreen layer of a context, into a display list of its own.
class LayerContextDelegate : public ContextDelegate {
public:
    LayerContextDelegate(const GXRect& rect, double device_scale);
    ~LayerContextDelegate() override;
    DisplayList::List& display_list() const { return *list_; }
    const GXRect& rect() const { return rect_; }

    int32_t drawLayer(const R&, const G&, const GXRect& rect, QXContext2DDelegate& destination) override;

private:
    std::unique_ptr<DisplayList::List> list_;
    GXRect rect_;
};

// The stops of a gradient as fills take them, in the colour space: ends that do not extend
// (options bit 0 before the start, bit 1 after the end) are closed by extra stops. Answers
// the stop count and the gradient flags.
std::pair<size_t, uint32_t> make_gradient(const GXGradient& gradient, std::vector<QXColor>& colors,
                                          std::vector<double>& locations, QXColorSpace space, uint32_t options);

// The public blend mode of a compositing operation of the context.
QXBlendMode public_blend_mode(GXBlendMode mode);

} // namespace QX
