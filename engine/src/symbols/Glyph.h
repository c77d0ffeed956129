#pragma once

// A symbol glyph as the engine draws it: one vector glyph of the provider in one rendering
// mode and writing direction, with its metrics, its layers (geometry, paint, animation
// traits) and the summaries presentations and effects read. Glyphs are made and shared by
// the glyph cache; a glyph is read-only once built.

#include "archive/ImageTexture.h"
#include "base/Refcount.h"
#include "base/Vector.h"
#include "symbols/Tags.h"
#include "symbols/VectorGlyph.h"

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>
#include <Vantrel/QXColor.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXPath.h>
#include <Vantrel/QXSymbol.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace QX {
class ImageObject;
class Shape;
struct FillObject;
namespace DisplayList {
class State;
class Contents;
} // namespace DisplayList
namespace Path {
class Storage;
namespace ClipStroke {
struct SubpathTransform;
}
} // namespace Path
} // namespace QX

namespace QX::Symbol {

class GlyphCache;

// The drawing tools a presentation lends its layers: one reusable shape and one reusable
// fill, so that drawing a symbol allocates neither per layer.
struct DrawingTools {
    DrawingTools();
    ~DrawingTools();
    DrawingTools(const DrawingTools&) = delete;
    DrawingTools& operator=(const DrawingTools&) = delete;
    Shape& shape() { return *shape_; }
    FillObject& fill() { return *fill_; }

private:
    std::unique_ptr<Shape> shape_;
    std::unique_ptr<FillObject> fill_;
};

// How far a layer's stroke is drawn, per layer id, for layers that others attach to.
struct LayerDrawState {
    uint32_t layer_id = 0;
    float start = 0, end = 1;
    float draw_duration = 1;
};

class Glyph {
public:
    struct Key {
        const VectorGlyph* glyph = nullptr; // not retained by the key
        uint64_t hash = 0;
        QXSymbolRenderingMode mode = 0;
        bool flips_rtl = false;
        static Key make(const VectorGlyph* glyph, QXSymbolRenderingMode mode, bool flips_rtl);
        bool operator==(const Key& other) const;
    };

    // A layer's outline and what animates its stroke.
    class Shape : public Refcount<Shape> {
    public:
        struct Attachment {
            uint32_t target_layer_id = 0;
            refcounted_ptr<Shape> target_shape;
            uint32_t attachment_id = 0;
            float value = 0;
            GXPoint resolved[2];
            GXPoint anchor;
            float appearance[2] = {0, 1};
            uint8_t flags[3] = {};
        };
        PathRef path = PathRef::adopt(QXPathEmpty);
        PathRef keyframed_path = PathRef::adopt(QXPathEmpty);
        std::vector<QXPathClipStrokeKeyframe> keyframes;
        std::vector<Attachment> attachments;
        float cached_stroke_length = -1;
        // Measured once; the length of the path at the scale's tolerance.
        float stroke_length(double scale);
    };

    class Layer;

    struct Sublayers {
        std::vector<Layer> layers;
        GXRect bounds = GXRect::null();
        // Draws the sublayers (erasers cutting away what lies below them) under the transform.
        void draw_layers(DisplayList::State& state, const GXAffineTransform& transform, DrawingTools& tools) const;
        // The first n sublayers as one path, erasers subtracted; false when that cannot be
        // expressed as a path.
        bool append_path(Path::Storage& storage, uint32_t n) const;
        // "sublayers" and one line per sublayer.
        std::string print() const;
    };

    struct PathParams {
        float start = 0, end = 1;
        const std::vector<LayerDrawState>* draw_states = nullptr;
        float attachment_scale = 1;
        bool full_range() const { return start == 0 && end == 1; }
    };
    struct DrawParams : PathParams {
        float alpha = 1;
        float background_alpha = 0;
    };

    using FillSetter = std::function<void(FillObject& fill)>;

    class Layer {
    public:
        enum ContentKind : uint32_t { content_none = 0, content_shape = 1, content_sublayers = 2, content_list = 3 };
        // Flag bits.
        static constexpr uint32_t flag_eraser = 1u << 0, flag_slash = 1u << 1, flag_badge = 1u << 2,
                                  flag_enclosure = 1u << 3, flag_stroked = 1u << 4, flag_value_index = 1u << 5,
                                  flag_always_pulses = 1u << 6, flag_always_rotates = 1u << 7,
                                  flag_fill_style_2 = 1u << 30, flag_gradient_type_1 = 1u << 31;
        static constexpr uint32_t low_flags_mask = 0x3ff;
        static constexpr uint32_t no_value_index = 0xFFFFFFFFu;

