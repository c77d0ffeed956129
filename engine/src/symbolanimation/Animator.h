#pragma once

// Everything about one animated vector symbol: the current symbol model, the running effect
// animations sorted by priority, the time at which the symbol is looked at and a version that
// changes with every visible change. Presentations read it under its lock to build the symbol
// as it looks at that time.

#include "symbolanimation/Animation.h"

#include <memory>
#include <mutex>
#include <vector>

namespace QX::Symbol {

class Animator {
public:
    struct AnimationConfig {
        uint32_t type = 0;
        uint32_t options = 0;
        uint32_t options_mask = 0;
        float priority = 0;
        float speed = 1;
        float repeat_count = NAN;
        float repeat_delay = NAN;
        float direction[2] = {0, 0};
        const QX::Animation* timing = nullptr;
        EffectClock::Completion completion;
    };

    Animator();
    ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    std::mutex& lock() { return lock_; }

    // Plain properties: setters return whether anything changed.
    const VectorGlyph* glyph();
    bool set_glyph(const VectorGlyph* glyph);
    QXSymbolRenderingMode rendering_mode();
    bool set_rendering_mode(QXSymbolRenderingMode mode);
    uint32_t rendering_options();
    bool set_rendering_options(uint32_t options);
    bool flips_rtl();
    bool set_flips_rtl(bool flips);
    Transform transform();
    bool set_transform(const Transform& transform);
    bool hidden();
    bool set_hidden(bool hidden);
    int8_t scale_level();
    bool set_scale_level(int8_t level);
    GXPoint anchor_point();
    bool set_anchor_point(GXPoint point);
    GXPoint position();
    bool set_position(GXPoint point);
    GXSize size();
    bool set_size(GXSize size);
    GXPoint presentation_position();
    bool set_presentation_position(GXPoint point);
    double current_time();
    bool set_current_time(double time);
    float variable_value();
    bool set_variable_value(float value);

    QXColor color(QXSymbolStyle style);
    bool set_color(QXSymbolStyle style, QXColor color);
    std::shared_ptr<const FillCallback> fill(QXSymbolStyle style);
    bool set_fill(QXSymbolStyle style, std::shared_ptr<const FillCallback> fill);
    // The four opacities of the hierarchy levels.
    void alphas(float out[4]);
    bool set_alpha(const float* values, uint32_t count);
    uint32_t style_mask();
    bool animating();
    uint32_t seed() const { return seed_; }
    float max_edge_velocity() const { return max_edge_velocity_; }

    // Returns the new animation's id, or 0 when it was not added.
    uint32_t add_animation(const AnimationConfig& config);
    bool remove_animation_by_id(uint32_t id);
    bool remove_animations_by_mask(uint32_t mask);
    bool remove_all_animations();
    bool cancel_animation_by_id(uint32_t id);
    bool cancel_animations_by_mask(uint32_t mask);
    bool set_priority_by_id(uint32_t id, float priority);

    // With the lock held.
    void remove_animation_at_index(size_t index, bool finished);
    void remove_finished_animations_locked();
    bool cancel_animation_at_index(size_t index);
    const refcounted_ptr<Model>& model_locked() const { return model_; }
    std::vector<std::unique_ptr<Animation>>& animations_locked() { return animations_; }
    double current_time_locked() const { return current_time_; }
    GXPoint presentation_position_locked() const { return presentation_position_; }
    float variable_value_locked() const { return variable_value_; }
    float& max_edge_velocity_locked() { return max_edge_velocity_; }

private:
    // Makes the model private before a write and counts the change.
    Model& write();
    size_t insertion_point(float priority) const;

    std::mutex lock_;
    refcounted_ptr<Model> model_;
    std::vector<std::unique_ptr<Animation>> animations_;
    double current_time_ = 0;
    GXPoint presentation_position_{0, 0};
    float variable_value_ = INFINITY;
    uint32_t seed_ = 0;
    float max_edge_velocity_ = 0;
};

} // namespace QX::Symbol
