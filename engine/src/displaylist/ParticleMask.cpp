#include "displaylist/ParticleMask.h"

#include "displaylist/CustomStroke.h"
#include "stroke/StrokeParticles.h"

#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace QX::Coverage {

namespace {

// A mask of more pixels, or more particles, than this is not made: what is left out draws
// nothing rather than costing unbounded time and memory.
constexpr uint64_t max_mask_pixels = uint64_t(4096) * 4096;
constexpr size_t max_particles = size_t(1) << 20;
constexpr size_t max_image_side = 16384;

struct Particle {
    Point2f position, axis;
    float alpha, stretch;
    uint64_t frame;
};

class Collect final : public ::QX::Stroke::ParticleRenderer {
public:
    std::vector<Particle> particles;
    void add_particle(Point2f position, Point2f axis, float alpha, float stretch, uint64_t frame) override {
        // As the GPU stream takes them: no size, no alpha or no number covers nothing.
        alpha = std::min(alpha, 1.0f);
        if (!(std::hypot(axis.x, axis.y) > 0) || !(alpha > 0) || stretch == 0 || !std::isfinite(position.x) ||
            !std::isfinite(position.y) || !std::isfinite(axis.x) || !std::isfinite(axis.y) || !std::isfinite(stretch))
            return;
        if (particles.size() < max_particles) particles.push_back({position, axis, alpha, stretch, frame});
    }
};

// The image's alpha, its first row at the top, and where each frame's columns lie.
class Frames {
public:
    static std::optional<Frames> of(const GXImage& image, uint64_t count) {
        const size_t w = image.width(), h = image.height();
        if (w == 0 || h == 0 || w > max_image_side || h > max_image_side) return std::nullopt;
        auto bitmap = ::GXContext::makeAlphaBitmap(w, h);
        if (!bitmap) return std::nullopt;
        bitmap->drawImage(GXRect(0, 0, double(w), double(h)), image);
        Frames frames;
        frames.width_ = w, frames.height_ = h, frames.count_ = std::max<uint64_t>(count, 1);
        frames.alpha_.resize(w * h);
        const uint8_t* data = bitmap->data();
        for (size_t y = 0; y < h; ++y)
            std::copy_n(data + y * bitmap->bytesPerRow(), w, frames.alpha_.begin() + ptrdiff_t(y * w));
        return frames;
    }
    // A frame's size in texels.
    float frame_width() const { return float(width_) / float(count_); }
    float frame_height() const { return float(height_); }

    // The frame's first texel column (fractional for frames narrower than a texel) and its
    // first and last whole columns, found as the GPU program finds them.
    struct Span {
        float start, first, last;
    };
    Span span(uint64_t frame) const {
        frame = std::min(frame, count_ - 1);
        if (count_ <= width_) {
            const uint64_t from = frame * width_, to = from + width_;
            const float first = float(from / count_);
            return {first + float(from % count_) / float(count_), first, float(to / count_) - 1};
        }
        const float start = float(frame) * frame_width();
        return {start, std::floor(start), std::floor(float(frame + 1) * frame_width()) - 1};
    }
    // The frame's alpha between its four nearest texels at the texel position; clear beyond.
    float sample(const Span& span, float tx, float ty) const {
        const float cx = tx - 0.5f, cy = ty - 0.5f;
        const float bx = std::floor(cx), by = std::floor(cy), fx = cx - bx, fy = cy - by;
        const auto at = [&](float x, float y) -> float {
            if (x < span.first || x > span.last || y < 0 || y > float(height_) - 1) return 0;
            return float(alpha_[size_t(y) * width_ + size_t(x)]) / 255;
        };
        const float top = at(bx, by) + (at(bx + 1, by) - at(bx, by)) * fx;
        const float bottom = at(bx, by + 1) + (at(bx + 1, by + 1) - at(bx, by + 1)) * fx;
        return top + (bottom - top) * fy;
    }

private:
    std::vector<uint8_t> alpha_;
    size_t width_ = 0, height_ = 0;
    uint64_t count_ = 1;
};

Point2f map(const AffineTransform& m, Point2f p) {
    return {float(m.a * p.x + m.c * p.y + m.tx), float(m.b * p.x + m.d * p.y + m.ty)};
}

float combined(BlendMode blend, float under, float over) {
    switch (blend) {
    case BlendMode::copy: return over;
    case BlendMode::additive: return std::min(under + over, 1.0f);
    case BlendMode::screen: return under + over - under * over;
    default: return std::max(under, over);
    }
}

} // namespace

