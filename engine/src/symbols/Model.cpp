/*
 * Holds one symbol's configuration and keeps the data derived from it in step. The glyph info
 * depends on the glyph, the rendering mode and the right-to-left flag, so the setters of those
 * three drop it and glyph_info() looks it up again on demand. Changes to version tell a holder
 * that the model is no longer what it saw. The setters write in place, so a model that may be
 * shared has to pass through copy_on_write first.
 */
#include "symbols/Model.h"

#include <atomic>
#include <cmath>

namespace QX::Symbol {

const char* style_name(QXSymbolStyle style) {
    // Indexed by the numeric value of the style, so the order here must follow the enum; a value
    // past the end gives "unknown".
    static const char* const names[] = {"primary",   "primary/2",   "primary/3",  "primary/4", "primary/5",
                                        "secondary", "tertiary",    "quaternary", "quinary",   "named-color",
                                        "none",      "model-color", "custom"};
    return style < std::size(names) ? names[style] : "unknown";
}

const char* rendering_mode_name(QXSymbolRenderingMode mode) {
    static const char* const names[] = {"preferred", "monochrome", "multicolor", "hierarchical", "palette", "none"};
    return mode < std::size(names) ? names[mode] : "unknown";
}

// Written by hand, so a new field must be added here or copies silently lose it.
Model::Model(const Model& other)
    : Refcount<Model>(other), colors(other.colors), fills(other.fills), anchor_point(other.anchor_point),
      position(other.position), size(other.size), transform(other.transform), value_index(other.value_index),
      version(other.version), flags(other.flags), glyph_(other.glyph_) {
    std::copy(std::begin(other.alphas), std::end(other.alphas), alphas);
}

Model::~Model() = default;

// The result indexes both colors and fills. Styles outside the five listed have no slot, and
// callers must test for no_color_index before indexing.
uint32_t Model::style_color_index(QXSymbolStyle style) {
    switch (style) {
    case kQXSymbolStylePrimary: return 0;
    case kQXSymbolStyleSecondary: return 1;
    case kQXSymbolStyleTertiary: return 2;
    case kQXSymbolStyleQuaternary: return 3;
    case kQXSymbolStyleQuinary: return 4;
    default: return no_color_index;
    }
}

// The pointer must not be null. A count of 1 means no other holder can see the write; otherwise
// the caller's pointer moves to a copy and the other holders keep the old model.
void Model::copy_on_write(refcounted_ptr<Model>& model) {
    if (model->retain_count() != 1) {
        model = refcounted_ptr<Model>::adopt(new Model(*model));
    } else {
        // Pairs with the release of holders on other threads, so their last reads of the model
        // come before the writes that follow.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
}

void Model::set_glyph(const VectorGlyph* glyph, float value) {
    if (glyph == glyph_.get()) return;
    glyph_.reset(glyph);
    ++version;
    drop_glyph_info();
    // Has to come last: it resolves the glyph info afresh, which must already see the new glyph.
    value_index = glyph_value_index(value);
}

void Model::set_rendering_mode(QXSymbolRenderingMode mode, float value) {
    if (mode == rendering_mode()) return;
    ++version;
    // The mode takes the low byte of flags and is stored before glyph_value_index, which looks up
    // the glyph by it.
    flags = (flags & ~0xffu) | (mode & 0xff);
    drop_glyph_info();
    value_index = glyph_value_index(value);
}

void Model::set_rendering_options(uint32_t options, float value) {
    options &= 0xff;
    if (options == rendering_options()) return;
    flags = (flags & ~(0xffu << 8)) | (options << 8);
    // Options are not part of the glyph lookup, so the glyph info stays; but the variable-draw bit
    // decides whether value_index is a raw value or a layer index.
    value_index = glyph_value_index(value);
}

void Model::set_flips_rtl(bool flips) {
    if (flips == flips_rtl()) return;
    ++version;
    flags = flips ? flags | (1u << 25) : flags & ~(1u << 25);
    drop_glyph_info();
}

// The factor is 1/255, so the default 127 of level 1 gives about 0.498.
float Model::alpha(uint32_t level) const { return float(alphas[std::min(level, 3u)]) * 0.003921569f; }

const Glyph& Model::glyph_info() const {
    if (!glyph_info_) glyph_info_ = GlyphCache::shared().ref_handle(glyph_.get(), rendering_mode(), flips_rtl());
    return *glyph_info_;
}

bool Model::should_variable_draw(const Glyph& glyph) const {
    return glyph.supports_variable_draw() && (rendering_options() & option_variable_draw);
}

float Model::glyph_value_index(float value) const {
    if (!std::isfinite(value)) return NAN;
    const Glyph& glyph = glyph_info();
    if (should_variable_draw(glyph)) return value;
    if (glyph.layers.empty()) return 0;
    uint32_t index = 0;
    for (const Glyph::Layer& layer : glyph.layers) {
        if (layer.value_index == Glyph::Layer::no_value_index || layer.value_index <= index ||
            !std::isfinite(layer.value_threshold))
            continue;
        const float t = layer.value_threshold;
        // A threshold of 0 needs a value strictly above it, so a value of 0 does not reach it.
        const bool passed = t > 0 ? t <= value : t < value;
        if (passed) index = layer.value_index;
    }
    return float(index);
}

// A layer covers the range lo to hi of the value: dimmed before it, full after it, partly drawn
// inside. With lo 0.25, hi 0.75 and value 0.5, end is 0.5. The first two tests leave lo < value <
// hi for finite input, so the division is never by zero.
Glyph::DrawParams Model::variable_draw_params(float value, const Glyph::Layer& layer) const {
    Glyph::DrawParams params;
    const float dimmed = rendering_mode() == kQXSymbolRenderingModeHierarchical ? alpha(2) : 0.3f;
    const float lo = layer.variable_start, hi = layer.variable_end;
    if (lo >= value) {
        params.alpha = dimmed;
    } else if (hi <= value) {
        params.alpha = alpha(0);
    } else {
        params.start = 0;
        params.end = (value - lo) / (hi - lo);
        params.background_alpha = dimmed / alpha(0);
    }
    return params;
}

bool Model::set_color(QXSymbolStyle style, QXColor color) {
    const uint32_t index = style_color_index(style);
    if (index == no_color_index) return false;
    // Skipped slots are filled with the null colour, which layer_color takes as not given.
    // Resizing comes before the reference below, which it could leave dangling.
    if (colors.size() <= index) colors.resize(index + 1, QXColorNull);
    const QXColor& old = colors[index];
    if (old.red != color.red || old.green != color.green || old.blue != color.blue || old.alpha != color.alpha) {
        colors[index] = color;
        ++version;
    }
    return true;
}

bool Model::set_fill(QXSymbolStyle style, std::shared_ptr<const FillCallback> fill) {
    const uint32_t index = style_color_index(style);
    if (index == no_color_index) return false;
    if (fills.size() <= index) fills.resize(index + 1);
    // Compares pointers, not callables: an equal callback in another shared_ptr counts as a
    // change.
    if (fills[index] != fill) {
        fills[index] = std::move(fill);
        ++version;
    }
    return true;
}

QXColor Model::color(uint32_t index) const { return index < colors.size() ? colors[index] : QXColorNull; }

const FillCallback* Model::fill(uint32_t index) const {
    return index < fills.size() && fills[index] ? fills[index].get() : nullptr;
}

void Model::set_hidden(bool hidden_now) {
    if (hidden_now == hidden()) return;
    flags = hidden_now ? flags | (1u << 24) : flags & ~(1u << 24);
    ++version;
}

} // namespace QX::Symbol
