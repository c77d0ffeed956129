/*
 * Draws mesh gradients in two ways: as packed buffers for the GPU, and as triangles painted into
 * an image for a 2-D context. Both paths start from ColorConversion, which takes mesh colours into
 * the space they are mixed in and premultiplies them, and both turn grids, Coons and
 * tensor-product meshes into 4 x 4 Bezier nets through make_patches. On the GPU path
 * PatchCollector culls and packs the nets and one tessellation level is chosen for the whole draw;
 * fill picks a subdivision per net instead. Nets flagged derived_interior arrive without their
 * inner points, so a visitor has to run coons_interior before using them.
 */
#include "displaylist/fills/MeshRendering.h"

#include "color/SharedColorSpaces.h"
#include "cpu/Context.h"
#include "cpu/PixelBuffer.h"
#include "geometry/Bounds.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace QX {

namespace {

// Ceiling on patches x 4^level for one draw. Four patches at level 7 give 4 x 16384 = 65536 and
// still pass; a fifth drops the draw to level 6.
constexpr uint64_t max_tessellated_vertices = 65536;

// Float working form of a colour, so that sums and differences are not rounded to half at each
// step. Alpha is treated like the other channels, which is right for mixing because the values
// held here are premultiplied.
struct Color4f {
    float c[4] = {};
    friend Color4f operator+(Color4f x, Color4f y) {
        for (int i = 0; i < 4; ++i) x.c[i] += y.c[i];
        return x;
    }
    friend Color4f operator-(Color4f x, Color4f y) {
        for (int i = 0; i < 4; ++i) x.c[i] -= y.c[i];
        return x;
    }
    friend Color4f operator*(Color4f x, float k) {
        for (float& v : x.c) v *= k;
        return x;
    }
    static Color4f of(half4 h) { return {{float(h.r), float(h.g), float(h.b), float(h.a)}}; }
    half4 to_half() const { return {half(c[0]), half(c[1]), half(c[2]), half(c[3])}; }
};

// A patch before packing: its 4 x 4 control net of points and of colours.
struct Net {
    // The first index runs along u and the second along v, so the corners are [0][0], [0][3],
    // [3][0] and [3][3]. In grid meshes u follows the columns and v the rows.
    Vec2f P[4][4];
    Color4f C[4][4];
};

float length(Vec2f v) { return std::sqrt(v.x * v.x + v.y * v.y); }
// A zero-length vector gives zero instead of a division by zero; edge_handles relies on this at
// grid borders, where a neighbour coincides with the vertex itself.
Vec2f unit(Vec2f v) {
    const float l = length(v);
    return l > 0 ? v * (1 / l) : Vec2f{};
}

// The Coons surface's interior control values from its boundary.
template <typename T>
void coons_interior(T (&P)[4][4]) {
    // The twelve boundary values are read and just the four inner ones written, so a second run
    // changes nothing. The weights of each formula add up to 9, hence the ninth: with the value at
    // [i][j] equal to j, [1][1] becomes (6 - 6 + 12 - 3) / 9 = 1, so an evenly spaced net stays
    // even. The same formula serves points and colours.
    const float ninth = 1.0f / 9;
    P[1][1] =
        (P[0][0] * -4 + (P[0][1] + P[1][0]) * 6 - (P[0][3] + P[3][0]) * 2 + (P[1][3] + P[3][1]) * 3 - P[3][3]) * ninth;
    P[1][2] =
        (P[0][3] * -4 + (P[0][2] + P[1][3]) * 6 - (P[0][0] + P[3][3]) * 2 + (P[1][0] + P[3][2]) * 3 - P[3][0]) * ninth;
    P[2][1] =
        (P[3][0] * -4 + (P[2][0] + P[3][1]) * 6 - (P[0][0] + P[3][3]) * 2 + (P[0][1] + P[2][3]) * 3 - P[0][3]) * ninth;
    P[2][2] =
        (P[3][3] * -4 + (P[2][3] + P[3][2]) * 6 - (P[0][3] + P[3][0]) * 2 + (P[0][2] + P[2][0]) * 3 - P[0][0]) * ninth;
}

// Tangent of a line of colours at the middle one, worked out per channel from the step before it
// and the step after it. At a border the missing neighbour repeats the vertex, so that step is
// zero.
Color4f colour_tangent(const Color4f& before, const Color4f& at, const Color4f& after) {
    Color4f t;
    for (int i = 0; i < 4; ++i) t.c[i] = smooth_tangent(at.c[i] - before.c[i], after.c[i] - at.c[i]);
    return t;
}

// The put functions copy bytes with memcpy, so p needs no particular alignment, and they move p
// past what they wrote. Calls in sequence therefore define the record layout that the shader
// reads.
void put_float2(uint8_t*& p, Vec2f v) {
    std::memcpy(p, &v.x, 4);
    std::memcpy(p + 4, &v.y, 4);
    p += 8;
}
// Halves carry 11 significant bits, so between 1024 and 2048 they step by a whole unit. That is
// why this is used for offsets from a corner and not for positions.
void put_half2(uint8_t*& p, Vec2f v) {
    const half h[2] = {half(v.x), half(v.y)};
    std::memcpy(p, h, 4);
    p += 4;
}
void put_colour(uint8_t*& p, const Color4f& c) {
    const half4 h = c.to_half();
    std::memcpy(p, &h, 8);
    p += 8;
}

// Collects the patches of one draw into one region, culling those outside the target and
// measuring how finely the rest must be tessellated.
class PatchCollector {
public:
    // out needs room for all the patches that may be committed, as culling is not known
    // beforehand. The target has to be in the mesh's own space, since it is compared with
    // untransformed control points.
    PatchCollector(uint8_t* out, uint32_t patch_size, uint32_t flags, Rect target)
        : out_(out), size_(patch_size), flags_(flags), target_(target) {}