        Layer();
        // Built from a provider layer; the glyph cache's lock is held (tags are interned).
        Layer(GlyphCache& cache, const VectorGlyph& glyph, const VectorGlyph::Layer& source, QXSymbolRenderingMode mode,
              float scale, float flip_offset);
        Layer(const Layer& other);
        Layer(Layer&& other) noexcept;
        Layer& operator=(const Layer& other);
        Layer& operator=(Layer&& other) noexcept;
        ~Layer();

        // Fields.
        // Packed fields of the flags: shift and mask.
        static constexpr uint32_t level_shift = 10, level_mask = 0xff, style_shift = 18, style_mask = 0xf,
                                  cap_shift = 22, cap_mask = 0xf, join_shift = 26, join_mask = 0x3, kind_shift = 28,
                                  kind_mask = 0x3;
        // Extra flag bits.
        static constexpr uint8_t extra_gradient_aligns = 1, extra_stroke_keyframes = 2;
        uint32_t field(uint32_t shift, uint32_t mask) const { return (flags >> shift) & mask; }
        void set_field(uint32_t shift, uint32_t mask, uint32_t value) {
            flags = (flags & ~(mask << shift)) | ((value & mask) << shift);
        }
        ContentKind content_kind() const { return ContentKind(field(kind_shift, kind_mask)); }
        uint32_t hierarchy_level() const { return field(level_shift, level_mask); }
        QXSymbolStyle style() const { return field(style_shift, style_mask); }
        QXLineCap line_cap() const { return field(cap_shift, cap_mask); }
        QXLineJoin line_join() const { return field(join_shift, join_mask); }
        void set_hierarchy_level(uint32_t level) { set_field(level_shift, level_mask, level); }
        void set_style(QXSymbolStyle style) { set_field(style_shift, style_mask, style); }
        void set_line_cap(QXLineCap cap) { set_field(cap_shift, cap_mask, cap); }
        void set_line_join(QXLineJoin join) { set_field(join_shift, join_mask, join); }
        void set_content_kind(ContentKind kind) { set_field(kind_shift, kind_mask, kind); }
        bool is_stroked() const { return stroke_width > 0; }
        bool is_partial(const PathParams& params) const { return !params.full_range(); }

        const refcounted_ptr<Shape>& shape() const { return shape_; }
        const Sublayers* sublayers() const { return sublayers_.get(); }
        DisplayList::Contents* contents() const { return contents_; }
        void set_shape(refcounted_ptr<Shape> shape);
        void set_sublayers(std::unique_ptr<Sublayers> sublayers);
        // Takes over one reference to the contents.
        void set_contents(DisplayList::Contents* contents);

        // Geometry.
        void set_stroke_keyframes(const std::vector<QXPathClipStrokeKeyframe>& keyframes);
        bool can_animate_stroke_length() const;
        float stroke_length() const;
        void remove(Tag tag) { tags_remove(tags, tag); }
        GXRect content_bounds(const PathParams& params) const;
        GXAffineTransform layer_transform() const;
        // The layer transform first, then transform.
        GXAffineTransform content_transform(const GXAffineTransform& transform) const;
        // The path for the parameters, retained: the shape's own when it can be used as it
        // is (fresh false), else a new one (fresh true); QXPathNull when none can be built.
        QXPath copy_path(const PathParams& params, bool* fresh = nullptr) const;
        bool append_path(Path::Storage& storage, const PathParams& params) const;
        // Where the figures that follow other layers' strokes go for the parameters, sorted by
        // figure: moved onto the stroke's end, turned with it, grown in, or hidden.
        void resolve_draw_transforms(const PathParams& params,
                                     std::vector<Path::ClipStroke::SubpathTransform>& out) const;
        Shape* mutable_shape() { return shape_.get(); }
        // Loads the reusable shape for drawing this layer under the transform.
        void load_shape(QX::Shape& shape, const GXAffineTransform& transform, const PathParams& params) const;
        // The unit-square axis of the layer's gradient.
        void gradient_axis(GXPoint& start, GXPoint& end) const;

        // Drawing.
        void draw(DisplayList::State& state, QXColor color, QXBlendMode mode, const DrawParams& params,
                  const GXAffineTransform& transform, DrawingTools& tools) const;
        void draw(DisplayList::State& state, QXBlendMode mode, const DrawParams& params,
                  const GXAffineTransform& transform, DrawingTools& tools, const FillSetter& fill) const;
        void clip(DisplayList::State& state, QXClipMode mode, const DrawParams& params,
                  const GXAffineTransform& transform, DrawingTools& tools) const;

