/*
 * Ties a running effect to the symbol models it plays between. It condenses a glyph into the facts
 * that timing reads, caches them per model, and passes keyframe requests on with the effect's
 * current flags. For a replace it compares the layer tags of the old and new glyph and writes the
 * variant it finds into those flags, from where it reaches the keyframe generators.
 */
#include "symbolanimation/Animation.h"

#include "symbolanimation/Generators.h"

#include <algorithm>

namespace QX::Symbol {

namespace {

namespace F = EffectFlags;
using L = Glyph::Layer;

// Tags common to every layer of a glyph whose flags masked equal the match.
bool common_tags(const Glyph& glyph, uint32_t mask, uint32_t match, TagList& out) {
    // Tells "no layer matched" (false, out untouched) from "layers matched but share no tag"
    // (true, out empty).
    bool any = false;
    for (const L& layer : glyph.layers) {
        if ((layer.flags & mask) != match) continue;
        if (!any) {
            // The first match is copied, since intersecting with an empty start would stay empty.
            // Layers tagged {1,2} and {1,3} give {1}.
            out = layer.tags;
            any = true;
        } else {
            tags_intersect(out, layer.tags);
        }
    }
    return any;
}

bool same_tags(const TagList& a, const TagList& b) {
    // The comparison is by position, so equal tags in a different order count as different.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Which of the two kinds of flagged layers (slash or badge) a replace adds, removes or moves:
// W the tags common to the flagged layers, O those common to the others minus W.
struct FlaggedTags {
    bool has_flagged = false;
    TagList flagged;
    TagList others;
};

FlaggedTags flagged_tags(const Glyph& glyph, uint32_t flag) {
    FlaggedTags result;
    result.has_flagged = common_tags(glyph, flag, flag, result.flagged);
    common_tags(glyph, flag, 0, result.others);
    if (result.has_flagged) tags_subtract(result.others, result.flagged);
    return result;
}

} // namespace

GlyphFacts glyph_facts(const Glyph& glyph) {
    GlyphFacts facts;
    // A glyph with no groups is treated as having one.
    facts.group_count = std::max(glyph.group_count, 1u);
    facts.value_index_count = glyph.value_index_count;
    facts.point_size = glyph.point_size;
    facts.no_layer_always_pulses = glyph.glyph_flags & Glyph::glyph_no_layer_pulses;
    facts.no_layer_always_rotates = glyph.glyph_flags & Glyph::glyph_no_layer_rotates;
    facts.draw_reverses_groups = glyph.glyph_flags & Glyph::glyph_reverses_groups;
    facts.variable_draw = glyph.supports_variable_draw();
    for (const L& layer : glyph.layers) {
        LayerFacts f;
        f.flags = layer.flags & Keyframes::layer_own_bits;
        f.timing_group = layer.motion_group;
        f.value_index = layer.value_index;
        f.draw_duration = glyph.layer_draw_duration(layer);
        f.stroke_attachments = layer.shape() && !layer.shape()->attachments.empty();
        facts.layers.push_back(f);
    }
    return facts;
}

Animation::Animation(const refcounted_ptr<Model>& model_, uint32_t type, float priority,
                     const EffectDescription& description)
    : EffectClock(type, priority, description), model(model_) {
    // The facts are taken once here. The animator detaches its model before writing to it, so the
    // model held here keeps the state these facts describe.
    if (model) own_glyph = glyph_facts(model->glyph_info());
}

const GlyphFacts& Animation::facts(const Model& of) const {
    if (&of == model.get()) return own_glyph;
    // A single entry is cached, recognised by the model's address. Asking about another model
    // overwrites it, and with it the contents of a reference returned earlier.
    if (facts_model_.get() != &of) {
        facts_model_.reset(const_cast<Model*>(&of));
        facts_ = glyph_facts(of.glyph_info());
    }
    return facts_;
}

const Keyframes* Animation::keyframes(const KeyframesArgs& args, KeyframeStorage& storage, EffectTime& time) const {
    return Generators::keyframes(type, flags, args, storage, time);
}

uint32_t Animation::style_mask() const { return model ? model->glyph_info().style_mask : 0; }

void Animation::infer_replace_subtype(const Model& old_model, const Model& new_model) {
    // Cleared before the early return below, so a subtype from a previous call can't survive, and
    // so the final OR writes into empty bits.
    flags &= ~F::subtype_mask;
    const Glyph& a = old_model.glyph_info();
    const Glyph& b = new_model.glyph_info();
    // Two glyphs of one design: the same size and weight.
    if (a.point_size != b.point_size || a.continuous_weight != b.continuous_weight) return;
    // Only the slash and badge variants need equal scale; the draw variants are tried without it.
    const bool same_scale = a.scale == b.scale && a.continuous_size == b.continuous_size;
    uint32_t subtype = 0;
    auto infer_flagged = [&](uint32_t flag, bool badge) {
        const FlaggedTags old_tags = flagged_tags(a, flag);
        const FlaggedTags new_tags = flagged_tags(b, flag);
        if (!old_tags.has_flagged && !new_tags.has_flagged) return;
        // Apart from the slash or badge, both glyphs must show the same thing. Old layer {5}
        // against new layers {5} and a slash {9}: others is {5} on both sides and only the new
        // glyph has a slash, so the result is replace_slash_add.
        if (old_tags.others.empty() || !same_tags(old_tags.others, new_tags.others)) return;
        if (!old_tags.has_flagged && new_tags.has_flagged) {
            subtype = badge ? replace_badge_add : replace_slash_add;
        } else if (old_tags.has_flagged && !new_tags.has_flagged) {
            subtype = badge ? replace_badge_remove : replace_slash_remove;
        } else if (badge && !same_tags(old_tags.flagged, new_tags.flagged)) {
            subtype = replace_badge_move;
        }
    };
    if ((flags & F::infer_slash) && same_scale) infer_flagged(L::flag_slash, false);
    // The variants are tried in the order slash, badge, draw, and a later one only while nothing
    // has been found.
    if (subtype == replace_plain && (flags & F::infer_badge) && same_scale) infer_flagged(L::flag_badge, true);
    if (subtype == replace_plain && (flags & F::infer_draw)) {
        const bool a_encloses = a.layer_flags(L::flag_enclosure, L::flag_enclosure);
        const bool b_encloses = b.layer_flags(L::flag_enclosure, L::flag_enclosure);
        const bool a_draws = a.layer_flags(L::flag_stroked, L::flag_stroked);
        const bool b_draws = b.layer_flags(L::flag_stroked, L::flag_stroked);
        if (a_encloses || b_encloses || a_draws || b_draws) {
            if (a_encloses && b_encloses) {
                bool shared_many = false, shared_one = false;
                for (const L& x : a.layers) {
                    if (!(x.flags & L::flag_enclosure)) continue;
                    for (const L& y : b.layers) {
                        if (!(y.flags & L::flag_enclosure)) continue;
                        TagList common;
                        tags_intersect(common, x.tags, y.tags);
                        // Each enclosure layer of one glyph is compared with each of the other.
                        // Sharing {tag_enclosure_fill, 7} sets shared_many; sharing only {7} sets
                        // shared_one; sharing only tag_enclosure_fill sets neither, as a generic
                        // enclosure tag alone proves no common shape.
                        if (common.size() > 1) shared_many = true;
                        if (common.size() == 1 && common[0] != tag_enclosure_stroke && common[0] != tag_enclosure_fill)
                            shared_one = true;
                    }
                }
                if (shared_many) {
                    subtype = replace_draw_shared_shapes;
                } else if (shared_one) {
                    subtype = replace_draw_keeping_enclosures;
                }
            }
            // Fallback when the enclosures gave no match: one stroked layer in either glyph is
            // enough. Enclosures without any stroked layer leave the replace plain.
            if (subtype == replace_plain && (a_draws || b_draws)) subtype = replace_draw;
        }
    }
    flags |= subtype << F::subtype_shift;
}

} // namespace QX::Symbol