    // Changes the net in place: inner points are filled in, and colours may end up as polynomial
    // coefficients. A culled patch returns before count moves, so the next one takes its slot and
    // the survivors lie without gaps.
    void commit(Net& net) {
        // Has to precede the bounds, because the derived inner points can lie outside the box of
        // the boundary points.
        if (flags_ & Fill::MeshGradient::PatchesInfo::derived_interior) coons_interior(net.P);
        float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
        for (auto& row : net.P)
            for (const Vec2f& p : row) {
                minx = std::min(minx, p.x);
                maxx = std::max(maxx, p.x);
                miny = std::min(miny, p.y);
                maxy = std::max(maxy, p.y);
            }
        // A Bezier surface stays inside the hull of its control points, so a net whose box misses
        // the target cannot touch it. Leaving here also keeps hidden patches from raising the
        // measurements that set the tessellation level.
        if (!target_.intersects(Rect::from_bounds({minx, miny}, {maxx, maxy}))) return;
        // The second differences of a cubic's control points bound how far it bends: evenly spaced
        // points on a line give 0, while x values 0, 3, 3 give |0 - 6 + 3| = 3. Just the four
        // boundary curves are measured.
        auto curve = [&](Vec2f a, Vec2f b, Vec2f c, Vec2f d) {
            for (const Vec2f s : {a - b * 2 + c, b - c * 2 + d}) {
                second_difference.x = std::max(second_difference.x, std::abs(s.x));
                second_difference.y = std::max(second_difference.y, std::abs(s.y));
            }
        };
        for (int k : {0, 3}) {
            curve(net.P[k][0], net.P[k][1], net.P[k][2], net.P[k][3]);
            curve(net.P[0][k], net.P[1][k], net.P[2][k], net.P[3][k]);
        }
        largest_area = std::max(largest_area, (maxx - minx) * (maxy - miny));
        const bool smooth = flags_ & Fill::MeshGradient::PatchesInfo::color_patch;
        if (smooth) {
            // The inner colours are derived while the net is still in Bezier form; after the
            // conversion below, the formula would be mixing coefficients instead of control
            // values.
            if (flags_ & Fill::MeshGradient::PatchesInfo::derived_interior) coons_interior(net.C);
            if (flags_ & Fill::MeshGradient::PatchesInfo::color_coefficients) {
                for (auto& row : net.C) {
                    // Copies are needed because the row is overwritten as it is computed. The
                    // result is c0 + c1 t + c2 t^2 + c3 t^3 along the second index, so control
                    // values 0, 1, 2, 3 become 0, 3, 0, 0. Along the first index the net remains
                    // in Bezier form, and [0][3] and [3][3] no longer hold corner colours.
                    const Color4f p0 = row[0], p1 = row[1], p2 = row[2], p3 = row[3];
                    row[0] = p0;
                    row[1] = (p1 - p0) * 3;
                    row[2] = (p0 - p1 * 2 + p2) * 3;
                    row[3] = p3 - p0 + (p1 - p2) * 3;
                }
            }
        }
        // A record takes 32 bytes of corners, 32 of edge offsets, 16 of inner offsets and 32 of
        // colours, 112 in all; a colour patch adds 12 x 8 = 96 for 208. The patch size given to
        // the constructor must agree with this, and any change of order here has to be made in the
        // shader too.
        uint8_t* p = out_ + uint64_t(count) * size_;
        const auto& P = net.P;
        for (const Vec2f& c : {P[0][0], P[0][3], P[3][0], P[3][3]}) put_float2(p, c);
        // Control points are stored relative to the nearest corner, which keeps the numbers small
        // enough for halves. A reader has to add back the same corner: [0][2] is measured from
        // [0][3], not from [0][0].
        const Vec2f edges[8] = {P[0][1] - P[0][0], P[0][2] - P[0][3], P[1][0] - P[0][0], P[1][3] - P[0][3],
                                P[2][0] - P[3][0], P[2][3] - P[3][3], P[3][1] - P[3][0], P[3][2] - P[3][3]};
        for (const Vec2f& e : edges) put_half2(p, e);
        const Vec2f interior[4] = {P[1][1] - P[0][0], P[2][1] - P[3][0], P[1][2] - P[0][3], P[2][2] - P[3][3]};
        for (const Vec2f& e : interior) put_half2(p, e);
        const auto& C = net.C;
        for (const Color4f& c : {C[0][0], C[0][3], C[3][0], C[3][3]}) put_colour(p, c);
        if (smooth) {
            // The eight edge values come first and the four inner ones last. Here the inner ones
            // go [1][1], [1][2], [2][1], [2][2], whereas the inner points above go [1][1], [2][1],
            // [1][2], [2][2].
            for (const Color4f& c : {C[0][1], C[0][2], C[1][0], C[1][3], C[2][0], C[2][3], C[3][1], C[3][2], C[1][1],
                                     C[1][2], C[2][1], C[2][2]})
                put_colour(p, c);
        }
        ++count;
    }