        // Mixes a and b at t into out. Sets recorded when out is a recorded drawing.
        static void mix_layers(Layer& out, const Layer& a, const Layer& b, float t, const DrawParams& a_params,
                               const DrawParams& b_params, const GXAffineTransform& a_transform,
                               const GXAffineTransform& b_transform, DrawingTools& tools, bool allow_interpolation,
                               bool& recorded);
        // The keyframed stroke of two mixed shapes, mixed into out when their keyframes pair up.
        static void mix_shape_stroke(Shape& out, const Shape& a, const Shape& b, float t, const GXAffineTransform& ta,
                                     const GXAffineTransform& tb, const GXAffineTransform& tout);

        std::string color_name;
        QXColor color{0, 0, 0, 1};
        // The image a custom-style layer is filled with.
        refcounted_ptr<const ImageObject> image;
        TagList tags;
        uint32_t id = 0;
        float scale = 1;
        float flip_offset = 0;
        float value_threshold = INFINITY;
        uint32_t motion_group = 0;
        float opacity = 1;
        float stroke_width = 0;
        float gradient_angle = 90;
        uint32_t value_index = no_value_index;
        float variable_start = 0, variable_end = 0;
        uint32_t flags = 0;
        uint8_t extra_flags = 0;
        bool evenodd = false;

        static uint32_t next_id();

    private:
        bool append_own_path(Path::Storage& storage, const PathParams& params) const;
        void draw_full(DisplayList::State& state, QXBlendMode mode, const DrawParams& params,
                       const GXAffineTransform& transform, DrawingTools& tools, const FillSetter& fill) const;
        // Draws the sublayers or the recorded drawing into a layer, under the content transform.
        void draw_contents(DisplayList::State& layer, const GXAffineTransform& transform, DrawingTools& tools) const;
        // Draws the layer's content in white into a new layer of state and clips with it.
        void clip_with_drawing(DisplayList::State& state, QXClipMode mode, float alpha, const DrawParams& params,
                               const GXAffineTransform& transform, DrawingTools& tools) const;

        refcounted_ptr<Shape> shape_;
        std::unique_ptr<Sublayers> sublayers_;
        DisplayList::Contents* contents_ = nullptr;
    };

    // Glyph flag bits.
    static constexpr uint8_t glyph_no_layer_pulses = 1, glyph_no_layer_rotates = 2, glyph_variable_draw = 4,
                             glyph_reverses_groups = 8;

    explicit Glyph(GlyphCache& cache, const Key& key);
    ~Glyph();
    Glyph(const Glyph&) = delete;
    Glyph& operator=(const Glyph&) = delete;

    bool has_template_image() const;
    // Gives the layers the attachments their sources name, placed on the strokes they follow.
    void resolve_draw_attachments(const std::vector<VectorGlyph::Layer>& sources);
    // The glyph's template image: made once by make (for a glyph that has one) and kept.
    std::optional<GXImage> template_image(const std::function<std::optional<GXImage>(const Glyph&)>& make) const;
    uint32_t layer_flags(uint32_t mask, uint32_t value) const;
    uint32_t intersect_layer_flags(uint32_t mask, uint32_t value) const;
    float layer_draw_duration(const Layer& layer) const;
    bool supports_variable_draw() const { return glyph_flags & glyph_variable_draw; }
    GXSize size() const { return alignment_rect.size; }

    Key key;
    refcounted_ptr<const VectorGlyph> provider;
    QXSymbolRenderingMode rendering_mode = 0;
    uint32_t use_count = 0;
    float point_size = 0;
    float continuous_size = 0;
    float continuous_weight = 1;
    float scale = 1;
    float font_scale = 1;
    GXRect alignment_rect;
    GXRect pixel_rect;
    GXPoint metric_centre;
    GXPoint badge_centre;
    GXPoint rotation_anchor;
    std::vector<Layer> layers;
    uint32_t style_mask = 0;
    uint32_t value_index_count = 0;
    uint32_t group_count = 0;
    uint32_t layer_flag_union = 0;
    uint8_t glyph_flags = glyph_no_layer_pulses | glyph_no_layer_rotates;

private:
    mutable std::mutex lock_;
    static constexpr uint8_t template_known = 1, template_computed = 2;
    mutable uint8_t template_state_ = 0;
    mutable bool template_made_ = false;
    mutable std::optional<GXImage> template_image_;
};

} // namespace QX::Symbol
