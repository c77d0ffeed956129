/*
 * Computes what an animated symbol looks like at one moment, as a list of symbols whose layers
 * carry colour, opacity, transform and stroke range. The constructor does the work while holding
 * the animator's lock: it settles which animations are active, runs them in three passes around
 * the building of the layers, then mixes symbols joined by an interpolation. It also writes back
 * to the animator, storing begin times, flags and the smoothed velocity and removing finished
 * animations. The remaining methods answer questions about the result, such as bounds, styles and
 * paths. Layers point into glyphs owned by models or by this object, so those must stay alive as
 * long as the layers.
 */
#include "symbolanimation/Presentation.h"

#include "base/SexpString.h"
#include "path/Callbacks.h"
#include "path/Storage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace QX::Symbol {

namespace {

namespace F = EffectFlags;
using L = Glyph::Layer;

// The environment is read once per process. Above 0 each presentation is printed; from 2 on the
// keyframes are recorded as well. Text that is not a number counts as 0.
int print_level() {
    static const int level = [] {
        const char* text = std::getenv("QX_PRINT_SYMBOLS");
        return text ? std::atoi(text) : 0;
    }();
    return level;
}

bool shown(const Model& model) {
    return !model.hidden() && model.glyph() && model.rendering_mode() != kQXSymbolRenderingModeNone;
}

float level_scale(int8_t level) { return level < 0 ? 0.5f : level > 0 ? 1.25f : 1.0f; }

// The calls compose so that the last one acts on a point first: the centre moves to the origin,
// scale and rotation act there, the centre moves back, and then t applies. The centre is therefore
// given in coordinates before t.
GXAffineTransform about(const GXAffineTransform& t, GXPoint centre, float rotation, float scale) {
    GXAffineTransform m = t.translatedBy(centre.x, centre.y);
    if (rotation != 0) m = m.rotatedBy(rotation);
    if (scale != 1) m = m.scaledBy(scale, scale);
    return m.translatedBy(-centre.x, -centre.y);
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }
GXPoint lerp(GXPoint a, GXPoint b, float t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }
GXSize lerp(GXSize a, GXSize b, float t) { return {lerp(a.width, b.width, t), lerp(a.height, b.height, t)}; }

// Layers a diff may match: same style and eraser flag, the same fill callback and, for named
// colours, the same colour name.
bool same_kind(const Presentation::Layer& a, const Presentation::Layer& b) {
    const L& x = *a.glyph_layer;
    const L& y = *b.glyph_layer;
    if (x.style() != y.style() || (x.flags & L::flag_eraser) != (y.flags & L::flag_eraser)) return false;
    if (a.fill != b.fill) return false;
    if (x.style() == kQXSymbolStyleNamedColor && x.color_name != y.color_name) return false;
    return true;
}

// An edit of a layer diff: a layer of the old run (deleted) or of the new run (inserted).
struct Edit {
    // True when index counts in the old run, false when it counts in the new one. Both count from
    // the start of the range given to lcs_diff, common prefix included.
    bool from_old;
    uint32_t index;
};

// The shortest edit script between old[0, n) and new[0, m) by the greedy forward algorithm
// (furthest-reaching paths on diagonals), giving up past max_edits edits.
bool lcs_diff(const Presentation::Layer* a, uint32_t n, const Presentation::Layer* b, uint32_t m,
              std::vector<Edit>& edits) {
    // Example: old A B C and new A C D share the prefix A. The search then finds two edits, old 1
    // (B deleted) and new 2 (D inserted), and C is left as a match because no edit names it.
    edits.clear();
    if (n >= 32768 || m >= 32768) return false;
    // Equal layers at both ends are matched up front, which keeps the search small and saves its
    // limited edits for the part that differs.
    uint32_t prefix = 0;
    while (prefix < n && prefix < m && same_kind(a[prefix], b[prefix])) ++prefix;
    uint32_t suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && same_kind(a[n - 1 - suffix], b[m - 1 - suffix])) ++suffix;
    const int N = int(n - prefix - suffix), M = int(m - prefix - suffix);
    const int max_edits = std::min(N + M, 32);
    // Diagonals k = x - y run from -max_edits to max_edits and their neighbours are looked up too,
    // so the array has one spare slot at either end and offset maps k = 0 to its middle.
    const int offset = max_edits + 1;
    std::vector<int> v(size_t(2 * offset + 1), 0);
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max_edits && found < 0; ++d) {
        // The copy is taken before round d changes v, so trace[d] holds the result of round d - 1,
        // which is what the walk back needs.
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            int x;
            // Comes from the diagonal above by inserting a new layer (x stays) or from the one
            // below by deleting an old layer (x grows by one), whichever reaches further. A tie is
            // resolved as a deletion. The walk back must repeat exactly this choice.
            if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)])) {
                x = v[size_t(offset + k + 1)];
            } else {
                x = v[size_t(offset + k - 1)] + 1;
            }
            int y = x - k;
            while (x < N && y < M && same_kind(a[prefix + uint32_t(x)], b[prefix + uint32_t(y)])) ++x, ++y;
            v[size_t(offset + k)] = x;
            if (x >= N && y >= M) {
                found = d;
                break;
            }
        }
    }
    // More than 32 edits would be needed; the caller then treats the whole range as unmatched.
    if (found < 0) return false;
    // Walk back through the saved diagonals.
    std::vector<Edit> reversed;
    int x = N, y = M;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& prev = trace[size_t(d)];
        const int k = x - y;
        int prev_k;
        if (k == -d || (k != d && prev[size_t(offset + k - 1)] < prev[size_t(offset + k + 1)])) {
            prev_k = k + 1;
        } else {
            prev_k = k - 1;
        }
        const int prev_x = prev[size_t(offset + prev_k)];
        const int prev_y = prev_x - prev_k;
        while (x > prev_x && y > prev_y) --x, --y;
        // After the matched diagonal steps are undone, an unchanged x means the round's edit was
        // an insertion, otherwise a deletion.
        if (x == prev_x) {
            reversed.push_back({false, prefix + uint32_t(prev_y)});
        } else {
            reversed.push_back({true, prefix + uint32_t(prev_x)});
        }
        x = prev_x;
        y = prev_y;
    }
    // The walk ran from the end to the start, so the edits are reversed into layer order, which
    // mix_symbols relies on.
    edits.assign(reversed.rbegin(), reversed.rend());
    return true;
}

} // namespace