    uint32_t count = 0;
    // The largest x and the largest y are kept separately and may come from different curves, so
    // the length of this vector is never less than that of any single measured difference.
    Vec2f second_difference;
    float largest_area = 0;

private:
    uint8_t* out_;
    uint32_t size_, flags_;
    Rect target_;
};

Vec2f vec(const float2& p) { return {p.x, p.y}; }

// Handles of the edge from X to Y from the points before X and after Y on its line.
std::pair<Vec2f, Vec2f> edge_handles(Vec2f before, Vec2f x, Vec2f y, Vec2f after) {
    // The tangent at a vertex is the direction halfway between the edges that meet there. The next
    // edge along the line computes the same direction from the same three points, so the curve
    // passes through the vertex without a kink. On a straight line from (0,0) to (3,0) the handles
    // are (1,0) and (2,0). If both ends coincide the length is 0 and the handles fall on them.
    const Vec2f u0 = unit(x - before), u1 = unit(y - x), u2 = unit(after - y);
    const Vec2f tx = unit(u0 + u1), ty = unit(u1 + u2);
    const float third = length(y - x) / 3;
    return {x + tx * third, y - ty * third};
}

} // namespace

// Gives L, for 2^L steps along a patch side. With scale 2 and difference 200, wanted is sqrt(100)
// = 10 and L is 4; for 1000 patches 1000 x 256 exceeds the budget, so L falls to 3, where 1000 x
// 64 = 64000 fits. With more patches than the budget itself L stops at 0.
uint32_t mesh_tessellation_level(float transform_scale, float second_difference, uint64_t patches) {
    // The gap between a curve and its chords shrinks with the square of the number of pieces,
    // hence the square root.
    const float wanted = std::sqrt(transform_scale / 4 * second_difference);
    // The inner max keeps the logarithm from going negative and turns a NaN into 1. The cap of 7
    // is applied before the conversion to an integer, so an infinite difference gives 7 and not an
    // undefined cast.
    uint32_t level = uint32_t(std::min(7.0f, std::ceil(std::log2(std::max(1.0f, wanted)))));
    while (level > 0 && patches * (uint64_t(1) << (2 * level)) > max_tessellated_vertices) --level;
    return level;
}

