#pragma once

// One running symbol effect as the animator holds it: its timing, the model that was current
// when it was added, and its part in building a presentation.

#include "symbolanimation/Effect.h"
#include "symbolanimation/Keyframes.h"
#include "symbols/Model.h"

namespace QX::Symbol {

class Animator;
class Presentation;

// What effect timing and the generators read of a glyph.
GlyphFacts glyph_facts(const Glyph& glyph);

class Animation : public EffectClock {
public:
    Animation(const refcounted_ptr<Model>& model, uint32_t type, float priority, const EffectDescription& description);

    // The facts of a model's glyph, cached for the model last asked about (under the animator's
    // lock).
    const GlyphFacts& facts(const Model& model) const;

    // One pass of presentation building. next_model is the model of the animation that follows
    // this one, or the animator's.
    void apply(double time, const Model& next_model, Animator& animator, Presentation& presentation,
               KeyframeStorage& storage);
    const Keyframes* keyframes(const KeyframesArgs& args, KeyframeStorage& storage, EffectTime& time) const;
    uint32_t style_mask() const;
    // Sets the replace subtype (flag bits 23-26) for a replace between these models.
    void infer_replace_subtype(const Model& old_model, const Model& new_model);

    double end_time(const Model& model) const { return EffectClock::end_time(facts(model)); }
    double begin_time_after(double time, const Model& model) const {
        return EffectClock::begin_time_after(time, facts(model));
    }
    void cancel(double time, const Model& model) { EffectClock::cancel(time, facts(model)); }

    refcounted_ptr<Model> model;

private:
    mutable refcounted_ptr<Model> facts_model_;
    mutable GlyphFacts facts_;
};

} // namespace QX::Symbol