// How strongly an eraser layer cuts away what lies beneath it; other layers give 0. An eraser
// without opacity of its own is weighted by secondary_alpha, the factor that make_layers changes
// with the variable value.
float Presentation::Layer::erasing_opacity() const {
    if (!(glyph_layer->flags & L::flag_eraser)) return 0;
    return glyph_layer->opacity > 0 ? clip_alpha : clip_alpha * secondary_alpha;
}

// Order matters. The size scale multiplies the axes, the translation is added afterwards and so is
// not stretched by it, and the scales and rotations then act about their centres in glyph
// coordinates. A null presentation leaves out the overall transform; mix_symbols uses that, since
// the mixed layer gets it later through its own call.
GXAffineTransform Presentation::Layer::transform(const Presentation* presentation, bool rotations) const {
    GXAffineTransform t = presentation ? presentation->transform : GXAffineTransform::identity();
    t.a *= size_scale.width;
    t.b *= size_scale.width;
    t.c *= size_scale.height;
    t.d *= size_scale.height;
    t.tx += translation.x;
    t.ty += translation.y + vertical_offset;
    if (scale != 1 || (rotations && symbol_rotation != 0)) {
        t = about(t, metric_centre, rotations ? symbol_rotation : 0, scale);
    }
    // A badge grows and shrinks about its own centre.
    if (badge_scale != 1 && glyph_layer && (glyph_layer->flags & L::flag_badge)) {
        t = about(t, badge_centre, 0, badge_scale);
    }
    if (rotations && layer_rotation != 0) t = about(t, rotation_anchor, layer_rotation, 1);
    return t;
}

// draw_states borrows the symbol's list, so the result must not outlive the symbol. The layer's
// own draw_alpha is not included; the caller passes the alpha it wants.
Glyph::DrawParams Presentation::Layer::draw_params(const Symbol& symbol, float alpha) const {
    Glyph::DrawParams params;
    params.start = stroke_range[0];
    params.end = stroke_range[1];
    params.draw_states = symbol.stroke_attachment_keyframes.get();
    params.attachment_scale = stroke_attachment_scale;
    params.alpha = alpha;
    params.background_alpha = background_alpha;
    return params;
}

GXRect Presentation::Layer::bounding_rect(const Presentation& presentation, const Symbol& symbol) const {
    const GXAffineTransform t = transform(&presentation);
    const bool rotated = symbol_rotation != 0 || layer_rotation != 0;
    GXRect rect;
    // The whole glyph box is good enough for a plain layer. Rotated or mixed layers and
    // attachments that follow a stroke are measured from their actual content.
    if (!symbol.mixed && !rotated && !symbol.stroke_attachment_keyframes) {
        rect = t.apply(GXRect(0, 0, glyph_size.width, glyph_size.height));
    } else {
        rect = t.apply(glyph_layer->content_bounds(draw_params(symbol, 1)));
    }
    // A stroke end above 1 overshoots, so the rectangle grows on both sides. With a width of 100
    // and an end of 1.1, dx is 10: the left edge moves out by about 14.1 and the width grows by
    // about 28.3.
    if (stroke_range[1] > 1 && !rect.isNull()) {
        const float grow = stroke_range[1] - 1;
        const GXFloat dx = rect.size.width * grow, dy = rect.size.height * grow;
        if (std::isfinite(dx)) {
            rect.origin.x -= 1.4142135 * dx;
            rect.size.width += 2.8284271 * dx;
        }
        if (std::isfinite(dy)) {
            rect.origin.y -= 1.4142135 * dy;
            rect.size.height += 2.8284271 * dy;
        }
    }
    return rect;
}