std::optional<std::pair<Rect, GXImage>> particle_mask(const CustomStroke& stroke, const AffineTransform& transform,
                                                      const Rect& within) {
    if (stroke.stroke_type != particle_stroke || !stroke.stroke || !stroke.stroke->image()) return std::nullopt;
    uint64_t count = 1;
    float scale = 1;
    stroke.image_frames(count, scale);
    const std::optional<Frames> frames = Frames::of(*stroke.stroke->image(), count);
    if (!frames || !std::isfinite(scale) || scale == 0) return std::nullopt;
    // The generator works in the space the linear part maps to device pixels, the
    // translation moved into it, as on the GPU.
    AffineTransform linear = transform;
    linear.tx = linear.ty = 0;
    AffineTransform inverse = linear;
    if (!inverse.invert()) return std::nullopt;
    const GX::Vector offset{inverse.a * transform.tx + inverse.c * transform.ty,
                            inverse.b * transform.tx + inverse.d * transform.ty};
    Collect collect;
    stroke.generate(collect, offset, RenderParams{}, linear, within);
    if (collect.particles.empty()) return std::nullopt;

    // A frame's size in the stroke's space, and how far past it a quad reaches (a texel of
    // fading margin on every side).
    const float fw = frames->frame_width() * scale, fh = frames->frame_height() * scale;
    const float margin_u = 1 / frames->frame_width(), margin_v = 1 / frames->frame_height();
    struct Quad {
        Point2f corner[4];
    };
    const auto quad_of = [&](const Particle& p) {
        const Point2f up = p.axis, across{up.y * p.stretch, -up.x * p.stretch};
        Quad q;
        int i = 0;
        for (const float v : {-margin_v, 1 + margin_v})
            for (const float u : {-margin_u, 1 + margin_u}) {
                const Point2f at{p.position.x + across.x * (u - 0.5f) * fw + up.x * (0.5f - v) * fh,
                                 p.position.y + across.y * (u - 0.5f) * fw + up.y * (0.5f - v) * fh};
                q.corner[i++] = map(linear, at);
            }
        return q;
    };
    const auto box_of = [](const Quad& q) {
        Point2f lo = q.corner[0], hi = q.corner[0];
        for (const Point2f& c : q.corner) {
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
        }
        return Rect::from_bounds(lo, hi);
    };
    Rect covered;
    bool any = false;
    for (const Particle& p : collect.particles) {
        const Rect box = box_of(quad_of(p));
        if (!any) covered = box;
        else covered.Union(box);
        any = true;
    }
    covered.intersect(within);
    if (covered.is_empty()) return std::nullopt;
    const double x0 = std::floor(covered.origin.x), y0 = std::floor(covered.origin.y);
    const double x1 = std::ceil(double(covered.origin.x) + covered.size.x);
    const double y1 = std::ceil(double(covered.origin.y) + covered.size.y);
    if (!(x1 > x0 && y1 > y0) || (x1 - x0) * (y1 - y0) > double(max_mask_pixels) || x1 - x0 > 16384 || y1 - y0 > 16384)
        return std::nullopt;
    const size_t w = size_t(x1 - x0), h = size_t(y1 - y0);
    std::vector<float> coverage(w * h, 0);

    for (const Particle& p : collect.particles) {
        const Point2f up = p.axis, across{up.y * p.stretch, -up.x * p.stretch};
        // Device pixel centres back to the particle's frame: local = A s + U t, with
        // s = u - 1/2 and t = 1/2 - v.
        const Point2f A{across.x * fw, across.y * fw}, U{up.x * fh, up.y * fh};
        const float det = A.x * U.y - A.y * U.x;
        if (!(std::fabs(det) > 0) || !std::isfinite(det)) continue;
        const Frames::Span span = frames->span(p.frame);
        Rect box = box_of(quad_of(p));
        box.intersect(Rect(float(x0), float(y0), float(w), float(h)));
        if (box.is_empty()) continue;
        const long bx0 = std::max(0L, long(std::floor(box.origin.x - x0)));
        const long by0 = std::max(0L, long(std::floor(box.origin.y - y0)));
        const long bx1 = std::min(long(w), long(std::ceil(double(box.origin.x) + box.size.x - x0)));
        const long by1 = std::min(long(h), long(std::ceil(double(box.origin.y) + box.size.y - y0)));
        for (long py = by0; py < by1; ++py)
            for (long px = bx0; px < bx1; ++px) {
                const Point2f device{float(x0 + double(px) + 0.5), float(y0 + double(py) + 0.5)};
                const Point2f at = map(inverse, device);
                const float lx = at.x - p.position.x, ly = at.y - p.position.y;
                const float s = (lx * U.y - ly * U.x) / det, t = (A.x * ly - A.y * lx) / det;
                const float u = s + 0.5f, v = 0.5f - t;
                if (u < -margin_u || u > 1 + margin_u || v < -margin_v || v > 1 + margin_v) continue;
                const float a =
                    frames->sample(span, span.start + u * frames->frame_width(), v * frames->frame_height()) * p.alpha;
                float& cell = coverage[size_t(py) * w + size_t(px)];
                cell = combined(stroke.blend, cell, a);
            }
    }

    std::vector<uint8_t> bytes(w * h);
    bool inked = false;
    // The mask's first row is the top of the rectangle: device y runs up.
    for (size_t py = 0; py < h; ++py) {
        uint8_t* row = bytes.data() + (h - 1 - py) * w;
        for (size_t px = 0; px < w; ++px) {
            row[px] = uint8_t(std::lround(std::clamp(coverage[py * w + px], 0.0f, 1.0f) * 255));
            inked |= row[px] != 0;
        }
    }
    if (!inked) return std::nullopt;
    const GXImage mask =
        GXImage::makeWithBitmap(w, h, 8, w, GXColorSpace::sRGB(),
                                GXBitmapInfo{GXImageAlphaInfo::alphaOnly, GXImageByteOrder::defaultOrder},
                                std::move(bytes));
    return std::pair{Rect(float(x0), float(y0), float(w), float(h)), mask};
}

} // namespace QX::Coverage
