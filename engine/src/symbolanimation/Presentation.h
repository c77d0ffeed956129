#pragma once

// The frozen state of an animated symbol at one instant: which glyphs are on screen (during a
// replace or an interpolation, several), one presentation layer per glyph layer with its colour,
// alphas, scale, rotations, stroke range, translation and velocity, the overall transform and
// the time at which the picture next changes. Built from an animator in one constructor call
// under its lock; read afterwards without it to draw, measure and answer queries.

#include "symbolanimation/Animator.h"

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QX {
class SexpString;
}

namespace QX::Symbol {

class Presentation {
public:
    // Resolves the colour of a style (with its colour name, for named colours).
    using ColorResolver = std::function<QXColor(QXSymbolStyle style, const std::string& name)>;
    // Sets the fill for a rectangle of a style; false when it did not.
    using FillResolver =
        std::function<bool(FillObject& fill, GXRect rect, QXSymbolStyle style, const std::string& name)>;

    static constexpr float unset_alpha = -32768;

    struct Symbol;

    struct Layer {
        const Glyph::Layer* glyph_layer = nullptr;
        std::shared_ptr<const FillCallback> fill;
        QXColor draw_color{0, 0, 0, unset_alpha};
        float draw_alpha = 1, secondary_alpha = 1, clip_alpha = 1, background_alpha = 0;
        float scale = 1, badge_scale = 1, stroke_attachment_scale = 1;
        float symbol_rotation = 0, layer_rotation = 0;
        float stroke_range[2] = {0, 1};
        GXSize glyph_size{0, 0};
        GXPoint translation{0, 0};
        GXPoint metric_centre{0, 0}, badge_centre{0, 0}, rotation_anchor{0, 0};
        GXSize size_scale{1, 1};
        GXPoint velocity{0, 0};
        float vertical_offset = 0;

        bool has_draw_color() const { return draw_color.alpha != unset_alpha; }
        float drawing_opacity() const { return draw_alpha * clip_alpha * glyph_layer->opacity; }
        float erasing_opacity() const;
        bool visible() const { return drawing_opacity() > 0; }
        // The presentation's transform, the layer's size scale and translation, then its scale
        // and rotations about the glyph's reference points.
        GXAffineTransform transform(const Presentation* presentation, bool rotations = true) const;
        GXRect bounding_rect(const Presentation& presentation, const Symbol& symbol) const;
        GXRect fill_rect(const Symbol& symbol) const;
        // Whether a colour fill of the layer becomes a gradient under the model's rendering
        // options: every layer, the layers not kept flat, or (by default) those the glyph
        // shades and does not keep flat.
        bool shaded(const Model& model) const;
        Glyph::DrawParams draw_params(const Symbol& symbol, float alpha) const;
        void add_velocity(float v);
        void add_scale_velocity(float s);
        void add_stroke_velocity(float s);
    };

    struct Interpolant {
        float progress = 0;
        float rate = 1;
        bool animate = true;
        uint32_t layer_mask = 0, layer_match = 0;
    };

    struct Symbol {
        refcounted_ptr<Model> model;
        std::vector<Layer> layers;
        std::unique_ptr<std::vector<LayerDrawState>> stroke_attachment_keyframes;
        std::optional<Interpolant> interpolant;
        std::vector<std::pair<uint32_t, uint32_t>> merged_runs;
        int8_t scale_level = 0;
        bool has_scale_level = false;
        float variable_value = NAN;
        bool mixed = false;
        bool shows_variable_color = false;

        const Glyph& glyph() const { return model->glyph_info(); }
        void make_layers(const Presentation& presentation);
        void merge_layers();
        bool append_layer_path(const Layer& layer, Path::Storage& storage, const Presentation& presentation) const;
    };

    struct KeyframeInfo {
        uint32_t id = 0;
        uint32_t side = 0;
        const Keyframes* tracks = nullptr;
        std::unique_ptr<KeyframeStorage> storage;
    };

    // Option bits: 0-2 layout flips, 3 record keyframes, 4 merge layers, 5 apply the glyph's
    // vertical offset. A rendering mode of 255 keeps the model's.
    Presentation(Animator& animator, GXPoint position, const GXSize* size, QXSymbolRenderingMode mode,
                 uint32_t options);
    ~Presentation();
    Presentation(const Presentation&) = delete;
    Presentation& operator=(const Presentation&) = delete;

    GXRect bounding_rect() const;
    uint32_t style_mask() const;
    DrawingTools& tools() const;
    void take_path(QXPath path);
    void record_keyframes(const Animation& animation, uint32_t side, const Keyframes* tracks,
                          const KeyframeStorage& storage);

    // A single tintable image for a static, plain symbol: the glyph's template image, the
    // device pixels per unit it was made for and the opacity common to its layers; no image
    // when the symbol is not shown that simply.
    struct TemplateImage {
        std::optional<GXImage> image;
        double scale = 0;
        float alpha = 0;
    };
    TemplateImage template_image() const;

    // Draws every visible layer of every shown glyph into the state.
    void draw(DisplayList::State& state, float alpha, const ColorResolver* colors, const FillResolver* fills) const;
    // The s-expression debug text; takes the animator's lock unless the caller holds it.
    void print(SexpString& sexp, Animator& animator, bool locked) const;
    std::string description(Animator& animator, bool locked = false) const;

    Animator& animator;
    refcounted_ptr<Model> model;
    std::vector<Symbol> symbols;
    GXAffineTransform transform = GXAffineTransform::identity();
    double time = 0;
    double next_time = INFINITY;
    float max_velocity = 0;
    float smoothed_velocity = 0;
    bool has_interpolations = false;
    uint32_t pass = 0;
    bool vertical_offset_enabled = false;
    std::unique_ptr<std::vector<KeyframeInfo>> recorded_keyframes;
    std::vector<refcounted_ptr<Model>> retained_models;
    std::vector<std::unique_ptr<Glyph::Layer>> owned_glyph_layers;

private:
    void apply_interpolations();
    void mix_symbols(Symbol& newer, Symbol& older, const Interpolant& interpolant);

    mutable std::unique_ptr<DrawingTools> tools_;
    std::vector<QXPath> taken_paths_;
};

} // namespace QX::Symbol