namespace Fill {

namespace {

ColorSpace interpolation_space(uint8_t mode, ColorSpace target) {
    using M = MeshGradient;
    // Perceptual mixing also needs the linear form, because convert goes to OKLab from linear
    // values.
    if (mode == M::linear_interpolation || mode == M::perceptual_interpolation) return target.linear_form();
    if (mode == M::non_linear_interpolation) return target.srgb_curve_form();
    return target;
}

// Calls visit with each patch's control net, colours converted, in the order of the mesh.
template <typename Visit>
void make_patches(const MeshGradient& mesh, const MeshGradient::ColorConversion& convert, Visit&& visit) {
    // Each visit gets a fresh net it may modify. For Coons patches and grids the inner points are
    // left for the visitor to derive, and without smooth colours only the four corner colours are
    // set. Triangle meshes and empty ones produce no visits.
    const auto pts = mesh.points();
    const auto cols = mesh.colors();
    auto colour = [&](uint32_t index) { return Color4f::of(convert.convert(cols[index])); };

    switch (mesh.type()) {
    case MeshGradient::Type::tensor_product_patches:
        // Sixteen points row by row, so point 6 of a patch goes to [1][2]. The colours follow the
        // same row order, unlike those of Coons patches, which go round the boundary.
        for (uint32_t k = 0; k < mesh.count; ++k) {
            Net net;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) net.P[i][j] = vec(pts[16 * k + 4 * i + j]);
            net.C[0][0] = colour(4 * k);
            net.C[0][3] = colour(4 * k + 1);
            net.C[3][0] = colour(4 * k + 2);
            net.C[3][3] = colour(4 * k + 3);
            visit(net);
        }
        break;
    case MeshGradient::Type::coons_patches: {
        // Position in the net of each of the twelve points, walking round the boundary from
        // [0][0]: point 4 goes to [1][3] and point 9 to the corner [3][0]. The colours are taken
        // in the same walk, so the third belongs to [3][3].
        static constexpr int cyclic[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                              {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
        for (uint32_t k = 0; k < mesh.count; ++k) {
            Net net;
            for (int q = 0; q < 12; ++q) net.P[cyclic[q][0]][cyclic[q][1]] = vec(pts[12 * k + q]);
            net.C[0][0] = colour(4 * k);
            net.C[0][3] = colour(4 * k + 1);
            net.C[3][3] = colour(4 * k + 2);
            net.C[3][0] = colour(4 * k + 3);
            visit(net);
        }
        break;
    }
    case MeshGradient::Type::vertex_grid:
    case MeshGradient::Type::bezier_grid: {
        const uint32_t w = mesh.width, h = mesh.height;
        const bool bezier = mesh.type() == MeshGradient::Type::bezier_grid;
        // A Bezier grid stores five points per vertex: the vertex, then its handles toward the
        // previous column, the previous row, the next column and the next row.
        const uint32_t stride = bezier ? 5 : 1;
        // Indices outside the grid are clamped to its border, so a missing neighbour becomes the
        // border vertex itself. The parameters are signed so that j - 1 can be -1 in the first
        // row.
        auto at = [&](int64_t j, int64_t i) {
            return vec(pts[stride * uint32_t(std::clamp<int64_t>(j, 0, h - 1) * w + std::clamp<int64_t>(i, 0, w - 1))]);
        };
        auto handle = [&](uint32_t j, uint32_t i, int k) { return vec(pts[5 * (j * w + i) + k]); };
        auto colour_at = [&](int64_t j, int64_t i) {
            return colour(uint32_t(std::clamp<int64_t>(j, 0, h - 1) * w + std::clamp<int64_t>(i, 0, w - 1)));
        };
        const bool smooth = mesh.flags & MeshGradient::smooth_colors;
        // Writing j + 1 < h instead of j < h - 1 avoids wrapping when h is 0. The cells visited
        // must match the count from patches_info, which sizes the buffer they are packed into.
        for (uint32_t j = 0; j + 1 < h; ++j) {
            for (uint32_t i = 0; i + 1 < w; ++i) {
                Net net;
                auto& P = net.P;
                P[0][0] = at(j, i);     // A
                P[0][3] = at(j + 1, i); // B
                P[3][0] = at(j, i + 1); // C
                P[3][3] = at(j + 1, i + 1);
                if (bezier) {
                    P[0][1] = handle(j, i, 4);
                    P[0][2] = handle(j + 1, i, 2);
                    P[1][0] = handle(j, i, 3);
                    P[1][3] = handle(j + 1, i, 3);
                    P[2][0] = handle(j, i + 1, 1);
                    P[2][3] = handle(j + 1, i + 1, 1);
                    P[3][1] = handle(j, i + 1, 4);
                    P[3][2] = handle(j + 1, i + 1, 2);
                } else {
                    // Each call follows one grid line and reaches one vertex beyond either end of
                    // the edge. Two cells sharing an edge pass the same four points and so get
                    // identical handles, which leaves no crack between them.
                    std::tie(P[0][1], P[0][2]) = edge_handles(at(int64_t(j) - 1, i), P[0][0], P[0][3], at(j + 2, i));
                    std::tie(P[3][1], P[3][2]) =
                        edge_handles(at(int64_t(j) - 1, i + 1), P[3][0], P[3][3], at(j + 2, i + 1));
                    std::tie(P[1][0], P[2][0]) = edge_handles(at(j, int64_t(i) - 1), P[0][0], P[3][0], at(j, i + 2));
                    std::tie(P[1][3], P[2][3]) =
                        edge_handles(at(j + 1, int64_t(i) - 1), P[0][3], P[3][3], at(j + 1, i + 2));
                }
                auto& C = net.C;
                C[0][0] = colour_at(j, i);
                C[0][3] = colour_at(j + 1, i);
                C[3][0] = colour_at(j, i + 1);
                C[3][3] = colour_at(j + 1, i + 1);
                if (smooth) {
                    // Edge control colours a third of the line's tangent from each corner.
                    auto line = [&](Color4f& near_a, Color4f& near_b, const Color4f& before, const Color4f& a,
                                    const Color4f& b, const Color4f& after) {
                        // A cubic Bezier leaves its end point at three times the distance to the
                        // next control value, so a third of the tangent reproduces that tangent
                        // exactly. Only the edges are set here; the visitor derives the inner
                        // colours.
                        near_a = a + colour_tangent(before, a, b) * (1.0f / 3);
                        near_b = b - colour_tangent(a, b, after) * (1.0f / 3);
                    };
                    line(C[0][1], C[0][2], colour_at(int64_t(j) - 1, i), C[0][0], C[0][3], colour_at(j + 2, i));
                    line(C[3][1], C[3][2], colour_at(int64_t(j) - 1, i + 1), C[3][0], C[3][3], colour_at(j + 2, i + 1));
                    line(C[1][0], C[2][0], colour_at(j, int64_t(i) - 1), C[0][0], C[3][0], colour_at(j, i + 2));
                    line(C[1][3], C[2][3], colour_at(j + 1, int64_t(i) - 1), C[0][3], C[3][3], colour_at(j + 1, i + 2));
                }
                visit(net);
            }
        }
        break;
    }
    default: break;
    }
}

} // namespace

MeshGradient::ColorConversion::ColorConversion(float alpha, ColorSpace mesh_space, float content_headroom,
                                               ColorSpace target, float target_headroom, uint8_t flags)
    : alpha(alpha), space(interpolation_space(flags & color_interpolation_mask, target)),
      target_headroom(target_headroom), conversion(mesh_space, content_headroom, space, target_headroom),
      oklab((flags & color_interpolation_mask) == 3) {}

half4 MeshGradient::ColorConversion::convert(half4 color) const {
    // Works on straight colour and premultiplies last, because the changes of space are not linear
    // and would give other results on scaled channels. A draw alpha of 0.5 and a colour alpha of
    // 0.5 store 0.25, with the channels scaled by the same 0.25.
    float3v v = conversion(float3v{float(color.r), float(color.g), float(color.b)});
    if (oklab) v = linear_srgb_to_oklab(v);
    const float a = alpha * float(color.a);
    return {half(v.r * a), half(v.g * a), half(v.b * a), half(a)};
}

// Replaces the fill field of the state and leaves its other bits alone. Coons and tensor-product
// patches add no variant bits, and with colours suppressed the mixing bits stay clear as well.
void MeshGradient::set_fill_state(RenderState& state, const RenderPass& pass, float alpha, bool suppress_colors) const {
    uint32_t key = 0;
    switch (type()) {
    case Type::vertex_grid:
    case Type::bezier_grid: key |= mesh_variant_key((flags & smooth_colors) ? mesh_smooth_grid : mesh_flat_grid); break;
    case Type::triangle_grid: key |= mesh_variant_key(mesh_triangle_grid); break;
    case Type::triangles: key |= mesh_variant_key(mesh_triangles); break;
    default: break;
    }
    if (!suppress_colors) {
        // The extra encoding step is requested only where the space the colours are mixed in and
        // the pass differ in linearity. This has to agree with interpolation_space, which decides
        // the form of the colours in the buffers.
        const bool pass_linear = pass.color_space.is_linear();
        switch (flags & color_interpolation_mask) {
        case linear_interpolation: key |= pass_linear ? 0 : FillKey::mixed_in_other_encoding; break;
        case non_linear_interpolation: key |= pass_linear ? FillKey::mixed_in_other_encoding : 0; break;
        case perceptual_interpolation:
            key |= FillKey::mixed_in_oklab | (pass_linear ? 0 : FillKey::mixed_in_other_encoding);
            break;
        default: break;
        }
        // Set only together with the other-encoding bit, so perceptual mixing in a linear pass
        // does not get it even when everything is opaque.
        if ((key & FillKey::mixed_in_other_encoding) && alpha == 1 && colors_opaque()) key |= FillKey::mixed_opaque;
    }
    state = (state & ~fill_state_mask) | (RenderState(key) << fill_state_shift);
}

std::optional<PrimitiveType> MeshGradient::primitive_type() const {
    // An empty result means the mesh is not drawn as plain vertices; it covers the patch types as
    // well as a mesh with no type.
    if (type() == Type::triangle_grid) return PrimitiveType::triangle_strip;
    if (type() == Type::triangles) return PrimitiveType::triangles;
    return std::nullopt;
}

MeshGradient::PatchesInfo MeshGradient::patches_info() const {
    switch (type()) {
    case Type::vertex_grid:
    case Type::bezier_grid: {
        // The test keeps width - 1 and height - 1 from wrapping at 0, and the product is taken in
        // 64 bits. A grid 4 wide and 3 high has 3 x 2 = 6 cells. This is the count before culling.
        const uint64_t cells = width > 1 && height > 1 ? uint64_t(width - 1) * (height - 1) : 0;
        using I = PatchesInfo;
        if (flags & smooth_colors)
            return {cells, Shader::smooth_patch_size, 8, I::derived_interior | I::color_patch | I::color_coefficients};
        return {cells, Shader::patch_size, 8, I::derived_interior};
    }
    case Type::coons_patches: return {count, Shader::patch_size, 8, PatchesInfo::derived_interior};
    case Type::tensor_product_patches: return {count, Shader::patch_size, 8, 0};
    default: return {0, 0, 8, 0};
    }
}

uint32_t MeshGradient::make_buffers(std::vector<MeshBuffer>& buffers, Shader::MeshGradientGlobals& globals, float alpha,
                                    RenderPass& pass, const AffineTransform& m, const Bounds& target) const {
    const float pass_headroom = pass.headroom;
    // A headroom limit of 0 means none. With a pass headroom of 4, a limit of 2 gives 2 and a
    // limit of 8 gives 4.
    const float limit = float(background.headroom_limit);
    const ColorConversion convert(alpha, background.space.value_or(pass.color_space), float(background.headroom),
                                  pass.color_space, limit != 0 && limit < pass_headroom ? limit : pass_headroom, flags);
    const auto pts = points();
    const auto cols = colors();
    // Returns before globals is reset, so for an empty mesh the caller's globals keep their former
    // contents.
    if (count == 0 || pts.empty()) return 0;
    globals = {};

    if (type() == Type::triangles || type() == Type::triangle_grid) {
        std::vector<uint32_t> order; // vertex indices in drawing order
        if (type() == Type::triangles) {
            for (uint32_t i = 0; i < 3 * count; ++i) order.push_back(i);
        } else {
            const uint32_t h = height;
            // The rows become one strip, joined by repeating the last index of one row pair and
            // the first of the next; the triangles this adds have no area. A 3 x 3 grid gives 0 3
            // 1 4 2 5, 5 3, 3 6 4 7 5 8. Two extra indices per join keep the count even, so the
            // winding is the same in every row.
            for (uint32_t j = 0; h > 1 && j + 1 < h; ++j) {
                for (uint32_t i = 0; i < width; ++i) {
                    if (j > 0 && i == 0) order.push_back(j * width);
                    order.push_back(j * width + i);
                    order.push_back((j + 1) * width + i);
                }
                if (j + 2 < h) order.push_back((j + 1) * width + width - 1);
            }
        }
        if (order.empty()) return 0;
        const BufferRegion region =
            pass.frame().alloc_buffer_region(uint64_t(order.size()) * Shader::mesh_vertex_size, 8, 0);
        uint8_t* p = region.data();
        if (!p) return 0;
        // Vertices are written out in drawing order with no index buffer, so a shared vertex is
        // stored and converted once per use. One takes 16 bytes, two floats and four halves, which
        // mesh_vertex_size has to match.
        for (uint32_t index : order) {
            const Vec2f position = vec(pts[index]);
            put_float2(p, position);
            const half4 c = convert.convert(cols[index]);
            std::memcpy(p, &c, 8);
            p += 8;
        }
        const uint32_t n = uint32_t(order.size());
        // The last field is the number of triangles for a list but the number of vertices for a
        // strip; the return value counts vertices in both cases.
        buffers.push_back({region.buffer, region.offset, region.size, 0, type() == Type::triangles ? count : n});
        return n;
    }

    const PatchesInfo info = patches_info();
    if (info.count == 0) return 0;
    const BufferRegion region = pass.frame().alloc_buffer_region(info.count * info.size, info.alignment, 0);
    if (!region.data()) return 0;
    // The target is taken back into the mesh's space, so patches can be culled on their raw
    // control points without transforming each one.
    AffineTransform inverse = m;
    if (!inverse.invert()) inverse = m;
    const Rect target_rect =
        target.is_infinite()
            ? Rect::infinite()
            : Rect(float(target.x), float(target.y), float(target.width), float(target.height)) * inverse;
    PatchCollector patches(region.data(), info.size, info.flags, target_rect);
    make_patches(*this, convert, [&](Net& net) { patches.commit(net); });

    const uint32_t n = patches.count;
    // The region was allocated for the uncut mesh, but the entry covers just the n patches that
    // were kept. If all were culled, an entry of size 0 is still added.
    buffers.push_back({region.buffer, region.offset, uint64_t(n) * info.size, 0, n});
    const float F = length(patches.second_difference);
    // The level is chosen from the patches left after culling, so hidden ones do not use up the
    // vertex budget.
    const uint32_t L = mesh_tessellation_level(m.scale(), F, n);
    globals.level = uint16_t(L);
    globals.twice_level = uint16_t(2 * L);
    // The masks split a vertex number into its two grid coordinates: level 4 gives 15, 255 and a
    // step of 1/16. L is at most 7, so the shifts stay far inside 32 bits.
    globals.level_mask = (1u << L) - 1;
    globals.vertex_mask = (1u << (2 * L)) - 1;
    globals.step = 1.0f / float(1u << L);
    return n;
}

namespace {

// A premultiplied float canvas over the context's pixels, rows top first.
class TriangleCanvas {
public:
    TriangleCanvas(size_t w, size_t h, const AffineTransform& to_device) : w_(w), h_(h), m_(to_device), px_(w * h) {}

