#pragma once

// The parameter blocks the primitive, plane and accumulator shaders read, and the plane of
// a screen-aligned rectangle every other renderer fills.

#include "base/Half.h"
#include "geometry/Geometry.h"
#include "gpu/Frame.h"

#include <cstdint>

namespace QX::Shader {

struct PlaneGlobals {
    float axis_x[2];
    float axis_y[2];
    float origin[2];
    float depth;
};
static_assert(sizeof(PlaneGlobals) == 28);

struct PrimitiveGlobals {
    float axis_x[2];
    float axis_y[2];
    float origin[2];
    float half_extent[2];
    float shape[4];
    float frame_insets[4];
    float aspect;
    float depth;
    float half_stroke;
    half edge_scale;
    half edge_bias;
    half coverage_scale;
};

// The primitive shader's types, chosen by set_globals.
enum PrimitiveType : uint8_t {
    type_nothing = 0,
    type_solid = 1,
    type_rect = 2,
    type_round_rect = 3,
    type_continuous_rect = 4,
    type_ellipse = 5,
    type_corners = 6,
    type_continuous_corners = 7,
    type_large_corners = 8,
    type_large_continuous_corners = 9,
    type_continuous_unfit = 10,
    type_thin_rect = 11,
};

// Bits 0-3 the type, 4-5 the edge mode, 6 stroked, 7 inverse, 8 alpha coverage.
using PrimitiveCoverageState = uint32_t;
enum EdgeMode : uint32_t { edge_antialiased = 0, edge_aliased = 1, edge_blurred = 2, edge_distance = 3 };
enum PrimitiveCoverageBit : uint32_t {
    coverage_type_mask = 0xf,
    coverage_edge_shift = 4,
    coverage_stroked = 1u << 6,
    coverage_inverse = 1u << 7,
    coverage_alpha = 1u << 8,
};

} // namespace QX::Shader

namespace QX::Coverage {

// The rectangle (x, y, w, h) under m in the pass's normalised device coordinates.
void set_plane_rect(float axis_x[2], float axis_y[2], float origin[2], const RenderPass& pass, const Rect& rect,
                    const AffineTransform& m);
void set_plane(Shader::PlaneGlobals& plane, const Shader::PrimitiveGlobals& primitive);
void set_plane(Shader::PlaneGlobals& plane, const RenderPass& pass, const Rect& rect);
void set_plane(Shader::PlaneGlobals& plane, const RenderPass& pass);
void set_plane_tri(Shader::PlaneGlobals& plane, const RenderPass& pass);
// The pass's bounds as a rectangle: the infinite one for an unbounded pass.
Rect pass_rect(const RenderPass& pass);

} // namespace QX::Coverage