// Falls back to the whole glyph box when the layer's own bounds are null or have no area.
GXRect Presentation::Layer::fill_rect(const Symbol&) const {
    // A layer that fills its own bounds spreads its gradient or image over them alone.
    if (glyph_layer->extra_flags & Glyph::Layer::extra_gradient_aligns) {
        const GXRect bounds = glyph_layer->content_bounds({});
        if (!bounds.isNull() && bounds.size.width > 0 && bounds.size.height > 0) return bounds;
    }
    return GXRect(0, 0, glyph_size.width, glyph_size.height);
}

// The low four bits of the model's options decide: 2 shades every layer, 1 shades those not marked
// flat, and other values also need the layer's own fill style flag.
bool Presentation::Layer::shaded(const Model& model) const {
    const uint32_t flags = glyph_layer->flags;
    const bool flat = flags & Glyph::Layer::flag_gradient_type_1;
    switch (model.rendering_options() & 0xf) {
    case 2: return true;
    case 1: return !flat;
    default: return (flags & Glyph::Layer::flag_fill_style_2) && !flat;
    }
}

// Velocities from this method and from strokes keep the larger value per axis, while those from
// scaling add up, so the order of calls can change the result.
void Presentation::Layer::add_velocity(float v) {
    velocity.x = std::max<GXFloat>(velocity.x, std::fabs(v));
    velocity.y = std::max<GXFloat>(velocity.y, std::fabs(v));
}

// A scale change moves points in proportion to their distance from the centre, so the rate is
// multiplied by the centre's coordinates, which are its distances from the glyph's origin.
void Presentation::Layer::add_scale_velocity(float s) {
    velocity.x += std::fabs(metric_centre.x * s);
    velocity.y += std::fabs(metric_centre.y * s);
}

void Presentation::Layer::add_stroke_velocity(float s) {
    velocity.x = std::max<GXFloat>(velocity.x, std::fabs(glyph_size.width * s));
    velocity.y = std::max<GXFloat>(velocity.y, std::fabs(glyph_size.height * s));
}

// Rebuilds the layers from the model, discarding any already there. The constructor therefore
// calls it after passes 0 and 1, which can set the symbol's scale level and variable value, and
// before pass 2.
void Presentation::Symbol::make_layers(const Presentation& presentation) {
    const Glyph& glyph = model->glyph_info();
    const Model& primary = *presentation.model;
    layers.clear();
    layers.reserve(glyph.layers.size());
    GXPoint translation{model->transform.tx, model->transform.ty};
    // A symbol other than the primary is shifted so that the anchors line up. With equal positions
    // and anchors of 0.5, an own width of 30 against a main width of 20 gives a shift of -5, which
    // puts both centres at the same place.
    if (model.get() != &primary) {
        const Glyph& primary_glyph = primary.glyph_info();
        const GXSize own = glyph.pixel_rect.size, main = primary_glyph.pixel_rect.size;
        translation.x += (model->position.x - model->anchor_point.x * own.width) -
                         (primary.position.x - primary.anchor_point.x * main.width);
        translation.y += (model->position.y - model->anchor_point.y * own.height) -
                         (primary.position.y - primary.anchor_point.y * main.height);
    }
    // A level already set on the symbol takes precedence over the model's.
    if (!has_scale_level) {
        scale_level = model->scale_level();
        has_scale_level = true;
    }
    const float level = level_scale(scale_level);
    GXSize size_scale{model->transform.sx, model->transform.sy};
    const GXSize natural = glyph.pixel_rect.size;
    // A size that is not finite means none was set, and an empty glyph would divide by zero; in
    // both cases the scale stays as it is.
    if (std::isfinite(model->size.width) && std::isfinite(model->size.height) && natural.width > 0 &&
        natural.height > 0 && (model->size.width != natural.width || model->size.height != natural.height)) {
        size_scale.width *= model->size.width / natural.width;
        size_scale.height *= model->size.height / natural.height;
    }
    const float offset = presentation.vertical_offset_enabled
                             ? float(glyph.pixel_rect.size.height - glyph.alignment_rect.size.height)
                             : 0;
    // A negative value on the symbol means it has none, and the model's value is used instead. If
    // that is negative too, the layers below take just the opacity of their hierarchy level.
    const float v = variable_value >= 0 ? variable_value : model->value_index;
    const bool variable_draw = model->should_variable_draw(glyph);
    for (const L& glyph_layer : glyph.layers) {
        Layer layer;
        layer.glyph_layer = &glyph_layer;
        layer.translation = translation;
        layer.scale = level;
        layer.size_scale = size_scale;
        layer.vertical_offset = offset;
        layer.glyph_size = natural;
        layer.metric_centre = glyph.metric_centre;
        layer.badge_centre = glyph.badge_centre;
        layer.rotation_anchor = glyph.rotation_anchor;
        const uint32_t index = Model::style_color_index(glyph_layer.style());
        if (index != Model::no_color_index) {
            // A fill set on the model wins over a colour. With neither, draw_color keeps its
            // initial state and the style is left to be resolved when drawing, as style_mask()
            // reports.
            if (index < model->fills.size() && model->fills[index]) {
                layer.fill = model->fills[index];
            } else {
                const QXColor colour = model->color(index);
                if (colour.alpha != unset_alpha) layer.draw_color = colour;
            }
        }
        const float level_alpha = model->alpha(glyph_layer.hierarchy_level());
        if (!(v >= 0)) {
            layer.draw_alpha *= level_alpha;
        } else if (variable_draw && !shows_variable_color) {
            // Layers with an empty variable range take no part in variable drawing and keep their
            // level's opacity.
            if (glyph_layer.variable_end > glyph_layer.variable_start) {
                const Glyph::DrawParams params = model->variable_draw_params(v, glyph_layer);
                layer.draw_alpha *= params.alpha;
                layer.secondary_alpha *= params.alpha;
                layer.background_alpha = params.background_alpha;
                layer.stroke_range[0] = params.start;
                layer.stroke_range[1] = params.end;
            } else {
                layer.draw_alpha *= level_alpha;
            }
        } else if (glyph_layer.value_index == L::no_value_index) {
            layer.draw_alpha *= level_alpha;
        } else {
            const float dim = glyph.rendering_mode == kQXSymbolRenderingModeHierarchical ? model->alpha(2) : 0.3f;
            // Layers above the whole part of the value are dimmed: with v = 2.7, those with value
            // index 0, 1 and 2 get the full level's alpha and those from 3 on get the dimmed one.
            const float factor = float(glyph_layer.value_index) > std::floor(v) ? dim : model->alpha(0);
            layer.draw_alpha *= factor;
            layer.secondary_alpha *= factor;
        }
        layers.push_back(layer);
    }
}