    void clear(const Color4f& c) { std::fill(px_.begin(), px_.end(), c); }

    // A triangle of mesh-space points with per-corner premultiplied colours.
    void fill(Vec2f a, Vec2f b, Vec2f c, const Color4f& ca, const Color4f& cb, const Color4f& cc) {
        const Vec2f p[3] = {device(a), device(b), device(c)};
        const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        // The area divides the weights below, so a triangle with none, or with one too large to
        // represent, is dropped. The sign is kept: dividing by it makes the weights of inside
        // points positive for either winding.
        if (area == 0 || !std::isfinite(area)) return;
        const float minx = std::min({p[0].x, p[1].x, p[2].x}), maxx = std::max({p[0].x, p[1].x, p[2].x});
        const float miny = std::min({p[0].y, p[1].y, p[2].y}), maxy = std::max({p[0].y, p[1].y, p[2].y});
        // Clamping to the canvas keeps the pixel index in range, and a triangle wholly outside
        // leaves an empty loop.
        const int64_t x0 = std::max<int64_t>(0, int64_t(std::floor(minx))),
                      x1 = std::min<int64_t>(int64_t(w_) - 1, int64_t(std::ceil(maxx)));
        const int64_t y0 = std::max<int64_t>(0, int64_t(std::floor(miny))),
                      y1 = std::min<int64_t>(int64_t(h_) - 1, int64_t(std::ceil(maxy)));
        for (int64_t y = y0; y <= y1; ++y) {
            for (int64_t x = x0; x <= x1; ++x) {
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                // Weights are taken at the pixel's centre. For corners (0,0), (4,0), (0,4) the
                // area is 16 and pixel (0,0) gets 0.75, 0.125 and 0.125. Centres exactly on an
                // edge count as inside, so neighbours leave no gap; the pixel is overwritten, not
                // blended, and the later triangle wins.
                const float w0 = ((p[1].x - cx) * (p[2].y - cy) - (p[2].x - cx) * (p[1].y - cy)) / area;
                const float w1 = ((p[2].x - cx) * (p[0].y - cy) - (p[0].x - cx) * (p[2].y - cy)) / area;
                const float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                // Device y points up; the first stored row is the top one.
                px_[(h_ - 1 - size_t(y)) * w_ + size_t(x)] = ca * w0 + cb * w1 + cc * w2;
            }
        }
    }

