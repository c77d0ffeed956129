/*
 * Places particles along the lines of a flattened stroke and hands each one to the renderer. A
 * moveto sets the start point and attributes, and each lineto walks from there to its end,
 * interpolating attributes by distance. The distance left to the next slot and the random seed
 * carry over from line to line, and a moveto resets neither, so lines must arrive in drawing
 * order.
 */
#include "stroke/StrokeParticles.h"

#include "base/Precondition.h"

#include <algorithm>
#include <cmath>

namespace QX::Stroke {

namespace {

// A line holds at most about this many particle slots, whatever its spacing.
constexpr float most_slots_per_line = 1024;
// Lines shorter than this place no particles.
constexpr float shortest_line = 1e-4f;
// Rotations smaller than this leave the axis as it is.
constexpr float least_rotation = 0.005f;
constexpr float sample_scale = 1.5259022e-05f; // 1 / 65535

// The per-slot random samples: a local copy of the slot's seed advanced once per sample.
struct Samples {
    uint32_t local;
    float next() {
        local = local * 73189u + 101513u;
        return static_cast<float>(local >> 16) * sample_scale;
    }
    // Spreads evenly by half the jitter to either side: value 1 with jitter 0.5 gives 0.75 to
    // 1.25.
    float around(float value, float jitter) { return value + jitter * (next() - 0.5f); }
    // n must not be 0, or n - 1 would wrap. The largest sample can scale to n itself, hence the
    // clamp to the last index.
    uint64_t index(uint64_t n) {
        local = local * 73189u + 101513u;
        const auto i = static_cast<uint64_t>(static_cast<float>(n) * sample_scale * static_cast<float>(local >> 16));
        return std::min(n - 1, i);
    }
};

} // namespace

ParticleGenerator::ParticleGenerator(ParticleRenderer& renderer, uint64_t image_count, const Rect& clip,
                                     bool rotates_image, uint32_t seed)
    : renderer_(renderer), image_count_(image_count), clip_min_(clip.origin),
      clip_max_({clip.origin.x + clip.size.x, clip.origin.y + clip.size.y}), rotates_image_(rotates_image),
      seed_(seed != 0 ? seed : default_seed) {}

void ParticleGenerator::moveto(Point2f position, const Particle& attributes) {
    position_ = position;
    attributes_ = attributes;
}

// Clipping is done slot by slot in lineto, so the lines fed in here must contain no skips.
void ParticleGenerator::skipto(Point2f, const Particle&) {
    precondition_failure("skipto sent to a particle generator");
}

void ParticleGenerator::lineto(Point2f p1, const Particle& a1, LineJoin) {
    const Point2f p0 = position_;
    const Particle a0 = attributes_;
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that a length that is not a number also leaves here; phase_ stays
    // as it was.
    if (!(len > shortest_line)) {
        position_ = p1;
        attributes_ = a1;
        return;
    }
    const Point2f dir{dx / len, dy / len};
    Particle rate;
    for (int k = 0; k < Particle::field_count; ++k) rate.fields()[k] = (a1.fields()[k] - a0.fields()[k]) / len;
    float t = phase_;
    Point2f point = p0;
    Particle q = a0;
    if (t != 0) {
        point = {p0.x + dir.x * t, p0.y + dir.y * t};
        for (int k = 0; k < Particle::field_count; ++k) q.fields()[k] = a0.fields()[k] + rate.fields()[k] * t;
    }
    // The line ends before its next slot. With 12 left to go and a length of 5, the next line
    // starts with 7.
    if (t >= len) {
        phase_ = t - len;
        position_ = p1;
        attributes_ = a1;
        return;
    }
    const Point2f basis = rotates_image_ ? Point2f{-dir.y, dir.x} : Point2f{0, 1};
    // Steps are at least 1 unit, and longer on long lines: 4096 units from phase 0 give steps of
    // at least 4.
    const float minstep = std::max((len - t) / most_slots_per_line, 1.0f);
    const float half_rate = 0.5f * rate.spacing;
    // A spacing that shrinks along the line (or is not a number) could step backwards or
    // stall: the walk stops there, and never takes more than a few times the slots a line holds.
    for (int slots = 0; t < len && slots < 4 * static_cast<int>(most_slots_per_line); ++slots) {
        const float step_base = std::max(q.spacing, minstep);
        if (point.x <= clip_max_.x && point.y <= clip_max_.y && point.x >= clip_min_.x && point.y >= clip_min_.y) {
            // Jitter draws from a copy, so the number of samples a slot uses does not shift the
            // random sequence of later slots.
            Samples samples{seed_};
            const float angle = q.rotation_jitter == 0 ? q.rotation : samples.around(q.rotation, q.rotation_jitter);
            Point2f axis = basis;
            if (std::fabs(angle) > least_rotation) {
                const float c = std::cos(angle), s = std::sin(angle);
                axis = {basis.x * c - basis.y * s, basis.x * s + basis.y * c};
            }
            const float offset = q.offset_jitter == 0 ? q.offset : samples.around(q.offset, q.offset_jitter);
            const float scale = q.scale_jitter == 0 ? q.scale : samples.around(q.scale, q.scale_jitter);
            const float alpha = q.alpha_jitter == 0 ? q.alpha : samples.around(q.alpha, q.alpha_jitter);
            const uint64_t image = image_count_ == 1 || image_count_ == 0 ? 0 : samples.index(image_count_);
            renderer_.add_particle({point.x + axis.x * offset, point.y + axis.y * offset},
                                   {axis.x * scale, axis.y * scale}, alpha, q.stretch, image);
        }
        // Half the rate allows for spacing that changes on the way: spacing 10 growing by 0.2 per
        // unit steps 10.1.
        const float step = step_base + half_rate;
        const float t2 = t + step;
        if (!(t2 > t)) break;
        point = {point.x + dir.x * step, point.y + dir.y * step};
        q.spacing = step_base;
        for (int k = 0; k < Particle::field_count; ++k) q.fields()[k] += rate.fields()[k] * step;
        // Advances for clipped slots too, so moving the clip does not change the jitter of the
        // particles still visible.
        seed_ = seed_ * 1664525u + 1013904223u;
        t = t2;
    }
    // Overshoot past the end becomes the next line's phase; a walk that stopped early would give a
    // negative value, so it is held at 0.
    phase_ = std::max(t - len, 0.0f);
    position_ = p1;
    attributes_ = a1;
}

} // namespace QX::Stroke
