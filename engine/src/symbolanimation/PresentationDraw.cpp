// Drawing a presentation into a display-list drawing state, and its debug text.

#include "archive/ImageTexture.h"
#include "base/SexpString.h"
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "displaylist/fills/FillObject.h"
#include "presentation/FrameRendering.h"
#include "symbolanimation/Presentation.h"
#include "symbols/GlyphCache.h"

#include <GXGraphics/GXContext.h>

#include <cmath>

namespace QX::Symbol {

namespace {

namespace F = EffectFlags;
using L = Glyph::Layer;
using DisplayList::State;

// Used both for painting shapes into a symbol's own layer and for placing that layer into the
// state.
constexpr QXBlendMode blend_normal = 0;
constexpr QXBlendMode blend_dest_out = 23;
constexpr QXColorSpace fill_space = 1;
// Images of custom fills are sampled smoothly; gradients are derived by the colour's style 1.
constexpr QXInterpolationMode image_interpolation = 10;
// Passed when a plain colour is turned into an axial gradient at the end of the fill callback in
// draw().
constexpr int32_t gradient_style = 1;

// The colour last resolved in one draw: layers of one style ask the resolver once.
struct ColorCache {
    // Starts false so that the first lookup cannot match by accident: the default style 0 could
    // equal the style of the first layer.
    bool valid = false;
    QXSymbolStyle style = 0;
    // Stored on each update but compared only for the named-colour style; for other styles a
    // different name still counts as a hit.
    std::string name;
    QXColor color{};
};

// Tags what is drawn next with the layer's motion group and the number of groups in its glyph. A
// glyph that reports zero groups is passed on as having one, so the count is at least 1.
void set_animation_layer(State& state, const Presentation::Layer& layer, const Glyph& glyph) {
    state.set_animation_layer({layer.glyph_layer->motion_group, std::max(glyph.group_count, 1u)});
}

} // namespace

// Paints each symbol into a temporary layer, walking its layers in order, then composites that
// layer at the given alpha. Both resolver pointers may be null or point to an empty function; the
// fill callback then falls back to the glyph's own colour or white.
void Presentation::draw(State& state, float alpha, const ColorResolver* colors, const FillResolver* fills) const {
    // Shared by all the symbols of this call but only one entry deep: layers styled A, A, B, A ask
    // the colour resolver three times, not twice.
    ColorCache cache;
    DrawingTools& drawing = tools();
    // The last symbol is painted first and symbol 0 ends up on top. The test happens before the
    // decrement, so the body sees size-1 down to 0 and an empty list is skipped without the
    // unsigned index wrapping.
    for (size_t s = symbols.size(); s-- > 0;) {
        const Symbol& symbol = symbols[s];
        const Glyph& glyph = symbol.glyph();
        // The symbol is drawn into a layer of its own, where its erasers cut away what lies
        // below them, and the layer into the state at the call's alpha.
        State& target = DisplayList::begin_layer(state, 0);
        // Set by painted layers only. Erasers leave it alone, since a symbol made of nothing but
        // erasers has nothing to show.
        bool drew = false;
        for (const Layer& layer : symbol.layers) {
            const L& glyph_layer = *layer.glyph_layer;
            // An eraser affects the layers that come before it in the list; those that follow are
            // painted over the hole. The order of symbol.layers must therefore be kept.
            if (glyph_layer.flags & L::flag_eraser) {
                const float erasing = layer.erasing_opacity();
                if (erasing > 0) {
                    set_animation_layer(target, layer, glyph);
                    glyph_layer.draw(target, QXColorWhite, blend_dest_out, layer.draw_params(symbol, erasing),
                                     layer.transform(this), drawing);
                }
                continue;
            }
            const float a = layer.drawing_opacity();
            // Written as a negated comparison so that a NaN opacity is skipped along with zero and
            // negative ones.
            if (!(a > 0)) continue;
            set_animation_layer(target, layer, glyph);
            const GXRect rect = layer.fill_rect(symbol);
            const QXSymbolStyle style = glyph_layer.style();
            const bool shaded = layer.shaded(*symbol.model);
            // Chooses the fill in a fixed order: the custom style's image, the layer's own fill
            // callback, the fill resolver, and last a single colour. The first two return at once
            // and are never shaded. The lambda captures locals of this loop iteration by
            // reference, so it is valid only during the draw call below.
            auto fill = [&](FillObject& object) {
                // The fill's geometry is in glyph space, like the fill rectangle: the layer's
                // transform (without its rotations) carries it along with the shape.
                const GXAffineTransform geometry = layer.transform(this, false);
                // A custom-style layer without an image is not an error; it goes on to the choices
                // below.
                if (style == kQXSymbolStyleCustom && glyph_layer.image) {
                    // The image stretched over the fill rectangle.
                    const QXImage image{image_kind_platform, glyph_layer.image.get()};
                    // The matrix takes the unit square to the fill rectangle: with origin (2, 3)
                    // and size 10 by 20, the corner (1, 1) lands on (12, 23).
                    object.set_image(image,
                                     GXAffineTransform(rect.size.width, 0, 0, rect.size.height, rect.origin.x,
                                                       rect.origin.y),
                                     image_interpolation, QXColorWhite, fill_space, 0);
                    object.concat(geometry);
                    return;
                }
                // The callback is given the rectangle in glyph space and has the last word:
                // neither the layer's geometry nor shading is added to what it sets.
                if (layer.fill) {
                    (*layer.fill)(object, rect);
                    return;
                }
                // The resolver is not asked when the layer carries a draw colour, which takes
                // precedence over it. If it returns false, the colour path below fills the object
                // instead.
                const bool resolved = fills && *fills && !layer.has_draw_color() &&
                                      (*fills)(object, rect, style, glyph_layer.color_name);
                if (!resolved) {
                    QXColor colour;
                    // A draw colour belongs to this one layer, not to its style, so it neither
                    // reads nor replaces the cached entry.
                    if (layer.has_draw_color()) {
                        colour = layer.draw_color;
                    } else if (cache.valid && cache.style == style &&
                               (style != kQXSymbolStyleNamedColor || cache.name == glyph_layer.color_name)) {
                        colour = cache.color;
                    } else {
                        // Without a colour resolver, a named colour uses the value stored in the
                        // glyph layer and other styles become white.
                        if (colors && *colors) {
                            colour = (*colors)(style, glyph_layer.color_name);
                        } else if (style == kQXSymbolStyleNamedColor) {
                            colour = glyph_layer.color;
                        } else {
                            colour = QXColorWhite;
                        }
                        // The fallbacks are cached as well as resolved colours, so the entry
                        // describes the last style looked up, wherever its colour came from.
                        cache = {true, style, glyph_layer.color_name, colour};
                    }
                    object.set_color(colour, fill_space);
                }
                // This also covers a fill resolver that set a plain colour. One that set something
                // else, such as its own gradient, keeps it.
                if (shaded && object.is_color()) {
                    // The colour shaded along the layer's gradient axis across the fill rectangle.
                    GXPoint start, end;
                    // The axis ends are fractions of the fill rectangle. For a rectangle at (2, 3)
                    // of size 10 by 20, the point (0.5, 1) is placed at (7, 23).
                    glyph_layer.gradient_axis(start, end);
                    auto place = [&](GXPoint p) {
                        return GXPoint(rect.origin.x + rect.size.width * p.x, rect.origin.y + rect.size.height * p.y);
                    };
                    object.set_axial_gradient_style(gradient_style, place(start), place(end));
                    object.concat(geometry);
                }
            };
            glyph_layer.draw(target, blend_normal, layer.draw_params(symbol, a), layer.transform(this), drawing, fill);
            drew = true;
        }
        if (drew) {
            DisplayList::draw_layer(state, target, alpha, blend_normal);
        } else {
            // The layer is still handed to draw_layer, at zero alpha, so that every begin_layer
            // above is matched by one draw_layer.
            DisplayList::draw_layer(state, target, 0, blend_normal);
        }
    }
}

namespace {

// The largest template image made, in pixels a side; larger glyphs are always drawn.
constexpr double max_template_side = 4096;

// The glyph drawn in white on transparent at its pixel scale: the image's rows run down
// from the top of its pixel-aligned rectangle and its bottom row is the glyph's bottom
// edge, so that it sits at the bottom-left corner of the layer that shows it.
std::optional<GXImage> make_template_image(const Glyph& glyph) {
    const double s = glyph.scale, w = glyph.alignment_rect.size.width, h = glyph.alignment_rect.size.height;
    // Sizes are rounded up so that no part of a pixel is lost: 10.3 by 7.2 units at scale 2 is
    // 20.6 by 14.4 pixels and gives a 21 by 15 image.
    const double width = std::ceil(w * s), height = std::ceil(h * s);
    // The negated test also rejects NaN sizes. Empty and oversized glyphs yield no image, which
    // template_image() passes on as an empty result.
    if (!(width >= 1 && height >= 1 && width <= max_template_side && height <= max_template_side)) return std::nullopt;
    DisplayList::List list(false);
    list.ensure_contents();
    State& root = list.state();
    // The vertical rounding remainder goes above the glyph. With a height of 7.2 at scale 2 the
    // shift is 15 - 14.4 = 0.6, so the glyph's bottom edge at 7.2 lands exactly on row 15. The
    // horizontal remainder stays on the right.
    DisplayList::set_ctm(root, GXAffineTransform(s, 0, 0, s, 0, height - h * s));
    DrawingTools tools;
    // As in draw(), painting and erasing happen in a separate layer, which is then composited
    // whole.
    State& layer = DisplayList::begin_layer(root, 0);
    const GXAffineTransform identity = GXAffineTransform::identity();
    for (const L& glyph_layer : glyph.layers) {
        Glyph::DrawParams params;
        if (glyph_layer.flags & L::flag_eraser) {
            glyph_layer.draw(layer, QXColorWhite, blend_dest_out, params, identity, tools);
        } else if (glyph_layer.opacity > 0) {
            // Only the glyph's own opacity goes into the pixels. The alpha that the presentation
            // adds is returned beside the image by template_image(), so the picture does not
            // depend on any one presentation.
            params.alpha = glyph_layer.opacity;
            glyph_layer.draw(layer, QXColorWhite, blend_normal, params, identity, tools);
        }
    }
    DisplayList::draw_layer(root, layer, 1, blend_normal);
    const refcounted_ptr<const DisplayList::Contents> contents =
        refcounted_ptr<const DisplayList::Contents>::adopt(list.move_contents());
    auto bitmap = ::GXContext::makeBitmap(size_t(width), size_t(height), GXColorSpace::sRGB());
    if (!bitmap) return std::nullopt;
    bitmap->saveGState();
    // Together these two calls send y to height - y, which turns the list's downward rows into the
    // bitmap's upward axis. The order matters: scaling first would send y to -(y + height),
    // outside the bitmap.
    bitmap->translateCTM(0, height);
    bitmap->scaleCTM(1, -1);
    QX::Presentation::render_contents(contents.get(), *bitmap);
    bitmap->restoreGState();
    return bitmap->makeImage();
}

} // namespace

// Works by elimination: any condition that one tinted image cannot reproduce returns an empty
// result, with no image and zero scale and alpha. Only a presentation that passes every test asks
// the glyph for its image.
Presentation::TemplateImage Presentation::template_image() const {
    if (symbols.size() != 1 || !transform.isIdentity() || !model) return {};
    const Symbol& symbol = symbols[0];
    // A mixed symbol, or one showing a different glyph from the presentation's own model, cannot
    // be represented by that model's glyph image.
    if (symbol.mixed || symbol.model->glyph() != model->glyph()) return {};
    const Glyph& glyph = symbol.glyph();
    if (!glyph.has_template_image()) return {};
    // Tells the first visible layer, which sets the common alpha, from later ones, which must
    // match it. The initial value of 1 is not itself a requirement.
    bool any = false;
    float common = 1;
    for (const Layer& layer : symbol.layers) {
        // Layers with no drawing opacity are passed over before the tests, so their scale,
        // rotation or fill does not matter.
        if (!layer.visible()) continue;
        const L& g = *layer.glyph_layer;
        // The comparisons are exact on purpose: a layer must be at its resting values, and a scale
        // of 1.001 is enough to refuse. Other styles, fills and shading are refused because the
        // image is drawn in white and can carry only one tint.
        const bool plain = g.style() == kQXSymbolStylePrimary && !layer.fill && layer.background_alpha == 0 &&
                           layer.scale == 1 && layer.badge_scale == 1 && layer.stroke_attachment_scale == 1 &&
                           layer.symbol_rotation == 0 && layer.layer_rotation == 0 && layer.stroke_range[0] == 0 &&
                           layer.stroke_range[1] == 1 && layer.translation.x == 0 && layer.translation.y == 0 &&
                           layer.size_scale.width == 1 && layer.size_scale.height == 1 && g.flip_offset == 0 &&
                           !layer.shaded(*symbol.model);
        if (!plain) return {};
        // The glyph's own opacities are in its image; what the presentation adds must be common.
        const float alpha = layer.draw_alpha * layer.clip_alpha;
        // Only the product has to agree: a draw alpha of 0.5 with clip 1 matches a draw alpha of 1
        // with clip 0.5, while 0.5 next to 0.8 is refused, since one alpha applies to the whole
        // image.
        if (any && alpha != common) return {};
        common = alpha;
        any = true;
    }
    if (!any) return {};
    TemplateImage result;
    // The drawing function is passed as the maker. It can fail, for instance on the size limit, so
    // the result is checked before use.
    result.image = glyph.template_image(make_template_image);
    if (!result.image) return {};
    result.scale = glyph.scale;
    result.alpha = common;
    return result;
}

namespace {

// One printable flag. print() shows the name when the effect matches and the bits selected by the
// mask equal the value, or, with a zero mask, when the value's bit is set.
struct FlagName {
    const char* name;
    int effect; // -1: every effect
    // Needed for fields wider than one bit and for names that stand for cleared bits: "fade" has
    // value 0, which a plain bit test could never detect.
    uint32_t mask;
    uint32_t value;
};

// In print order. An entry without a mask names a single bit.
const FlagName flag_names[] = {
    {"by-layer", -1, 0, F::by_layer},
    {"continuous", -1, 0, F::continuous},
    {"fast", pulse_effect, 0, F::bit_31},
    {"down", bounce_effect, 0, F::bit_31},
    {"iterative", variable_color_effect, 0, F::bit_31},
    {"autoreverse", variable_color_effect, 0, F::bit_30},
    {"hide-inactive", -1, 0, F::hide_inactive},
    {"linear", wiggle_effect, F::bit_31, 0},
    {"rotational", wiggle_effect, F::bit_31, F::bit_31},
    {"forwards", wiggle_effect, F::bit_30, 0},
    {"backwards", wiggle_effect, F::bit_30, F::bit_30},
    {"clockwise", rotate_effect, F::bit_31, 0},
    {"counter-clockwise", rotate_effect, F::bit_31, F::bit_31},
    {"fade", replace_effect, 3u << 30, 0},
    {"down-up", replace_effect, 3u << 30, 1u << 30},
    {"up-up", replace_effect, 3u << 30, 2u << 30},
    {"off-up", replace_effect, 3u << 30, 3u << 30},
    {"slash-add", replace_effect, F::subtype_mask, 1u << 23},
    {"slash-remove", replace_effect, F::subtype_mask, 2u << 23},
    {"badge-add", replace_effect, F::subtype_mask, 3u << 23},
    {"badge-remove", replace_effect, F::subtype_mask, 4u << 23},
    {"badge-move", replace_effect, F::subtype_mask, 5u << 23},
    {"fade", appear_effect, 3u << 30, 0},
    {"down", appear_effect, 3u << 30, 1u << 30},
    {"up", appear_effect, 3u << 30, 2u << 30},
    {"fade", disappear_effect, 3u << 30, 0},
    {"down", disappear_effect, 3u << 30, 1u << 30},
    {"up", disappear_effect, 3u << 30, 2u << 30},
    {"canceled", -1, 0, F::canceled},
    {"finished", -1, 0, F::finished},
    {"inactive", -1, 0, F::inactive},
};

// The style's number is the index, so the names must stay in the order of the style values, and
// the bound of 13 must change together with the list.
const char* style_text(uint32_t style) {
    static const char* names[] = {"primary",   "primary/2",   "primary/3",  "primary/4", "primary/5",
                                  "secondary", "tertiary",    "quaternary", "quinary",   "named-color",
                                  "none",      "model-color", "custom"};
    return style < 13 ? names[style] : "unknown";
}

// Indexed by the mode's number; the bound follows the array's size, and a mode beyond it prints as
// "unknown".
const char* mode_text(uint32_t mode) {
    static const char* names[] = {"preferred", "monochrome", "multicolor", "hierarchical", "palette", "none"};
    return mode < std::size(names) ? names[mode] : "unknown";
}

constexpr float degrees = 57.29577951308232f;

} // namespace

// Mixes two sources: the frozen layers of this presentation and the animator's live animation
// list. Most values are printed only when they differ from their resting value, so a missing entry
// means the default. Each push needs its pop, or the nesting of all later text shifts.
void Presentation::print(SexpString& sexp, Animator& owner, bool locked) const {
    // Created unlocked and locked only when the caller does not hold the mutex; a std::mutex must
    // not be locked twice by one thread. When taken here it is held until the function returns,
    // because the animation list is read by reference.
    std::unique_lock<std::mutex> guard(owner.lock(), std::defer_lock);
    if (!locked) guard.lock();
    sexp.push("symbol-presentation");
    // This is the animator's time at the moment of printing, not the time member stored in the
    // presentation.
    sexp.printf(false, "(time %.4f)", owner.current_time_locked());
    // Adding a half before truncation rounds to the nearest whole number: 12.6 prints as 13, and
    // 0.3 prints as 0 rather than being left out.
    if (max_velocity != 0) sexp.printf(false, "(max-velocity %d)", int(max_velocity + 0.5f));
    if (!transform.isIdentity()) {
        sexp.printf(false, "(transform %g %g %g %g %.2f %.2f)", transform.a, transform.b, transform.c, transform.d,
                    transform.tx, transform.ty);
    }
    const auto& list = owner.animations_locked();
    if (!list.empty()) {
        sexp.push("animations");
        for (const auto& animation : list) {
            sexp.push(effect_name(animation->type));
            sexp.printf(false, "(id %u)", animation->id);
            // An animation whose begin time is infinite or NaN prints no begin entry.
            if (std::isfinite(animation->begin_time)) sexp.printf(false, "(begin %.4f)", animation->begin_time);
            if (animation->speed != 1) sexp.printf(false, "(speed %g)", animation->speed);
            if (animation->flags & F::repeats) sexp.printf(false, "(repeat %g)", animation->repeat_count);
            const uint32_t flags = animation->flags;
            // The last constant covers bits 27 to 31. If none of the tested bits is set the list
            // is not opened, so an animation with flags 0 prints no names, not even those that
            // stand for cleared bits.
            if (flags & (F::by_layer | F::canceled | F::finished | F::inactive | 0xf8000000u)) {
                sexp.push("flags");
                for (const FlagName& entry : flag_names) {
                    if (entry.effect >= 0 && uint32_t(entry.effect) != animation->type) continue;
                    // For a replace whose top two bits hold 2, masking with 3u << 30 gives 2u <<
                    // 30, which matches "up-up" and none of the other three styles of that field.
                    const bool applies = entry.mask ? (flags & entry.mask) == entry.value : (flags & entry.value) != 0;
                    if (applies) sexp.print(false, entry.name);
                }
                sexp.pop();
            }
            if (animation->direction[0] != 0 || animation->direction[1] != 0) {
                sexp.printf(false, "(axis (%g . %g))", animation->direction[0], animation->direction[1]);
            }
            if (recorded_keyframes) {
                for (const KeyframeInfo& info : *recorded_keyframes) {
                    // Records are matched to animations by id. Several may share one id, such as
                    // the two sides of a replace, and each gets its own block.
                    if (info.id != animation->id || !info.tracks) continue;
                    sexp.push("keyframes");
                    if (info.side)
                        sexp.printf(false, "(symbol %s)", (info.side & Keyframes::symbol_from) ? "from" : "to");
                    // The tracks are an array without a stored length; the terminator entry is the
                    // only thing that ends the walk.
                    for (const Keyframes* track = info.tracks; !track->is_terminator(); ++track) {
                        track->print(sexp, info.side, info.storage.get());
                    }
                    sexp.pop();
                }
            }
            sexp.pop();
        }
        sexp.pop();
    }
    if (!symbols.empty()) {
        sexp.push("symbols");
        // Same order as in draw(), so the text lists symbols from the bottom of the picture to the
        // top.
        for (size_t s = symbols.size(); s-- > 0;) {
            const Symbol& symbol = symbols[s];
            const Model& model = *symbol.model;
            const Glyph& glyph = symbol.glyph();
            const std::string name = model.glyph() ? model.glyph()->name() : std::string("none");
            // The list always gets a heading: "none" when the model has no glyph, "unnamed" when
            // the glyph's name is empty.
            sexp.push(name.empty() ? "unnamed" : name.c_str());
            sexp.printf(false, "(size %g)", glyph.point_size);
            sexp.printf(false, "(mode %s)", mode_text(glyph.rendering_mode));
            if (std::isfinite(model.value_index)) sexp.printf(false, "(value-index %g)", model.value_index);
            const GXRect& r = glyph.pixel_rect;
            sexp.printf(false, "(alignment-rect %.2f %.2f %.2f %.2f)", r.origin.x, r.origin.y, r.size.width,
                        r.size.height);
            if (model.position.x != 0 || model.position.y != 0)
                sexp.printf(false, "(position %.2f %.2f)", model.position.x, model.position.y);
            if (model.anchor_point.x != 0.5 || model.anchor_point.y != 0.5)
                sexp.printf(false, "(anchor-point %.2f %.2f)", model.anchor_point.x, model.anchor_point.y);
            sexp.push("layers");
            // Unlike draw(), this includes layers that are currently invisible.
            for (const Layer& layer : symbol.layers) {
                const L& g = *layer.glyph_layer;
                sexp.push(style_text(g.style()));
                if (!g.tags.empty()) {
                    std::string names;
                    for (Tag tag : g.tags) {
                        if (!names.empty()) names += ' ';
                        const std::string text = GlyphCache::shared().tag(tag);
                        // A tag for which the cache returns no text is shown by its number, so it
                        // still appears in the list.
                        names += text.empty() ? std::to_string(tag) : text;
                    }
                    sexp.printf(false, "(tags %s)", names.c_str());
                }
                if (g.style() == kQXSymbolStyleNamedColor) sexp.printf(false, "(color \"%s\")", g.color_name.c_str());
                if (g.motion_group != 0) sexp.printf(false, "(timing-group %u)", g.motion_group);
                if (layer.fill) sexp.print(false, "(draw-fill)");
                if (layer.has_draw_color()) {
                    const QXColor& c = layer.draw_color;
                    sexp.printf(false, "(draw-color %.2g %.2g %.2g %.2f)", c.red, c.green, c.blue, c.alpha);
                }
                if (layer.draw_alpha != 1) sexp.printf(false, "(draw-alpha %.2g)", layer.draw_alpha);
                // For an eraser this entry shows its effective erasing opacity, the value draw()
                // uses, instead of the raw clip alpha.
                const float clip = (g.flags & L::flag_eraser) ? layer.erasing_opacity() : layer.clip_alpha;
                if (clip != 1) sexp.printf(false, "(clip-alpha %.2g)", clip);
                if (layer.background_alpha != 0) sexp.printf(false, "(bg-alpha %.2g)", layer.background_alpha);
                if (layer.scale != 1) sexp.printf(false, "(scale %.2f)", layer.scale);
                if (layer.badge_scale != 1) sexp.printf(false, "(badge-scale %.2f)", layer.badge_scale);
                if (layer.stroke_attachment_scale != 1)
                    sexp.printf(false, "(stroke-attachment-scale %.2f)", layer.stroke_attachment_scale);
                if (layer.symbol_rotation != 0)
                    sexp.printf(false, "(symbol-rotation %.2f deg)", layer.symbol_rotation * degrees);
                if (layer.layer_rotation != 0)
                    sexp.printf(false, "(layer-rotation %.2f deg)", layer.layer_rotation * degrees);
                if (layer.size_scale.width != 1 || layer.size_scale.height != 1)
                    sexp.printf(false, "(size-scale %.2f %.2f)", layer.size_scale.width, layer.size_scale.height);
                if (layer.translation.x != 0 || layer.translation.y != 0)
                    sexp.printf(false, "(translation %g %g)", layer.translation.x, layer.translation.y);
                if (layer.stroke_range[0] != 0 || layer.stroke_range[1] != 1)
                    sexp.printf(false, "(stroke-range %g %g)", layer.stroke_range[0], layer.stroke_range[1]);
                if (const Glyph::Sublayers* sublayers = g.sublayers()) sexp.print(false, sublayers->print());
                sexp.pop();
            }
            // Closes the layer list, so the merged runs that follow sit beside it under the
            // symbol's name.
            sexp.pop();
            if (!symbol.merged_runs.empty()) {
                sexp.push("merged-layers");
                for (const auto& [first, count] : symbol.merged_runs)
                    sexp.printf(false, "(%d . %d)", int(first), int(count));
                sexp.pop();
            }
            sexp.pop();
        }
        sexp.pop();
    }
    sexp.pop();
}

// Collects the output of print() in a fresh buffer. As there, locked must be true exactly when the
// caller already holds the animator's lock.
std::string Presentation::description(Animator& owner, bool locked) const {
    SexpString sexp;
    print(sexp, owner, locked);
    return sexp.text();
}

} // namespace QX::Symbol
