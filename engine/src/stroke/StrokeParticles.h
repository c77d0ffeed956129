#pragma once

// Particle strokes: copies of an image placed at regular distances along the flattened
// lines of a stroke, each scaled, rotated, displaced and faded by its attributes with
// seeded jitter. The generator walks the lines and hands each particle to a renderer.

#include "stroke/StrokeGeometry.h"

#include <cstdint>

namespace QX::Stroke {

class ParticleRenderer {
public:
    // axis: the particle's rotated unit axis times its scale; image_index: which frame.
    virtual void add_particle(Point2f position, Point2f axis, float alpha, float stretch, uint64_t image_index) = 0;

protected:
    ~ParticleRenderer() = default;
};

class ParticleGenerator final : public LineConsumer<Particle> {
public:
    // The seed used when a stroke's own is 0.
    static constexpr uint32_t default_seed = 90911;

    ParticleGenerator(ParticleRenderer& renderer, uint64_t image_count, const Rect& clip, bool rotates_image,
                      uint32_t seed);

    void closepath(LineJoin) override {}
    void moveto(Point2f position, const Particle& attributes) override;
    void lineto(Point2f position, const Particle& attributes, LineJoin join) override;
    void skipto(Point2f position, const Particle& attributes) override;
    void tangent(Point2f, Tangent) override {}

    float phase() const { return phase_; }
    uint32_t seed() const { return seed_; }

private:
    ParticleRenderer& renderer_;
    uint64_t image_count_;
    Point2f clip_min_, clip_max_;
    bool rotates_image_;
    Point2f position_;
    Particle attributes_;
    uint32_t seed_;
    float phase_ = 0;
};

} // namespace QX::Stroke
