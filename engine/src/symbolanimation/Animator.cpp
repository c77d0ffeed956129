/*
 * Holds one symbol's current model and its effect animations, kept in ascending priority, behind
 * one mutex. A setter that finds its value already in place returns false; a change to the model
 * goes through a copy-on-write step, so animations added earlier keep the model they started from.
 * Visible changes raise the seed. The public entry points take the lock themselves, while the
 * index-based helpers expect it to be held; the mutex is not recursive, so code under the lock
 * must call only the helpers.
 */
#include "symbolanimation/Animator.h"

#include <algorithm>
#include <cmath>

namespace QX::Symbol {

namespace {

namespace F = EffectFlags;

using Guard = std::lock_guard<std::mutex>;

// The model keeps a rendering mode in one byte.
constexpr uint32_t rendering_mode_bits = 0xff;

// Exact comparison, so a point with a NaN coordinate never equals anything and counts as a change.
bool same_point(GXPoint a, GXPoint b) { return a.x == b.x && a.y == b.y; }

} // namespace

// Starting with a model lets the other methods use model_ without a null test.
Animator::Animator() : model_(refcounted_ptr<Model>::adopt(new Model())) {}

// Animations still in the list get their completion, marked as not finished.
Animator::~Animator() { remove_all_animations(); }

// Call with the lock held and only once a change is certain, because each call raises the seed.
// model_ may point to another object afterwards, so use the returned reference and not one taken
// before.
Model& Animator::write() {
    Model::copy_on_write(model_);
    ++seed_;
    return *model_;
}

const VectorGlyph* Animator::glyph() {
    Guard guard(lock_);
    return model_->glyph();
}

bool Animator::set_glyph(const VectorGlyph* glyph) {
    Guard guard(lock_);
    // Glyphs are compared by address, not by content.
    if (model_->glyph() == glyph) return false;
    // The animator keeps the requested variable value itself, so it can be handed over again
    // whenever the glyph or the rendering changes.
    write().set_glyph(glyph, variable_value_);
    return true;
}

QXSymbolRenderingMode Animator::rendering_mode() {
    Guard guard(lock_);
    return model_->rendering_mode();
}

bool Animator::set_rendering_mode(QXSymbolRenderingMode mode) {
    Guard guard(lock_);
    // Masked like the stored byte: mode 0x102 is compared as 0x02. Unmasked, a mode with higher
    // bits would look like a change on each call.
    if (model_->rendering_mode() == (mode & rendering_mode_bits)) return false;
    write().set_rendering_mode(mode, variable_value_);
    return true;
}

uint32_t Animator::rendering_options() {
    Guard guard(lock_);
    return model_->rendering_options();
}

bool Animator::set_rendering_options(uint32_t options) {
    Guard guard(lock_);
    if (model_->rendering_options() == (options & 0xff)) return false;
    write().set_rendering_options(options, variable_value_);
    return true;
}

bool Animator::flips_rtl() {
    Guard guard(lock_);
    return model_->flips_rtl();
}

bool Animator::set_flips_rtl(bool flips) {
    Guard guard(lock_);
    if (model_->flips_rtl() == flips) return false;
    write().set_flips_rtl(flips);
    return true;
}

Transform Animator::transform() {
    Guard guard(lock_);
    return model_->transform;
}

bool Animator::set_transform(const Transform& transform) {
    Guard guard(lock_);
    if (model_->transform == transform) return false;
    write().transform = transform;
    return true;
}

bool Animator::hidden() {
    Guard guard(lock_);
    return model_->hidden();
}

bool Animator::set_hidden(bool hidden) {
    Guard guard(lock_);
    if (model_->hidden() == hidden) return false;
    write().set_hidden(hidden);
    return true;
}

int8_t Animator::scale_level() {
    Guard guard(lock_);
    return model_->scale_level();
}

bool Animator::set_scale_level(int8_t level) {
    Guard guard(lock_);
    if (model_->scale_level() == level) return false;
    write().set_scale_level(level);
    return true;
}

GXPoint Animator::anchor_point() {
    Guard guard(lock_);
    return model_->anchor_point;
}

bool Animator::set_anchor_point(GXPoint point) {
    Guard guard(lock_);
    if (same_point(model_->anchor_point, point)) return false;
    write().anchor_point = point;
    return true;
}

GXPoint Animator::position() {
    Guard guard(lock_);
    return model_->position;
}

bool Animator::set_position(GXPoint point) {
    Guard guard(lock_);
    if (same_point(model_->position, point)) return false;
    write().position = point;
    return true;
}

GXSize Animator::size() {
    Guard guard(lock_);
    return model_->size;
}

bool Animator::set_size(GXSize size) {
    Guard guard(lock_);
    if (model_->size.width == size.width && model_->size.height == size.height) return false;
    write().size = size;
    return true;
}

GXPoint Animator::presentation_position() {
    Guard guard(lock_);
    return presentation_position_;
}

bool Animator::set_presentation_position(GXPoint point) {
    Guard guard(lock_);
    if (same_point(presentation_position_, point)) return false;
    // This position belongs to the animator and not to the model, so no copy is made and the seed
    // is raised directly.
    presentation_position_ = point;
    ++seed_;
    return true;
}

double Animator::current_time() {
    Guard guard(lock_);
    return current_time_;
}

bool Animator::set_current_time(double time) {
    Guard guard(lock_);
    if (current_time_ == time) return false;
    current_time_ = time;
    ++seed_;
    return true;
}

float Animator::variable_value() {
    Guard guard(lock_);
    return variable_value_;
}

// The value is remembered even when the result is false: false means that the model's value index
// stays the same, so nothing visible changed.
bool Animator::set_variable_value(float value) {
    Guard guard(lock_);
    if (value == variable_value_) return false;
    variable_value_ = value;
    const float index = model_->glyph_value_index(value);
    const float current = model_->value_index;
    // NaN never equals NaN, so two NaN indexes need their own test to count as unchanged.
    if (index == current || (std::isnan(index) && std::isnan(current))) return false;
    write().value_index = index;
    return true;
}

QXColor Animator::color(QXSymbolStyle style) {
    Guard guard(lock_);
    return model_->color(Model::style_color_index(style));
}

bool Animator::set_color(QXSymbolStyle style, QXColor color) {
    Guard guard(lock_);
    const uint32_t index = Model::style_color_index(style);
    // A style without a colour slot is ignored.
    if (index == Model::no_color_index) return false;
    if (index < model_->colors.size()) {
        const QXColor& old = model_->colors[index];
        if (old.red == color.red && old.green == color.green && old.blue == color.blue && old.alpha == color.alpha)
            return false;
    } else if (color.alpha == -32768) {
        // For a slot the table doesn't hold yet, a colour with this alpha counts as no change, so
        // the model isn't copied for it.
        return false;
    }
    write().set_color(style, color);
    return true;
}

// Null for a slot past the end of the table. The shared pointer keeps the callback alive for the
// caller after the lock is released.
std::shared_ptr<const FillCallback> Animator::fill(QXSymbolStyle style) {
    Guard guard(lock_);
    const uint32_t index = Model::style_color_index(style);
    if (index >= model_->fills.size()) return nullptr;
    return model_->fills[index];
}

bool Animator::set_fill(QXSymbolStyle style, std::shared_ptr<const FillCallback> fill) {
    Guard guard(lock_);
    const uint32_t index = Model::style_color_index(style);
    if (index == Model::no_color_index) return false;
    if (index < model_->fills.size()) {
        // Fills are compared by pointer: an equal callback in another object still counts as a
        // change.
        if (model_->fills[index] == fill) return false;
    } else if (!fill) {
        return false;
    }
    write().set_fill(style, std::move(fill));
    return true;
}

void Animator::alphas(float out[4]) {
    Guard guard(lock_);
    for (uint32_t i = 0; i < 4; ++i) out[i] = model_->alpha(i);
}

// Levels past count repeat the last one given, and values past the fourth are ignored. {1, 0.5}
// with count 2 gives the bytes 255, 128, 128, 128; a count of 0 gives 255 four times.
bool Animator::set_alpha(const float* values, uint32_t count) {
    uint8_t bytes[4];
    for (uint32_t k = 0; k < 4; ++k) {
        if (k < count) {
            // A NaN opacity hides the layer rather than reaching an undefined conversion.
            const float value = std::isnan(values[k]) ? 0.0f : values[k];
            // The added half rounds to nearest: 0.5 becomes 128.0 and so 128, while 1 becomes
            // 255.5, which still truncates to 255 and fits the byte.
            const float scaled = std::clamp(value, 0.0f, 1.0f) * 255 + 0.5f;
            bytes[k] = uint8_t(scaled);
        } else {
            bytes[k] = k > 0 ? bytes[k - 1] : 255;
        }
    }
    Guard guard(lock_);
    // Compared after rounding, so a difference too small to alter a byte is no change.
    if (std::equal(bytes, bytes + 4, model_->alphas)) return false;
    std::copy(bytes, bytes + 4, write().alphas);
    return true;
}

uint32_t Animator::style_mask() {
    Guard guard(lock_);
    uint32_t mask = model_->glyph_info().style_mask;
    // Running animations may hold earlier models with other glyphs, so their styles are included
    // too.
    for (const auto& animation : animations_) mask |= animation->style_mask();
    return mask;
}

bool Animator::animating() {
    Guard guard(lock_);
    return !animations_.empty();
}

size_t Animator::insertion_point(float priority) const {
    // Finds the first animation of at least this priority, then steps past equal ones, so a
    // newcomer goes after its equals. For priorities 1, 2, 2, 3 a new 2 gets index 3.
    auto it = std::lower_bound(animations_.begin(), animations_.end(), priority,
                               [](const std::unique_ptr<Animation>& a, float p) { return a->priority < p; });
    while (it != animations_.end() && (*it)->priority == priority) ++it;
    return size_t(it - animations_.begin());
}

uint32_t Animator::add_animation(const AnimationConfig& config) {
    const bool positive_delay = config.repeat_delay > 0;
    // Only options named in the mask override the effect's defaults. Options 01 with mask 11 set
    // the low bit and clear the high one; with mask 01 the high bit keeps its default.
    const uint32_t set = config.options & config.options_mask;
    const uint32_t clear = ~config.options & config.options_mask;
    EffectDescription description = EffectClock::description(config.type, set, clear, positive_delay);
    description.speed = config.speed;
    // A NaN count in the effect's own description fixes it at one run, whatever the config asks.
    // Otherwise a NaN in the config keeps the default.
    if (std::isnan(description.repeat_count)) {
        description.repeat_count = 1;
    } else if (!std::isnan(config.repeat_count)) {
        // Partial repeats are rounded up, so 1.2 becomes 2. Zero or less plays nothing, and the
        // animation is refused with id 0.
        description.repeat_count = std::ceil(config.repeat_count);
        if (!(description.repeat_count > 0)) return 0;
    }
    if (std::isnan(description.repeat_delay)) {
        description.repeat_delay = 0;
    } else if (std::isfinite(config.repeat_delay)) {
        // A negative delay becomes 0; a NaN or infinite one never gets here and leaves the
        // default.
        description.repeat_delay = std::max(config.repeat_delay, 0.0f);
    }
    // A direction of (0, 0) means none was given and keeps the default.
    if (config.direction[0] != 0 || config.direction[1] != 0) {
        description.direction[0] = config.direction[0];
        description.direction[1] = config.direction[1];
    }
    Guard guard(lock_);
    if (description.flags & F::replaces_same_kind) {
        // Searches from the highest priority down and looks at just the first animation of this
        // type. It is replaced only if it holds the current model; one that started from an
        // earlier model keeps running.
        for (size_t i = animations_.size(); i-- > 0;) {
            if (animations_[i]->type != config.type) continue;
            if (animations_[i]->model.get() == model_.get()) remove_animation_at_index(i, false);
            break;
        }
    }
    // Found after the removal above, which may have shifted the positions.
    const size_t at = insertion_point(config.priority);
    // The animation shares the current model. A later write() detaches the animator's copy,
    // leaving this one as it was at the time of adding.
    auto animation = std::make_unique<Animation>(model_, config.type, config.priority, description);
    if (config.completion) animation->completion = std::make_unique<EffectClock::Completion>(config.completion);
    if (config.timing) animation->timing = std::make_unique<EffectTiming>(*config.timing);
    // Read before the move below, which leaves the pointer null.
    const uint32_t id = animation->id;
    animations_.insert(animations_.begin() + ptrdiff_t(at), std::move(animation));
    ++seed_;
    return id;
}

void Animator::remove_animation_at_index(size_t index, bool finished) {
    if (index >= animations_.size()) return;
    // Taken out of the list before its completion is sent, so the list is already consistent by
    // then and the animation lives until the end of this method.
    std::unique_ptr<Animation> animation = std::move(animations_[index]);
    animations_.erase(animations_.begin() + ptrdiff_t(index));
    animation->send_completion(finished);
    ++seed_;
}

void Animator::remove_finished_animations_locked() {
    for (size_t i = 0; i < animations_.size();) {
        // The one removal here that reports the animation as finished. The index stays put after a
        // removal, because the next animation moves into that position.
        if (animations_[i]->flags & F::finished) {
            remove_animation_at_index(i, true);
        } else {
            ++i;
        }
    }
}

bool Animator::remove_animation_by_id(uint32_t id) {
    Guard guard(lock_);
    for (size_t i = 0; i < animations_.size(); ++i) {
        if (animations_[i]->id == id) {
            remove_animation_at_index(i, false);
            return true;
        }
    }
    return false;
}

bool Animator::remove_animations_by_mask(uint32_t mask) {
    Guard guard(lock_);
    bool removed = false;
    for (size_t i = 0; i < animations_.size();) {
        // The type is reduced modulo 32 to keep the shift within the mask, so types 3 and 35 both
        // answer to bit 3 (mask 8).
        if (mask & (1u << (animations_[i]->type % 32))) {
            remove_animation_at_index(i, false);
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

bool Animator::remove_all_animations() {
    Guard guard(lock_);
    if (animations_.empty()) return false;
    for (auto& animation : animations_) animation->send_completion(false);
    animations_.clear();
    ++seed_;
    return true;
}

bool Animator::cancel_animation_at_index(size_t index) {
    if (index >= animations_.size()) return false;
    Animation& animation = *animations_[index];
    // An animation that has not begun, or any while the time is still 0, has nothing on screen to
    // wind down and is removed at once. True tells the caller that the list has shrunk.
    if (current_time_ == 0 || animation.begin_time > current_time_) {
        remove_animation_at_index(index, false);
        return true;
    }
    // Timing depends on the glyph the effect leads to: the model of the following animation or,
    // for the last one, the animator's current model.
    const Model& next = index + 1 < animations_.size() ? *animations_[index + 1]->model : *model_;
    animation.cancel(current_time_, next);
    return false;
}

bool Animator::cancel_animation_by_id(uint32_t id) {
    Guard guard(lock_);
    for (size_t i = 0; i < animations_.size(); ++i) {
        // False therefore covers both an unknown id and an animation that was cancelled but stays
        // in the list.
        if (animations_[i]->id == id) return cancel_animation_at_index(i);
    }
    return false;
}

bool Animator::cancel_animations_by_mask(uint32_t mask) {
    Guard guard(lock_);
    bool removed = false;
    for (size_t i = 0; i < animations_.size();) {
        if (mask & (1u << (animations_[i]->type % 32))) {
            if (cancel_animation_at_index(i)) {
                removed = true;
                continue; // the same position holds the next animation
            }
        }
        ++i;
    }
    return removed;
}

bool Animator::set_priority_by_id(uint32_t id, float priority) {
    Guard guard(lock_);
    size_t index = animations_.size();
    for (size_t i = 0; i < animations_.size(); ++i) {
        if (animations_[i]->id == id) {
            index = i;
            break;
        }
    }
    if (index == animations_.size()) return false;
    if (animations_[index]->priority == priority) return false;
    // Computed while the list is still sorted by the old priorities; the binary search relies on
    // that order, so the new priority is stored only afterwards.
    const size_t point = insertion_point(priority);
    animations_[index]->priority = priority;
    // The animation itself is still counted, so the places just before and just after it both mean
    // that the order stays. The new priority is kept, but false is returned as nothing moved.
    if (point == index || point == index + 1) return false;
    auto first = animations_.begin();
    if (point < index) {
        // Moves one element down and shifts those between up by one. Priorities 1, 2, 3 with the
        // last set to 1.5: index 2, point 1, giving 1, 1.5, 2.
        std::rotate(first + ptrdiff_t(point), first + ptrdiff_t(index), first + ptrdiff_t(index) + 1);
    } else {
        // The opposite direction. Priorities 1, 2, 3 with the first set to 2.5: index 0, point 2,
        // so it lands at index 1, giving 2, 2.5, 3.
        std::rotate(first + ptrdiff_t(index), first + ptrdiff_t(index) + 1, first + ptrdiff_t(point));
    }
    ++seed_;
    return true;
}

} // namespace QX::Symbol
