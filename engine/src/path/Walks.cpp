// Walking a path as the platform's elements and as flattened lines.

#include "path/Value.h"

#include "geometry/Curves.h"
#include "geometry/Geometry.h"
#include "path/Mapper.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace QX::Path {

namespace {

// The platform's element types, and the kinds of the line walk.
enum : uint32_t { platform_move, platform_line, platform_quadratic, platform_cubic, platform_close };
enum : uint32_t { line_move, line_line, line_close };

// The finest flatness the line walk takes. Finer asks for nothing more (every visible curve
// is already at its most lines), and a flatness of zero, NaN or one lost to float range
// would give no lines at all.
constexpr float smallest_flatness = 1e-6f;

// The factor of the line count of a curve, 0.75 / flatness in single precision.
float line_count_factor(double flatness) {
    float f = static_cast<float>(flatness);
    // Written as a negated comparison so that NaN is replaced as well. A flatness of 0.25 gives a
    // factor of 3.
    if (!(f >= smallest_flatness)) f = smallest_flatness;
    return 0.75f * (1.0f / f);
}

// Turns consumer calls into platform elements. Once the callback returns false, stopped stays set
// and later elements are dropped in send, whose calls have no other way to report the refusal.
class PlatformElementSink final : public Consumer {
public:
    PlatformElementSink(void* context, QXPathApplyCallback callback) : context_(context), callback_(callback) {}
    bool stopped = false;
    void endpath() override {}
    void closepath() override { send(platform_close, {}); }
    void moveto(GX::Point p) override { send(platform_move, {to(p)}); }
    void lineto(GX::Point p) override { send(platform_line, {to(p)}); }
    void quadto(GX::Point c, GX::Point p) override { send(platform_quadratic, {to(c), to(p)}); }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override { send(platform_cubic, {to(c1), to(c2), to(p)}); }

private:
    static GXPoint to(GX::Point p) { return {p.x, p.y}; }
    void send(uint32_t type, std::initializer_list<GXPoint> points) {
        if (stopped) return;
        // Three points are enough for a cubic, the largest element. The buffer lives on this stack
        // frame, so the element's points are valid only during the callback.
        GXPoint buffer[3];
        std::copy(points.begin(), points.end(), buffer);
        const QXPathPlatformElement element{type, type == platform_close ? nullptr : buffer};
        if (!callback_(context_, &element)) stopped = true;
    }
    void* context_;
    QXPathApplyCallback callback_;
};

// Tracks the current point itself, because a curve call does not carry its starting point and
// flattening needs it.
class LineSink final : public Consumer {
public:
    LineSink(void* context, QXPathLineCallback callback, double flatness)
        : context_(context), callback_(callback), k_(line_count_factor(flatness)) {}
    bool stopped = false;
    void endpath() override {}
    void closepath() override {
        report(line_close, start_);
        // A segment that follows a close without a move starts from the figure's start.
        current_ = start_;
    }
    void moveto(GX::Point p) override {
        report(line_move, p);
        start_ = current_ = p;
    }
    void lineto(GX::Point p) override {
        report(line_line, p);
        current_ = p;
    }
    void quadto(GX::Point c, GX::Point p) override {
        // Raises the quadratic to the cubic of the same shape, with control points two thirds of
        // the way from each end to c: from 0 with c at 3, the first lands at 2. It reads current_,
        // so cubeto must be the one to advance it.
        cubeto(c + (current_ - c) * (1.0 / 3), c + (p - c) * (1.0 / 3), p);
    }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override {
        const GX::Point p0 = current_;
        // The larger second difference of the control points measures the bend. The line count
        // grows with its square root: a magnitude of 4 at flatness 0.25 gives 2 * 3 = 6 lines.
        const double mx = std::max(std::fabs(p0.x - 2 * c1.x + c2.x), std::fabs(c1.x - 2 * c2.x + p.x));
        const double my = std::max(std::fabs(p0.y - 2 * c1.y + c2.y), std::fabs(c1.y - 2 * c2.y + p.y));
        float n = std::ceil(static_cast<float>(std::sqrt(std::sqrt(mx * mx + my * my))) * k_);
        current_ = p;
        // Infinite or NaN coordinates yield no count, so nothing is reported, yet current_ has
        // already moved on to p.
        if (!std::isfinite(n)) return;
        // Evenly spaced control points on a straight line give a count of zero; one line does, or
        // none if the curve has no extent.
        if (n < 1) {
            if (!(p0 == p)) report(line_line, p);
            return;
        }
        n = std::min(n, float(max_curve_lines));
        if (n >= 2) {
            CubicIterator<GX::Vector> it(p0, c1, c2, p, static_cast<int>(n));
            // Only the n - 1 inner points come from the iterator. The end is reported as p itself,
            // so stepping error does not open a gap to the next segment.
            for (int i = 1; i < static_cast<int>(n); ++i) {
                it.step();
                report(line_line, {it.point.x, it.point.y});
            }
        }
        report(line_line, p);
    }

private:
    void report(uint32_t kind, GX::Point p) {
        if (stopped) return;
        const GXPoint point{p.x, p.y};
        if (!callback_(context_, kind, &point)) stopped = true;
    }
    void* context_;
    QXPathLineCallback callback_;
    float k_;
    GX::Point start_, current_;
};

} // namespace

bool apply_platform_elements(QXPath path, const GXAffineTransform* transform, void* context,
                             QXPathApplyCallback callback) {
    PlatformElementSink sink(context, callback);
    // The platform's transform is copied into the engine's own type; without one, map gets null
    // rather than an identity.
    const AffineTransform T = transform ? AffineTransform{transform->a, transform->b,  transform->c,
                                                          transform->d, transform->tx, transform->ty}
                                        : AffineTransform{};
    map(path, sink, transform ? &T : nullptr);
    return !sink.stopped;
}

bool apply_lines(QXPath path, void* context, QXPathLineCallback callback, double flatness) {
    LineSink sink(context, callback, flatness);
    map(path, sink, nullptr);
    return !sink.stopped;
}

} // namespace QX::Path