bool Presentation::Symbol::append_layer_path(const Layer& layer, Path::Storage& storage,
                                             const Presentation& presentation) const {
    GXAffineTransform t = layer.transform(&presentation);
    const float s = layer.glyph_layer->scale;
    // The glyph layer's own scale changes the axes but not the offset, because the translation is
    // already in the target's units.
    t.a *= s, t.b *= s, t.c *= s, t.d *= s;
    const bool wrapped = !t.isIdentity();
    if (wrapped) storage.append_element(kQXPathElementPushAffine, nullptr, &t);
    const bool appended = layer.glyph_layer->append_path(storage, layer.draw_params(*this, 1));
    // The block is closed even when nothing went into it, so that the path stays balanced.
    if (wrapped) storage.append_element(kQXPathElementPop, nullptr, nullptr);
    return appended;
}

// Notes which neighbouring layers can be drawn as one; the layers themselves stay as they are. The
// runs are pairs of start and count that cover the list in order, so styles P P S P P give (0,2),
// (2,1), (3,2). If no run has more than one layer, merged_runs stays empty.
void Presentation::Symbol::merge_layers() {
    if (!merged_runs.empty() || layers.size() < 2) return;
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    bool any = false;
    for (uint32_t i = 0; i < layers.size();) {
        const Layer& first = layers[i];
        uint32_t count = 1;
        while (i + count < layers.size()) {
            const Layer& next = layers[i + count];
            const L& a = *first.glyph_layer;
            const L& b = *next.glyph_layer;
            const bool erasing = (a.flags & L::flag_eraser) || (b.flags & L::flag_eraser);
            // An eraser joins a run only when both layers have zero opacity; otherwise the order
            // of drawing and erasing would matter.
            if (erasing && (a.opacity != 0 || b.opacity != 0)) break;
            if (a.style() != b.style() || first.fill != next.fill) break;
            const QXColor& x = first.draw_color;
            const QXColor& y = next.draw_color;
            if (x.red != y.red || x.green != y.green || x.blue != y.blue || x.alpha != y.alpha) break;
            if (a.style() == kQXSymbolStyleNamedColor && a.color_name != b.color_name) break;
            ++count;
        }
        if (count > 1) any = true;
        runs.emplace_back(i, count);
        i += count;
    }
    if (any) merged_runs = std::move(runs);
}

