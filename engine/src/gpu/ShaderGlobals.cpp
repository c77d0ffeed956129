/*
 * Expresses rectangles as an origin and two edge vectors in normalised device coordinates, where
 * the point (u, v) of the unit square lands on origin + u * axis_x + v * axis_y. The set_plane
 * overloads narrow down to set_plane_rect, except the one that copies a plane already worked out
 * for a primitive.
 */
#include "gpu/ShaderGlobals.h"

#include <cstring>

namespace QX::Coverage {

// Device y points up while the rectangle's points down, hence the negated sy terms. With both
// scales 0.01 and the identity, x = 50 and w = 100 give origin -0.5 and axis 1, so the right edge
// is at 0.5.
void set_plane_rect(float axis_x[2], float axis_y[2], float origin[2], const RenderPass& pass, const Rect& rect,
                    const AffineTransform& m) {
    const float sx = pass.device_scale[0], sy = pass.device_scale[1];
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.x, h = rect.size.y;
    axis_x[0] = static_cast<float>(sx * m.a * w);
    axis_x[1] = static_cast<float>(-sy * m.b * w);
    axis_y[0] = static_cast<float>(sx * m.c * h);
    axis_y[1] = static_cast<float>(-sy * m.d * h);
    origin[0] = static_cast<float>(-1 + sx * (m.a * x + m.c * y + m.tx));
    origin[1] = static_cast<float>(1 - sy * (m.b * x + m.d * y + m.ty));
}

Rect pass_rect(const RenderPass& pass) {
    if (pass.bounds.is_infinite()) return Rect::infinite();
    return Rect(float(pass.bounds.x), float(pass.bounds.y), float(pass.bounds.width), float(pass.bounds.height));
}

void set_plane(Shader::PlaneGlobals& plane, const Shader::PrimitiveGlobals& primitive) {
    std::memcpy(plane.axis_x, primitive.axis_x, sizeof plane.axis_x);
    std::memcpy(plane.axis_y, primitive.axis_y, sizeof plane.axis_y);
    std::memcpy(plane.origin, primitive.origin, sizeof plane.origin);
    plane.depth = primitive.depth;
}

void set_plane(Shader::PlaneGlobals& plane, const RenderPass& pass, const Rect& rect) {
    set_plane_rect(plane.axis_x, plane.axis_y, plane.origin, pass, rect, AffineTransform::identity());
    plane.depth = pass.draw_depth;
}

void set_plane(Shader::PlaneGlobals& plane, const RenderPass& pass) { set_plane(plane, pass, pass_rect(pass)); }

void set_plane_tri(Shader::PlaneGlobals& plane, const RenderPass& pass) {
    // A rectangle (10, 20, 100, 50) becomes (-90, 20, 200, 100). The triangle (-90, 20), (110,
    // 20), (110, 120) then holds the original, whose corner (10, 70) lies exactly on the long
    // edge.
    const Rect r = pass_rect(pass);
    // One triangle covering the rectangle: twice as wide and tall, starting a width left.
    set_plane(plane, pass, Rect(r.origin.x - r.size.x, r.origin.y, 2 * r.size.x, 2 * r.size.y));
}

} // namespace QX::Coverage
