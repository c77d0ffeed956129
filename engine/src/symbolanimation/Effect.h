#pragma once

// The timing of one running symbol effect: its description (flags, repeat count and delay,
// speed, direction), how long a cycle, its intro and its outro last, how a layer's start is
// delayed, the local time of an elapsed time, when the effect begins its next cycle, when it
// ends, and how it winds down when cancelled. What an effect reads of the glyph comes in as
// glyph facts, so that the timing is the same for a glyph from a file and one built in a test.

#include "animation/Animation.h"
#include "symbolanimation/EffectTypes.h"

#include <cmath>
#include <functional>
#include <memory>

namespace QX::Symbol {

struct EffectDescription {
    uint32_t flags = 0;
    uint32_t exclusion = 0;
    uint32_t reserved = 0;
    float repeat_count = 1;
    float repeat_delay = 0;
    float speed = 1;
    float direction[2] = {0, 0};
};

// A timing program that drives an effect instead of its own curve.
struct EffectTiming {
    explicit EffectTiming(const Animation& program);
    Animation program;
    float active_duration = 0;
    Animation::State state;
};

class EffectClock {
public:
    using Completion = std::function<void(bool finished, uint32_t id)>;

    EffectClock(uint32_t type, float priority, const EffectDescription& description);

    // The description of an effect kind with the caller's option bits merged in.
    static EffectDescription description(uint32_t type, uint32_t set, uint32_t clear, bool positive_repeat_delay);

    // Seconds of one main cycle, of the intro and of the outro, before division by speed.
    float local_duration(const GlyphFacts& glyph) const;
    float intro_duration() const;
    float outro_duration() const;
    float layer_delay(const GlyphFacts& glyph, const LayerFacts* layer) const;
    float frame_delay(bool variable_draw) const;
    EffectTime local_time(float elapsed, const GlyphFacts& glyph, const LayerFacts* layer) const;
    double begin_time_after(double time, const GlyphFacts& glyph) const;
    double end_time(const GlyphFacts& glyph) const;
    void cancel(double time, const GlyphFacts& glyph);
    void will_apply(double time);
    // Takes the completion (so that it fires at most once) and queues it on the main run loop.
    void send_completion(bool finished);

    uint32_t id = 0;
    uint32_t type = 0;
    float priority = 0;
    uint32_t flags = 0;
    uint32_t exclusion = 0;
    uint32_t reserved = 0;
    float speed = 1;
    float repeat_count = 1;
    float repeat_delay = 0;
    uint32_t state = 0;
    float direction[2] = {1, 0};
    double begin_time = INFINITY;
    double last_time = INFINITY;
    std::unique_ptr<Completion> completion;
    std::unique_ptr<EffectTiming> timing;
    // The facts of the model the effect started from; for a replace, the old glyph.
    GlyphFacts own_glyph;

private:
    float cycle_seconds(const GlyphFacts& glyph) const;
};

} // namespace QX::Symbol