Presentation::Presentation(Animator& animator_, GXPoint position, const GXSize* size, QXSymbolRenderingMode mode,
                           uint32_t options)
    : animator(animator_) {
    const int level = print_level();
    // Held until the constructor returns, as the calls ending in _locked expect.
    std::unique_lock<std::mutex> guard(animator.lock());
    model = animator.model_locked();
    time = animator.current_time_locked();
    const Glyph& glyph = model->glyph_info();
    if ((options & 7) || size) {
        GXSize g = glyph.pixel_rect.size;
        if (std::isfinite(model->size.width) && std::isfinite(model->size.height)) g = model->size;
        GXAffineTransform m = GXAffineTransform::identity();
        if (size && g.width > 0 && g.height > 0 && (size->width != g.width || size->height != g.height)) {
            m = GXAffineTransform::makeScale(size->width / g.width, size->height / g.height);
        }
        // Bit 1 is a quarter turn that swaps the axes, bits 2 and 4 mirror x and y. The offset
        // then puts the box's centre back where the unturned transform had it. Mirroring x for a
        // 20 by 10 glyph sends the half size (10, 5) to (-10, 5), so tx becomes 20 and x maps to
        // 20 - x.
        if (options & 7) {
            GXAffineTransform flipped = m;
            GXSize half{g.width / 2, g.height / 2};
            if (options & 1) {
                std::swap(half.width, half.height);
                flipped = GXAffineTransform(-m.c, -m.d, m.a, m.b, 0, 0);
            }
            if (options & 2) flipped.a = -flipped.a, flipped.b = -flipped.b;
            if (options & 4) flipped.c = -flipped.c, flipped.d = -flipped.d;
            const GXSize full = m.apply(GXSize(g.width / 2, g.height / 2));
            const GXSize moved = flipped.apply(half);
            flipped.tx = full.width - moved.width;
            flipped.ty = full.height - moved.height;
            m = flipped;
        }
        transform = m;
    }
    vertical_offset_enabled = options & 32;
    if ((options & 8) || level >= 2) recorded_keyframes = std::make_unique<std::vector<KeyframeInfo>>();
    // The model came from the animator, so it goes through copy_on_write before it is changed.
    // This has to precede the passes, which read the model as the target of the newest animation.
    if (mode != keep_rendering_mode && mode != model->rendering_mode()) {
        Model::copy_on_write(model);
        model->set_rendering_mode(mode, animator.variable_value_locked());
    }

    auto& list = animator.animations_locked();
    const size_t n = list.size();
    // An animation holds the model it starts from, so its target is the model of the next
    // animation in the list, or the current model for the last one.
    auto next_model = [&](size_t i) -> const Model& { return i + 1 < n ? *list[i + 1]->model : *model; };
    // Runs from newest to oldest so that a newer effect can silence older ones of the types in its
    // exclusion mask.
    uint32_t excluded = 0;
    for (size_t i = n; i-- > 0;) {
        Animation& animation = *list[i];
        // A begin time that is not finite is still undecided. The nearest earlier effect that this
        // one excludes, and that has itself begun or been scheduled, determines it.
        if (!std::isfinite(animation.begin_time)) {
            for (size_t j = i; j-- > 0;) {
                Animation& earlier = *list[j];
                if (!(animation.exclusion & (1u << (earlier.type % 32)))) continue;
                if (!std::isfinite(earlier.begin_time)) continue;
                // The new effect takes over at the running one's next cycle boundary.
                animation.begin_time = earlier.begin_time_after(time, next_model(j));
                animation.flags = (animation.flags | F::begin_fixed) & ~F::has_intro;
                break;
            }
        }
        animation.will_apply(time);
        // An effect still waiting adds nothing to the excluded set, so the one it will replace
        // keeps running until the takeover, and next_time asks for an evaluation at that moment.
        if (animation.begin_time > time) {
            animation.flags |= F::inactive;
            next_time = std::min(next_time, animation.begin_time);
        } else if (excluded & (1u << (animation.type % 32))) {
            animation.flags |= F::inactive;
        } else {
            excluded |= animation.exclusion;
        }
    }

    // One scratch storage serves all the animations in turn; its contents do not last beyond the
    // next effect that clears it.
    KeyframeStorage storage;
    pass = 0;
    if (shown(*model)) {
        symbols.emplace_back();
        symbols.back().model = model;
    }
    // Pass 0 goes from newest to oldest, which gives the symbol order that the interpolation code
    // expects: newer ones at lower indices.
    for (size_t i = n; i-- > 0;) {
        Animation& animation = *list[i];
        if ((animation.flags & F::pass_0) && !(animation.flags & F::inactive))
            animation.apply(time, next_model(i), animator, *this, storage);
    }
    pass = 1;
    for (size_t i = 0; i < n; ++i) {
        Animation& animation = *list[i];
        if ((animation.flags & F::pass_1) && !(animation.flags & F::inactive))
            animation.apply(time, next_model(i), animator, *this, storage);
    }
    pass = 2;
    // Layers exist from here on. Anything that works on single layers belongs in pass 2, because
    // this step would wipe earlier changes to them.
    for (Symbol& symbol : symbols) symbol.make_layers(*this);
    for (size_t i = 0; i < n; ++i) {
        Animation& animation = *list[i];
        if ((animation.flags & F::pass_2) && !(animation.flags & F::inactive))
            animation.apply(time, next_model(i), animator, *this, storage);
    }
    // Tested before the interpolations, which can reduce the list to one symbol. The shift moves
    // the drawing from the requested position to the model's.
    if (symbols.size() >= 2) {
        const GXPoint origin = animator.presentation_position_locked();
        transform.tx += model->position.x - (origin.x + position.x);
        transform.ty += model->position.y - (origin.y + position.y);
    }
    if (has_interpolations) apply_interpolations();
    // Comes after the mixing, which replaces layer lists and would leave the runs pointing at the
    // wrong indices.
    if (options & 16) {
        for (Symbol& symbol : symbols) symbol.merge_layers();
    }
    for (Symbol& symbol : symbols) {
        for (const Layer& layer : symbol.layers) {
            max_velocity = std::max({max_velocity, float(layer.velocity.x), float(layer.velocity.y)});
            // Partly drawn strokes are noted by layer id so that what is attached to them can
            // follow. A full range from 0 to 1 needs no entry, and id 0 cannot be referred to.
            if (symbol.stroke_attachment_keyframes && layer.glyph_layer->id != 0 &&
                (layer.stroke_range[0] != 0 || layer.stroke_range[1] != 1)) {
                symbol.stroke_attachment_keyframes->push_back({layer.glyph_layer->id, layer.stroke_range[0],
                                                               layer.stroke_range[1],
                                                               symbol.glyph().layer_draw_duration(*layer.glyph_layer)});
            }
        }
    }
    float& edge = animator.max_edge_velocity_locked();
    // Keeps 35 percent of the previous value, carried in the animator from one presentation to the
    // next. If the last value was 10 and nothing moves now, the result is 3.5, then 1.225, so the
    // edge effect fades out instead of stopping at once.
    smoothed_velocity = max_velocity + 0.35f * (edge - max_velocity);
    edge = smoothed_velocity;
    bool finished = false;
    for (size_t i = 0; i < n; ++i) {
        Animation& animation = *list[i];
        if (!(animation.flags & F::finished)) {
            const double end = animation.end_time(next_model(i));
            if (time >= end) {
                animation.flags |= F::finished;
                finished = true;
            } else if (!std::isfinite(next_time)) {
                next_time = std::min(next_time, end);
                animation.flags |= F::begin_fixed;
            }
        }
        // The flag holds for this evaluation alone; the next one decides afresh.
        animation.flags &= ~F::inactive;
        animation.last_time = time;
    }
    // Printed before the removal, so that animations which have just finished still appear.
    if (level > 0) std::printf("\n%s\n", description(animator, true).c_str());
    // Left until last because the loops above hold a reference to the list and its old size, and
    // next_model looks up neighbours by index.
    if (finished) animator.remove_finished_animations_locked();
}