    // BGRA bytes, premultiplied, with every colour brought out of the interpolation space.
    template <typename Out>
    std::vector<uint8_t> bytes(Out&& out) const {
        std::vector<uint8_t> b(w_ * h_ * 4);
        for (size_t i = 0; i < px_.size(); ++i) {
            // out returns straight alpha, so byte multiplies by alpha again before rounding. A
            // full channel at alpha 0.5 becomes 0.5 x 255 + 0.5 = 128, and values beyond 0 to 1
            // are clipped.
            const Color4f c = out(px_[i]);
            const float a = std::clamp(c.c[3], 0.0f, 1.0f);
            auto byte = [&](float v) { return uint8_t(std::clamp(v * a, 0.0f, 1.0f) * 255 + 0.5f); };
            b[4 * i] = byte(c.c[2]);
            b[4 * i + 1] = byte(c.c[1]);
            b[4 * i + 2] = byte(c.c[0]);
            b[4 * i + 3] = uint8_t(a * 255 + 0.5f);
        }
        return b;
    }

private:
    Vec2f device(Vec2f p) const {
        return {float(m_.a * p.x + m_.c * p.y + m_.tx), float(m_.b * p.x + m_.d * p.y + m_.ty)};
    }
    size_t w_, h_;
    AffineTransform m_;
    std::vector<Color4f> px_;
};

float bernstein(int i, float t) {
    // The four weights add up to 1; at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    const float s = 1 - t;
    switch (i) {
    case 0: return s * s * s;
    case 1: return 3 * t * s * s;
    case 2: return 3 * t * t * s;
    default: return t * t * t;
    }
}

// The mesh's patches cut into triangles fine enough at the scale (device pixels per unit)
// that the pieces stay within about a pixel of the surface: their points in the mesh's
// space and their colours premultiplied in the interpolation space, to triangle(a, b, c,
// colour of a, of b, of c).
template <typename Triangle>
void patch_triangles(const MeshGradient& mesh, const MeshGradient::ColorConversion& convert, float scale,
                     Triangle&& triangle) {
    const MeshGradient::PatchesInfo info = mesh.patches_info();
    make_patches(mesh, convert, [&](Net& net) {
        if (info.flags & MeshGradient::PatchesInfo::derived_interior) coons_interior(net.P);
        const bool smooth = info.flags & MeshGradient::PatchesInfo::color_patch;
        // The colours stay in Bezier form here, as shade evaluates them with the same weights as
        // the points; the coefficient flag concerns the packed buffers alone.
        if (smooth) coons_interior(net.C);
        // Fine enough that the pieces stay within about a pixel of the surface.
        float F = 0, minx = INFINITY, maxx = -INFINITY, miny = INFINITY, maxy = -INFINITY;
        for (int k : {0, 3}) {
            for (int q = 0; q < 2; ++q) {
                F = std::max(F, length(net.P[k][q] - net.P[k][q + 1] * 2 + net.P[k][q + 2]));
                F = std::max(F, length(net.P[q][k] - net.P[q + 1][k] * 2 + net.P[q + 2][k]));
            }
        }
        for (auto& row : net.P)
            for (const Vec2f& p : row) {
                minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
                miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
            }
        const float area = (maxx - minx) * (maxy - miny) * scale * scale;
        // The last term keeps pieces near 8 pixels across even on a flat patch, so that its
        // colours are followed too. At scale 2, F = 50 gives 20 and a box of 100 x 100 units gives
        // 200 / 8 = 25, which rounds up to n = 32.
        const float wanted = std::max({std::sqrt(4 * scale * F), 1.0f, std::sqrt(std::max(area, 0.0f)) / 8});
        // Patches too large or not finite to measure take the finest grid rather than an
        // undefined conversion of their size.
        const int n = wanted < 128 ? 1 << int(std::ceil(std::log2(wanted))) : 128;
        auto point = [&](float u, float v) {
            Vec2f p;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) p = p + net.P[i][j] * (bernstein(i, u) * bernstein(j, v));
            return p;
        };
        auto shade = [&](float u, float v) {
            if (!smooth) {
                // Bilinear mix of the corners: v goes from [0][0] to [0][3] and u from [0][0] to
                // [3][0], the same directions as in point.
                const Color4f top = net.C[0][0] + (net.C[0][3] - net.C[0][0]) * v;
                const Color4f bottom = net.C[3][0] + (net.C[3][3] - net.C[3][0]) * v;
                return top + (bottom - top) * u;
            }
            Color4f c;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) c = c + net.C[i][j] * (bernstein(i, u) * bernstein(j, v));
            return c;
        };
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                // The end of one piece and the start of the next come from the same expression, so
                // shared corners are equal to the bit and no seam opens inside a patch.
                const float u0 = float(a) / float(n), u1 = float(a + 1) / float(n);
                const float v0 = float(b) / float(n), v1 = float(b + 1) / float(n);
                const Vec2f p00 = point(u0, v0), p01 = point(u0, v1), p10 = point(u1, v0), p11 = point(u1, v1);
                const Color4f c00 = shade(u0, v0), c01 = shade(u0, v1), c10 = shade(u1, v0), c11 = shade(u1, v1);
                triangle(p00, p01, p10, c00, c01, c10);
                triangle(p01, p11, p10, c01, c11, c10);
            }
        }
    });
}

} // namespace

