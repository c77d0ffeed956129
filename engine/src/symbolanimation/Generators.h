#pragma once

// The keyframe generators of the symbol effects: each clears the caller's storage, pushes the
// tracks and value runs that describe one effect for one symbol at one moment, commits and
// returns the first track. The replace effects for slashes and badges return static tables.
// Times are seconds of local effect time, before the effect's speed.

#include "symbolanimation/EffectTypes.h"
#include "symbolanimation/Keyframes.h"

namespace QX::Symbol::Generators {

// The tracks of an effect of this type and these flags for one symbol; null when the effect
// has none (interpolate, push, a scale between equal levels). Draw effects that share one
// eased clock remap the time.
const Keyframes* keyframes(uint32_t type, uint32_t flags, const KeyframesArgs& args, KeyframeStorage& storage,
                           EffectTime& time);

// Appear or disappear tracks, appended to the storage (neither cleared nor committed). With
// timing groups and "by-layer" the groups' begins stagger the effect.
void append_appear_disappear(bool appear, uint32_t flags, uint32_t group_count, const TimingGroup* groups,
                             KeyframeStorage& storage, uint32_t extra_mask, uint32_t extra_match);

// The timing of draw effects over a glyph's timing groups (one entry per group).
void draw_timing_groups(vector<TimingGroup, 16>& groups, const GlyphFacts& glyph, bool drawing_on, uint32_t flags,
                        float default_duration, uint32_t layer_mask, uint32_t layer_match);
float draw_duration(const GlyphFacts& glyph, bool drawing_on, uint32_t flags, float default_duration,
                    uint32_t layer_mask, uint32_t layer_match);

// The scale and alpha an appear or disappear, or one side of a replace, gives one layer of an
// interpolated recording at a time: the layer is known only by its index among count.
std::pair<float, float> eval_appear_disappear(float time, bool appear, uint32_t flags, uint32_t layer_index,
                                              uint32_t layer_count);
std::pair<float, float> eval_replace(float time, bool to_side, uint32_t flags, uint32_t layer_index,
                                     uint32_t layer_count);

} // namespace QX::Symbol::Generators