// Gives back one reference for each path handed to take_path().
Presentation::~Presentation() {
    for (QXPath path : taken_paths_) Path::call_release(path);
}

GXRect Presentation::bounding_rect() const {
    GXRect rect = GXRect::null();
    for (const Symbol& symbol : symbols) {
        for (const Layer& layer : symbol.layers) {
            if (layer.visible()) rect = rect.unionWith(layer.bounding_rect(*this, symbol));
        }
    }
    // With nothing visible the result is an empty rectangle at the origin rather than a null one.
    return rect.isNull() ? GXRect::zero() : rect;
}

// One bit per style that the caller still has to supply a colour for: layers with a fill or a
// colour of their own are left out, as are invisible ones.
uint32_t Presentation::style_mask() const {
    uint32_t mask = 0;
    for (const Symbol& symbol : symbols) {
        for (const Layer& layer : symbol.layers) {
            if (layer.visible() && !layer.fill && !layer.has_draw_color()) mask |= 1u << layer.glyph_layer->style();
        }
    }
    return mask;
}

DrawingTools& Presentation::tools() const {
    if (!tools_) tools_ = std::make_unique<DrawingTools>();
    return *tools_;
}

// Takes over the caller's reference; the path stays valid until the presentation is destroyed.
void Presentation::take_path(QXPath path) { taken_paths_.push_back(path); }

void Presentation::record_keyframes(const Animation& animation, uint32_t side, const Keyframes* tracks,
                                    const KeyframeStorage& storage) {
    if (!recorded_keyframes) return;
    KeyframeInfo info;
    info.id = animation.id;
    info.side = side;
    info.tracks = tracks;
    // Tracks in the scratch storage would be lost when the next effect clears it, so the storage
    // is copied and the pointer moved to the copy. References to values are indices and hold in
    // the copy as well. Static tables are kept by address.
    if (storage.owns(tracks)) {
        info.storage = std::make_unique<KeyframeStorage>(storage);
        info.tracks = info.storage->tracks().data();
    }
    recorded_keyframes->push_back(std::move(info));
}

