/*
 * Turns the public GX value types into calls on Shape's setters, widening or converting arguments
 * but keeping no state. Transforms become engine values on the stack and are passed by pointer,
 * null staying null. Platform paths are wrapped as a temporary path value that goes through the
 * path functions here and is released afterwards.
 */
#include "displaylist/PublicShapes.h"

#include "path/Callbacks.h"
#include "path/PlatformPath.h"

#include <optional>

namespace QX {

namespace {

// An empty optional stands for no transform, so callers can hand the setter a null pointer rather
// than an identity matrix.
std::optional<AffineTransform> engine_transform(const GXAffineTransform* m) {
    if (!m) return std::nullopt;
    return AffineTransform{m->a, m->b, m->c, m->d, m->tx, m->ty};
}

} // namespace

void set_rect(Shape& shape, const GXRect& r) { shape.set_rect(r.origin.x, r.origin.y, r.size.width, r.size.height); }

void set_antialiased(Shape& shape, bool antialiased) { shape.set_rendering_mode(uint8_t(antialiased ? 0 : 1)); }

void set_path(Shape& shape, QXPath path, const GXAffineTransform* transform) {
    // Must be a local: the setter gets a pointer into it, valid only until this function returns.
    const auto m = engine_transform(transform);
    shape.set_path(path, m ? &*m : nullptr);
}

void set_gx_path(Shape& shape, const GXPath& platform, const GXAffineTransform* transform) {
    QXPath path = Path::make_with_gx_path(platform);
    set_path(shape, path, transform);
    // Balances the make above, and comes last because the setter needs a live path while it takes
    // its own reference.
    Path::call_release(path);
}

void set_stroked_path(Shape& shape, QXPath path, const GXAffineTransform* transform, double line_width, QXLineCap cap,
                      QXLineJoin join, double miter_limit, double dash_phase, const double* dashes, size_t dash_count) {
    const auto m = engine_transform(transform);
    shape.set_stroked_path(path, m ? &*m : nullptr, line_width, cap, join, miter_limit, dash_phase, dashes, dash_count);
}

void set_stroked_gx_path(Shape& shape, const GXPath& platform, const GXAffineTransform* transform, double line_width,
                         QXLineCap cap, QXLineJoin join, double miter_limit, double dash_phase, const double* dashes,
                         size_t dash_count) {
    QXPath path = Path::make_with_gx_path(platform);
    set_stroked_path(shape, path, transform, line_width, cap, join, miter_limit, dash_phase, dashes, dash_count);
    Path::call_release(path);
}

} // namespace QX
