// What a running effect does to a presentation being built: pass 0 adds the symbols shown
// together and the interpolants between them, pass 1 records per-symbol starting values, pass 2
// evaluates the effect's keyframe tracks and writes them into the presentation's layers.

#include "symbolanimation/Animation.h"
#include "symbolanimation/Presentation.h"

#include <algorithm>
#include <cmath>

namespace QX::Symbol {

namespace {

namespace F = EffectFlags;
using K = Keyframes;
using L = Glyph::Layer;
using PLayer = Presentation::Layer;

// An effect whose own model fails this test returns from pass 0 at once, so it contributes neither
// a symbol nor an interpolant.
bool shown(const Model& model) {
    return !model.hidden() && model.glyph() && model.rendering_mode() != kQXSymbolRenderingModeNone;
}

// Only the sign of the level counts: -3 and -1 both give 0.5, 0 gives 1, and 2 gives 1.25.
float level_scale(int8_t level) { return level < 0 ? 0.5f : level > 0 ? 1.25f : 1.0f; }

// v is not clamped here, so a track value above 1 carries the result past the target; 0 leaves it
// at from and 1 lands on the target.
float toward(float from, float target, float v) { return from + v * (target - from); }

// A track without an index applies to every layer. The position is the layer's place in the
// symbol's layer list, while the group and value indices are read from the glyph layer itself. An
// index kind outside the listed ones matches nothing.
bool index_matches(const K& track, const L& layer, uint32_t position) {
    switch (track.index_kind()) {
    case K::no_index: return true;
    case K::timing_group_index: return layer.motion_group == track.index();
    case K::layer_index: return position == track.index();
    case K::value_index: return layer.value_index == track.index();
    }
    return false;
}

// Holds references only, so it must not outlive the loop iteration in pass 2 that builds it. The
// symbol's own model and the current model are kept apart because they differ for a symbol that is
// on its way out.
struct ApplyContext {
    const Animation& animation;
    const Presentation::Symbol& symbol;
    const Model& current; // the model the effect leads to
    uint32_t flags;
};

// Folds one track's value v and rate r into the layer. Some cases multiply or add to what is
// there, others overwrite it, so the result can depend on the order in which tracks and effects
// reach the same layer.
void apply_track(const ApplyContext& c, uint32_t property, float v, float r, PLayer& layer, uint32_t position) {
    const Model& model = *c.symbol.model;
    const Glyph& glyph = model.glyph_info();
    const L& glyph_layer = *layer.glyph_layer;
    const bool hierarchical = glyph.rendering_mode == kQXSymbolRenderingModeHierarchical;
    // Outside hierarchical rendering there is no level alpha to borrow, so a fixed 0.3 stands for
    // the dimmed state.
    const float dim = hierarchical ? model.alpha(2) : 0.3f;
    switch (property) {
    case K::alpha: layer.draw_alpha *= v; break;
    // Overwrites any scale set earlier, whereas the interpolant case below starts from the scale
    // already present.
    case K::scale: {
        const float k = level_scale(model.scale_level());
        layer.scale = k * v;
        layer.add_scale_velocity(k * r);
        break;
    }
    case K::scale_interpolant: {
        const float k = level_scale(model.scale_level());
        // The old scale has to be read before the update, because the velocity is the rate times
        // the whole distance to the target. With old 1, k 1.25 and v 0.5 the scale becomes 1.125
        // and the velocity term is 0.25 * r; using the new scale would halve it.
        const float old = layer.scale;
        layer.scale += v * (k - layer.scale);
        layer.add_scale_velocity((k - old) * r);
        break;
    }
    case K::scale_badge:
        layer.badge_scale = v;
        layer.add_scale_velocity(r);
        break;
    case K::translation:
        layer.translation.x += c.animation.direction[0] * v;
        layer.translation.y += c.animation.direction[1] * v;
        layer.add_velocity(r * v);
        break;
    case K::symbol_rotation: layer.symbol_rotation += v; break;
    case K::layer_rotation: layer.layer_rotation += v; break;
    // Assigns both alphas instead of multiplying, which discards what earlier tracks wrote. The
    // max case below only ever raises them, so overlapping tracks there keep the brightest value.
    case K::variable_alpha: layer.draw_alpha = layer.secondary_alpha = v; break;
    case K::variable_alpha_max:
        layer.draw_alpha = std::max(layer.draw_alpha, v);
        layer.secondary_alpha = std::max(layer.secondary_alpha, v);
        break;
    case K::variable_alpha_fade: {
        // A layer that is not lit fades to nothing when inactive layers are hidden, otherwise to
        // the dimmed alpha.
        const float target = (c.flags & F::hide_inactive) ? 0.0f : dim;
        layer.draw_alpha = toward(layer.draw_alpha, target, v);
        layer.secondary_alpha = toward(layer.secondary_alpha, target, v);
        break;
    }
    case K::variable_alpha_interpolant: {
        if (model.should_variable_draw(glyph)) {
            // The starting value is the one recorded in pass 1. If none was recorded it is NaN,
            // and starting from the model's own value makes the interpolation constant. From 0.2
            // to 0.8 with v at 0.5, the layer is drawn for 0.5.
            const float from = std::isnan(c.symbol.variable_value) ? model.value_index : c.symbol.variable_value;
            const float value = from + v * (model.value_index - from);
            const Glyph::DrawParams params = model.variable_draw_params(value, glyph_layer);
            layer.draw_alpha = layer.secondary_alpha = params.alpha;
            layer.background_alpha = params.background_alpha;
            layer.stroke_range[0] = params.start;
            layer.stroke_range[1] = params.end;
            layer.add_stroke_velocity(r);
            break;
        }
        float draw_target = 1, secondary_target = 1;
        if (std::isfinite(model.value_index) && glyph_layer.value_index != L::no_value_index) {
            // A layer is lit when its index is not above the floor of the model's value: at 1.7
            // layers 0 and 1 take the level 0 alpha and layer 2 is dimmed.
            const float lit = std::floor(model.value_index) < float(glyph_layer.value_index) ? dim : model.alpha(0);
            draw_target = secondary_target = lit;
        } else if (c.symbol.model->glyph() == c.current.glyph() && position < c.current.glyph_info().layers.size()) {
            draw_target = c.current.alpha(c.current.glyph_info().layers[position].hierarchy_level());
        }
        layer.draw_alpha = toward(layer.draw_alpha, draw_target, v);
        layer.secondary_alpha = toward(layer.secondary_alpha, secondary_target, v);
        break;
    }
    case K::pulse_alpha: {
        const bool by_layer = c.flags & F::by_layer;
        const bool pulsing_layers = !(glyph.glyph_flags & Glyph::glyph_no_layer_pulses);
        if (layer.draw_alpha > 0) {
            // f is the share of the alpha left at the bottom of the pulse: v = 0 multiplies by f
            // and v = 1 leaves the layer unchanged.
            float f = 0.3f;
            if (hierarchical && by_layer && pulsing_layers) {
                const uint32_t l = glyph_layer.hierarchy_level();
                // Pairs a level with a neighbour: 0 with 1, 1 with 2, 2 with 1. With own alpha 1
                // and neighbour alpha 0.5, f is 0.5, so the layer sinks exactly to its neighbour's
                // strength. The test on own avoids a division by zero and keeps 0.3 instead.
                const uint32_t other = l <= 1 ? l + 1 : l - 1;
                const float own = model.alpha(l);
                if (own > 0) f = model.alpha(other) / own;
            }
            layer.draw_alpha *= f + v * (1 - f);
        }
        if (layer.secondary_alpha > 0 && by_layer && pulsing_layers) layer.secondary_alpha *= 0.3f + 0.7f * v;
        break;
    }
    case K::clip_alpha:
        layer.draw_alpha *= v;
        if (v <= 0) layer.secondary_alpha = 0;
        break;
    case K::stroke_start:
    case K::stroke_end: {
        // A layer whose stroke cannot be trimmed, and which carries no attachments, fades instead.
        // The factor mirrors the stroke range: start at 0 and end at 1 both mean fully drawn, so
        // the start track uses 1 - v and the end track uses v.
        const bool attachments = glyph_layer.shape() && !glyph_layer.shape()->attachments.empty();
        if (glyph_layer.can_animate_stroke_length() || attachments) {
            layer.stroke_range[property == K::stroke_start ? 0 : 1] = v;
            layer.add_stroke_velocity(r);
        } else {
            const float factor = property == K::stroke_start ? 1 - v : v;
            layer.draw_alpha *= factor;
            if (factor <= 0) layer.secondary_alpha = 0;
        }
        break;
    }
    case K::stroke_attachment_scale: layer.stroke_attachment_scale *= v; break;
    default: break;
    }
}

} // namespace

// Each call handles only the pass the presentation is in. Pass 1 and pass 2 walk the symbols that
// pass 0 appended, and pass 2 also needs their layers, so the order matters. Pass 0 can change
// flags, which later passes read.
void Animation::apply(double now, const Model& next_model, Animator& animator, Presentation& presentation,
                      KeyframeStorage& storage) {
    (void)animator;
    auto& symbols = presentation.symbols;
    const Model& own = *model;
    if (presentation.pass == 0) {
        if (!shown(own)) return;
        // The model is on screen already: nothing to add, nothing to animate.
        for (const auto& symbol : symbols) {
            if (symbol.model->version == own.version) {
                flags |= F::inactive;
                return;
            }
        }
        const GlyphFacts& facts_now = facts(next_model);
        // An interpolant is stored on the symbol already last in the list and leads to the one
        // appended below, so this must run before emplace_back. With no earlier symbol there is
        // nothing to interpolate from.
        if (type == interpolate_effect && !symbols.empty()) {
            const EffectTime t = local_time(float(now - begin_time), facts_now, nullptr);
            const float p = std::clamp(t.time * t.inverse_duration, 0.0f, 1.0f);
            Presentation::Interpolant interpolant;
            // With a timing program, local_time has already shaped the time, so progress is used
            // as it is. Easing it again would distort the program's curve.
            if ((flags & F::timed) && timing) {
                interpolant.progress = p;
                interpolant.rate = t.inverse_duration;
            } else {
                // Smoothstep and its derivative: at p = 0.5 progress is 0.5 and the rate is 1.5
                // times the inverse duration, while at both ends the rate is 0.
                interpolant.progress = p * p * (3 - 2 * p);
                interpolant.rate = t.inverse_duration * 6 * p * (1 - p);
            }
            interpolant.animate = !(flags & F::bit_31);
            symbols.back().interpolant = interpolant;
            presentation.has_interpolations = true;
        }
        if (type == replace_effect) {
            infer_replace_subtype(own, *presentation.model);
            // The subtype is read back from flags, so the inference has to come first.
            const uint32_t v = replace_subtype(flags);
            float factor = 0;
            uint32_t mask = 0, match = 0;
            if (v >= replace_badge_add && v <= replace_badge_move) {
                factor = 1, mask = L::flag_badge, match = L::flag_badge;
            } else if (v == replace_slash_add || v == replace_slash_remove) {
                // The factors finish the interpolation before the effect ends: 2/3 s at factor 2
                // is complete after 1/3 s, and 0.7 s at factor 2.8 after 0.25 s. The clamp below
                // then holds it at 1.
                factor = v == replace_slash_add ? 2.0f : 2.8f, mask = L::flag_slash, match = L::flag_slash;
            } else if (v == replace_draw_shared_shapes) {
                factor = 1, mask = L::flag_enclosure, match = 0;
            }
            if (factor > 0 && !symbols.empty()) {
                const EffectTime t = local_time(float(now - begin_time), facts_now, nullptr);
                Presentation::Interpolant interpolant;
                interpolant.progress = std::clamp(t.time * factor * t.inverse_duration, 0.0f, 1.0f);
                interpolant.rate = t.inverse_duration;
                interpolant.animate = false;
                interpolant.layer_mask = mask;
                interpolant.layer_match = match;
                symbols.back().interpolant = interpolant;
                presentation.has_interpolations = true;
            }
        }
        symbols.emplace_back();
        symbols.back().model = model;
        return;
    }
    if (presentation.pass == 1) {
        for (auto& symbol : symbols) {
            // Symbols of models older than the effect's own are left alone; pass 2 applies the
            // same rule.
            if (symbol.model->version < own.version) continue;
            // The first effect to reach a symbol sets its starting value. Later ones find it no
            // longer NaN and leave it, and has_scale_level does the same job for the scale level.
            if (type == variable_value_effect && std::isnan(symbol.variable_value))
                symbol.variable_value = own.value_index;
            if (type == variable_color_effect) symbol.shows_variable_color = true;
            if (type == scale_effect && !symbol.has_scale_level) {
                symbol.scale_level = own.scale_level();
                symbol.has_scale_level = true;
            }
        }
        return;
    }

    const Model& current = *presentation.model;
    const GlyphFacts& facts_now = facts(next_model);
    const float elapsed = float(now - begin_time);
    double next = INFINITY;
    for (auto& symbol : symbols) {
        if (symbol.model->version < own.version) continue;
        KeyframesArgs args;
        const Glyph& glyph = symbol.glyph();
        // A replace treats only its two ends, the effect's own model as the outgoing side and the
        // presentation's model as the incoming one. Symbols in between are skipped, and the other
        // effects leave the side at its default.
        if (type == replace_effect) {
            if (symbol.model.get() == model.get()) {
                args.side = K::symbol_from;
            } else if (symbol.model.get() == presentation.model.get()) {
                args.side = K::symbol_to;
            } else {
                continue;
            }
        }
        const GlyphFacts glyph_now = glyph_facts(glyph);
        const GlyphFacts& from_facts = own_glyph;
        const GlyphFacts& to_facts = facts(current);
        args.rendering_mode = glyph.rendering_mode;
        // Keeps the count at 1 or more for a glyph without groups.
        args.group_count = std::max(glyph.group_count, 1u);
        args.from_group_count = from_facts.group_count;
        args.to_group_count = to_facts.group_count;
        args.variable_color_steps = glyph.value_index_count;
        args.no_layer_always_pulses = glyph.glyph_flags & Glyph::glyph_no_layer_pulses;
        args.no_layer_always_rotates = glyph.glyph_flags & Glyph::glyph_no_layer_rotates;
        args.variable_draw = symbol.model->should_variable_draw(glyph);
        args.scale_level = own.scale_level();
        args.current_scale_level = current.scale_level();
        args.level2_alpha = symbol.model->alpha(2);
        args.point_size = glyph.point_size;
        // args points at the local glyph_now, so neither may be used after this iteration.
        args.glyph = &glyph_now;
        args.from_glyph = &from_facts;
        args.to_glyph = &to_facts;
        const ApplyContext context{*this, symbol, current, flags};
        const bool per_layer = flags & F::per_layer_time;
        EffectTime time;
        const Keyframes* tracks = nullptr;
        // When all layers share one time, the tracks are built once per symbol. With per-layer
        // time they are rebuilt inside the loop, because each layer may be at a different point of
        // the cycle.
        if (!per_layer) {
            time = local_time(elapsed, facts_now, nullptr);
            tracks = keyframes(args, storage, time);
            if (!tracks) return;
            presentation.record_keyframes(*this, args.side, tracks, storage);
            next = std::min(next, begin_time + double(time.next));
        }
        for (uint32_t i = 0; i < symbol.layers.size(); ++i) {
            PLayer& layer = symbol.layers[i];
            const L& glyph_layer = *layer.glyph_layer;
            if (per_layer) {
                // A null pointer is allowed here: layer_delay answers 0 for it, so the layer runs
                // without a delay of its own.
                const LayerFacts* layer_facts = i < glyph_now.layers.size() ? &glyph_now.layers[i] : nullptr;
                time = local_time(elapsed, facts_now, layer_facts);
                tracks = keyframes(args, storage, time);
                if (!tracks) continue;
                next = std::min(next, begin_time + double(time.next));
            }
            // The replace side is merged into the layer's own bits, so one applies_to test filters
            // by both layer kind and side.
            const uint32_t layer_flags = (glyph_layer.flags & K::layer_own_bits) | args.side;
            for (const Keyframes* track = tracks; !track->is_terminator(); ++track) {
                if (track->values() == 0 || !track->applies_to(layer_flags) || !index_matches(*track, glyph_layer, i))
                    continue;
                const auto [v, r] = track->eval(time.time, &storage);
                apply_track(context, track->property(), v, r, layer, i);
            }
        }
    }
    // The vector is created empty, once per symbol, and only if some layer has attachments; a
    // non-null pointer marks the symbol as done.
    if (type == replace_effect || type == draw_on_effect || type == draw_off_effect) {
        for (auto& symbol : symbols) {
            if (symbol.stroke_attachment_keyframes) continue;
            for (const L& layer : symbol.glyph().layers) {
                if (layer.shape() && !layer.shape()->attachments.empty()) {
                    symbol.stroke_attachment_keyframes = std::make_unique<std::vector<LayerDrawState>>();
                    break;
                }
            }
        }
    }
    // While a cycle is running, time.next is the elapsed time itself, so next comes out at about
    // now and is replaced by the frame delay. At 0.05 s and speed 2 the next update is due 0.025 s
    // later. During a pause between cycles next lies further ahead and is kept, which lets the
    // presentation wait.
    if (next < now + 1.0 / 240) next = now + frame_delay(current.should_variable_draw(current.glyph_info())) / speed;
    presentation.next_time = std::min(presentation.next_time, next);
}

} // namespace QX::Symbol