void Presentation::mix_symbols(Symbol& newer, Symbol& older, const Interpolant& interpolant) {
    const float p = std::clamp(interpolant.progress, 0.0f, 1.0f);
    const Glyph& new_glyph = newer.glyph();
    const Glyph& old_glyph = older.glyph();
    // Needs glyphs on both sides with the same rendering mode and the same mirroring; otherwise
    // mix_layers is told not to animate.
    const bool animate = interpolant.animate && newer.model->glyph() && older.model->glyph() &&
                         newer.model->rendering_mode() == older.model->rendering_mode() &&
                         newer.model->flips_rtl() == older.model->flips_rtl();
    (void)new_glyph;
    (void)old_glyph;
    // An empty mask filters nothing. Only runs at either end are trimmed with this; a filtered
    // layer between others still takes part in the diff.
    auto filtered = [&](const Layer& layer) {
        return (layer.glyph_layer->flags & interpolant.layer_mask) == interpolant.layer_match &&
               interpolant.layer_mask != 0;
    };
    const std::vector<Layer>& a = older.layers;
    const std::vector<Layer>& b = newer.layers;
    // Leading and trailing layers the filter excludes are unmatched without fading.
    uint32_t a_lo = 0, a_hi = uint32_t(a.size()), b_lo = 0, b_hi = uint32_t(b.size());
    while (a_lo < a_hi && filtered(a[a_lo])) ++a_lo;
    while (a_hi > a_lo && filtered(a[a_hi - 1])) --a_hi;
    while (b_lo < b_hi && filtered(b[b_lo])) ++b_lo;
    while (b_hi > b_lo && filtered(b[b_hi - 1])) --b_hi;
    // A matched entry is half of a pair to be blended. An unmatched one is copied, and fades says
    // whether its opacity follows the progress.
    struct Entry {
        bool from_old;
        uint32_t index;
        bool matched;
        bool fades;
    };
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < a_lo; ++i) entries.push_back({true, i, false, false});
    for (uint32_t i = 0; i < b_lo; ++i) entries.push_back({false, i, false, false});
    std::vector<Edit> edits;
    if (lcs_diff(a.data() + a_lo, a_hi - a_lo, b.data() + b_lo, b_hi - b_lo, edits)) {
        uint32_t i = a_lo, j = b_lo;
        size_t e = 0;
        // Edit indices count from the trimmed start, hence the added a_lo and b_lo. Where no edit
        // names the current layer on either side, the two are a pair and both indices advance. For
        // old A B C and new A C D this gives the pair A, old B fading, the pair C, then new D
        // fading.
        while (i < a_hi || j < b_hi) {
            if (e < edits.size() && edits[e].from_old && edits[e].index + a_lo == i) {
                entries.push_back({true, i++, false, true});
                ++e;
            } else if (e < edits.size() && !edits[e].from_old && edits[e].index + b_lo == j) {
                entries.push_back({false, j++, false, true});
                ++e;
            } else {
                entries.push_back({true, i++, true, false});
                entries.push_back({false, j++, true, false});
            }
        }
    } else {
        // Without a usable diff the two lists simply cross-fade, old layers first.
        for (uint32_t i = a_lo; i < a_hi; ++i) entries.push_back({true, i, false, true});
        for (uint32_t j = b_lo; j < b_hi; ++j) entries.push_back({false, j, false, true});
    }
    for (uint32_t i = a_hi; i < a.size(); ++i) entries.push_back({true, i, false, false});
    for (uint32_t j = b_hi; j < b.size(); ++j) entries.push_back({false, j, false, false});

    std::vector<Layer> result;
    std::vector<uint32_t> pending_old, pending_new;
    // Blends the pairs collected so far. Old and new indices are pushed together, so both lists
    // have the same length and position k belongs to the same pair.
    auto mix_pending = [&] {
        for (size_t k = 0; k < pending_old.size() && k < pending_new.size(); ++k) {
            const Layer& A = a[pending_old[k]];
            const Layer& B = b[pending_new[k]];
            auto mixed = std::make_unique<L>();
            bool baked = false;
            Glyph::DrawParams pa = A.draw_params(older, 1), pb = B.draw_params(newer, 1);
            L::mix_layers(*mixed, *A.glyph_layer, *B.glyph_layer, p, pa, pb, A.transform(nullptr), B.transform(nullptr),
                          tools(), animate, baked);
            Layer out = B;
            out.glyph_layer = mixed.get();
            // The layer keeps a bare pointer to the mixed glyph layer, so this object owns it.
            // Growing the vector moves the owning pointers but not the glyph layers they point to.
            owned_glyph_layers.push_back(std::move(mixed));
            // Matching required equal fills, so testing one side is enough.
            if (A.fill) {
                out.fill = B.fill;
            } else if (!A.has_draw_color() && !B.has_draw_color()) {
                out.draw_color = QXColor{0, 0, 0, unset_alpha};
            } else if (A.has_draw_color() && B.has_draw_color()) {
                const QXColor &x = A.draw_color, &y = B.draw_color;
                out.draw_color = QXColor{lerp(x.red, y.red, p), lerp(x.green, y.green, p), lerp(x.blue, y.blue, p),
                                         lerp(x.alpha, y.alpha, p)};
            }
            out.draw_alpha = lerp(A.draw_alpha, B.draw_alpha, p);
            out.secondary_alpha = lerp(A.secondary_alpha, B.secondary_alpha, p);
            out.clip_alpha = lerp(A.clip_alpha, B.clip_alpha, p);
            out.glyph_size = lerp(A.glyph_size, B.glyph_size, p);
            out.metric_centre = lerp(A.metric_centre, B.metric_centre, p);
            out.badge_centre = lerp(A.badge_centre, B.badge_centre, p);
            out.rotation_anchor = lerp(A.rotation_anchor, B.rotation_anchor, p);
            // When mix_layers reports the transforms as already part of the geometry, the
            // placement is reset so that it is not applied a second time. Otherwise it is
            // interpolated here.
            if (baked) {
                out.translation = GXPoint(0, 0);
                out.scale = out.badge_scale = out.stroke_attachment_scale = 1;
                out.symbol_rotation = 0;
                out.size_scale = GXSize(1, 1);
                out.vertical_offset = 0;
            } else {
                out.translation = lerp(A.translation, B.translation, p);
                out.scale = lerp(A.scale, B.scale, p);
                out.badge_scale = lerp(A.badge_scale, B.badge_scale, p);
                out.stroke_attachment_scale = lerp(A.stroke_attachment_scale, B.stroke_attachment_scale, p);
                out.symbol_rotation = lerp(A.symbol_rotation, B.symbol_rotation, p);
                out.size_scale = lerp(A.size_scale, B.size_scale, p);
                out.vertical_offset = lerp(A.vertical_offset, B.vertical_offset, p);
            }
            // Both stroke ranges went into mix_layers through pa and pb, so the mixed layer is
            // drawn whole.
            out.stroke_range[0] = 0;
            out.stroke_range[1] = 1;
            out.background_alpha = 0;
            out.velocity = GXPoint(std::max(A.velocity.x, B.velocity.x), std::max(A.velocity.y, B.velocity.y));
            result.push_back(out);
        }
        pending_old.clear();
        pending_new.clear();
    };
    for (const Entry& entry : entries) {
        if (entry.matched) {
            (entry.from_old ? pending_old : pending_new).push_back(entry.index);
            continue;
        }
        // Pairs waiting to be blended go out before an unmatched layer, which keeps the drawing
        // order.
        mix_pending();
        Layer copy = entry.from_old ? a[entry.index] : b[entry.index];
        // At a progress of 0.25 a leaving layer is at 0.75 of its opacity and an arriving one at
        // 0.25. Layers trimmed by the filter are copied at full strength.
        if (entry.fades) copy.clip_alpha *= entry.from_old ? 1 - p : p;
        result.push_back(copy);
    }
    mix_pending();
    // Replaced last, because a and b refer to the original lists while the result is being built.
    newer.layers = std::move(result);
    newer.mixed = true;
}