void mesh_patch_triangles(const MeshGradient& mesh, const MeshGradient::ColorConversion& convert, float scale,
                          const std::function<void(const std::array<float2, 3>&, const std::array<half4, 3>&)>& visit) {
    patch_triangles(
        mesh, convert, scale, [&](Vec2f a, Vec2f b, Vec2f c, const Color4f& ca, const Color4f& cb, const Color4f& cc) {
            // The colours passed on are still premultiplied and in the conversion's interpolation
            // space, so bringing them back to a target space is left to visit.
            visit({float2{a.x, a.y}, float2{b.x, b.y}, float2{c.x, c.y}}, {ca.to_half(), cb.to_half(), cc.to_half()});
        });
}

void MeshGradient::fill(GXContext& context) const {
    ::GXContext& gx = context.platform();
    const size_t w = gx.width(), h = gx.height();
    const ColorSpace Q = context.color_space();
    const GXColorSpace* space = gx_color_space(Q, true);
    if (w == 0 || h == 0 || !space) return;
    const GXAffineTransform c = gx.ctm();
    AffineTransform to_device{c.a, c.b, c.c, c.d, c.tx, c.ty};
    // The mesh's own transform applies first and the context's second.
    if (transform) to_device = *transform * to_device;
    const ColorConversion convert(1, background.space.value_or(Q), float(background.headroom), Q, 0, flags);
    const ColorSpace I = convert.space;
    // Back from the interpolation space to the context's: straight alpha, out of OKLab.
    auto out = [&](const Color4f& premultiplied) {
        Color4f v = premultiplied;
        const float a = v.c[3];
        if (a != 0 && a != 1)
            for (int k = 0; k < 3; ++k) v.c[k] /= a;
        if (convert.oklab) {
            const float3v rgb = oklab_to_linear_srgb(float3v{v.c[0], v.c[1], v.c[2]});
            v.c[0] = rgb.r;
            v.c[1] = rgb.g;
            v.c[2] = rgb.b;
        }
        Color color{half(v.c[0]), half(v.c[1]), half(v.c[2]), half(a), half(0.0f), half(0.0f), I};
        color.convert(Q, 0);
        return Color4f{{float(color.r), float(color.g), float(color.b), float(color.a)}};
    };
    // Colours interpolated in the context's own space go straight to the rasteriser, over
    // a bitmap of the target's size; others are interpolated in their own space on a float
    // canvas and brought back per pixel.
    const bool direct = I == Q && !convert.oklab;
    // target is built on offscreen and raster on target. Declared in this order, they are
    // destroyed in reverse, each before the one it was built on.
    std::unique_ptr<::GXContext> offscreen;
    std::unique_ptr<GXContext> target;
    std::optional<GXContext::Raster> raster;
    std::optional<TriangleCanvas> canvas;
    const Color4f back = Color4f::of(convert.convert(background.rgba()));
    if (direct) {
        offscreen = GXContext::create_bitmap(w, h, GXContext::BitmapFormat::rgba8, Q);
        if (!offscreen) return;
        // The bitmap's matrix includes the mesh transform, so both branches can be handed points
        // in the mesh's space.
        offscreen->setCTM(
            GXAffineTransform{to_device.a, to_device.b, to_device.c, to_device.d, to_device.tx, to_device.ty});
        target = std::make_unique<GXContext>(*offscreen, Q, context.scale());
        raster.emplace(*target);
        // The background under every triangle, as the rasteriser writes pixels.
        const auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
        // Blue is in the low byte, then green, red and alpha, so opaque red packs to 0xFFFF0000.
        // The colour is already premultiplied by convert.
        const uint32_t packed = byte(back.c[2]) | byte(back.c[1]) << 8 | byte(back.c[0]) << 16 | byte(back.c[3]) << 24;
        const Typed_pixelvecBuffer<uint32_t> pixels{pixelvecBuffer(*offscreen)};
        pixels.apply_pixel_values([&](uint32_t) { return packed; });
    } else {
        canvas.emplace(w, h, to_device);
        canvas->clear(back);
    }
    const auto straight = [&](const Color4f& premultiplied) {
        const float a = premultiplied.c[3];
        // At alpha 0 the factor is 0, giving transparent black instead of a division by zero.
        // Labelling the result Q is right only on the direct path, where the colours were mixed in
        // Q.
        const float k = a != 0 ? 1 / a : 0;
        return Color{half(premultiplied.c[0] * k),
                     half(premultiplied.c[1] * k),
                     half(premultiplied.c[2] * k),
                     half(a),
                     half(0.0f),
                     half(0.0f),
                     Q};
    };
    const auto triangle = [&](Vec2f a, Vec2f b, Vec2f c, const Color4f& ca, const Color4f& cb, const Color4f& cc) {
        if (direct) {
            raster->fill_triangle({a.x, a.y}, {b.x, b.y}, {c.x, c.y}, straight(ca), straight(cb), straight(cc));
        } else {
            canvas->fill(a, b, c, ca, cb, cc);
        }
    };
    const auto pts = points();
    const auto cols = colors();
    auto colour = [&](uint32_t i) { return Color4f::of(convert.convert(cols[i])); };
    if (type() == Type::triangles) {
        for (uint32_t k = 0; k < count; ++k)
            triangle(vec(pts[3 * k]), vec(pts[3 * k + 1]), vec(pts[3 * k + 2]), colour(3 * k), colour(3 * k + 1),
                     colour(3 * k + 2));
    } else if (type() == Type::triangle_grid) {
        for (uint32_t j = 0; height > 1 && j + 1 < height; ++j) {
            for (uint32_t i = 0; i + 1 < width; ++i) {
                // The cell is split along the diagonal from a + 1 to a + width, the same one the
                // GPU strip produces. With width 3, cell 0 gives the triangles 0 1 3 and 1 4 3.
                const uint32_t a = j * width + i;
                triangle(vec(pts[a]), vec(pts[a + 1]), vec(pts[a + width]), colour(a), colour(a + 1),
                         colour(a + width));
                triangle(vec(pts[a + 1]), vec(pts[a + width + 1]), vec(pts[a + width]), colour(a + 1),
                         colour(a + width + 1), colour(a + width));
            }
        }
    } else {
        // The scale includes the mesh transform, so the subdivision follows the size on screen. A
        // mesh with no type adds no triangles here and leaves the background alone.
        patch_triangles(*this, convert, to_device.scale(), triangle);
    }
    const GXImage image = direct ? offscreen->makeImage()
                                 : GXImage::makeWithBitmap(w, h, 8, w * 4, *space, GXBitmapInfo{}, canvas->bytes(out));
    gx.saveGState();
    // The image is already in device pixels, so the matrix is set to identity to avoid applying it
    // twice; the saved state brings the caller's matrix back.
    gx.setCTM(GXAffineTransform{1, 0, 0, 1, 0, 0});
    gx.drawImage(GXRect(0, 0, double(w), double(h)), image);
    gx.restoreGState();
}

} // namespace Fill
} // namespace QX