void Presentation::apply_interpolations() {
    if (symbols.size() < 2) return;
    // Goes from the oldest symbol to the newest, so a chain folds up: with three symbols and
    // interpolations on 0 and 1, symbol 1 absorbs 2 and then 0 absorbs the result.
    for (size_t s = symbols.size(); s-- > 0;) {
        if (!symbols[s].interpolant) continue;
        const Interpolant interpolant = *symbols[s].interpolant;
        const float p = std::clamp(interpolant.progress, 0.0f, 1.0f);
        if (s + 2 == symbols.size()) {
            mix_symbols(symbols[s], symbols[s + 1], interpolant);
            // Unmatched old layers in the mix still point into the older symbol's glyph, so its
            // model has to outlive the symbol removed here.
            retained_models.push_back(symbols[s + 1].model);
            symbols.pop_back();
        } else {
            // With more than one later symbol left there is no single partner to mix with, so this
            // one fades in while all the later ones fade out. A symbol that is last in the list
            // just fades in.
            for (Layer& layer : symbols[s].layers) layer.clip_alpha *= p;
            for (size_t later = s + 1; later < symbols.size(); ++later) {
                for (Layer& layer : symbols[later].layers) layer.clip_alpha *= 1 - p;
            }
        }
        symbols[s].interpolant.reset();
        // Makes bounding_rect() measure the content, as the glyph box no longer describes these
        // layers.
        symbols[s].mixed = true;
    }
}

} // namespace QX::Symbol
