// Distance fields and direction gradients computed on the processor, in place on the
// bitmap behind a context: a signed distance from the coverage's edge, mapped into a
// range; optionally the field's direction, smoothed, encoded into green and blue; and the
// warp of such a stored direction towards a centre. Bitmaps are premultiplied B, G, R, A
// bytes or one alpha byte; grey bitmaps are left alone.

#include "cpu/Context.h"
#include "cpu/PixelBuffer.h"
#include "cpu/PlaneBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace QX {

namespace {

// Out-of-range values are held at 0 or 255, and the rest round to the nearest level: 0.5 becomes
// 127.5 + 0.5 = 128.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); }

// Pixels of a bitmap context, rows top first.
struct Pixels {
    // Borrowed from the context, so a Pixels must not outlive its bitmap. stride is in bytes and
    // may exceed the width's worth of them.
    uint8_t* data;
    size_t width, height, stride;
    bool alpha_only;
    uint8_t* row(size_t y) const { return data + y * stride; }
    size_t bytes_per_pixel() const { return alpha_only ? 1 : 4; }
    uint8_t& alpha(size_t x, size_t y) const { return row(y)[x * bytes_per_pixel() + (alpha_only ? 0 : 3)]; }
};

// Gives nothing for a grey, empty or unbacked bitmap. The loops further down rely on this: they
// take at least one pixel each way for granted.
std::optional<Pixels> pixels_of(::GXContext& context) {
    if (context.isGray() || context.width() == 0 || context.height() == 0) return std::nullopt;
    uint8_t* data = context.data();
    if (!data) return std::nullopt;
    return Pixels{data, context.width(), context.height(), context.bytesPerRow(), context.isAlphaOnly()};
}

// The edge distance of a pixel crossed by a straight edge: for a gradient direction whose
// smaller component over the larger is ratio and a coverage c, the signed distance from
// the pixel's centre to the edge along the gradient (positive when the centre lies
// outside). Rows by ratio, columns by coverage, sampled at cell centres.
using EdgeTable = std::array<std::array<float, 16>, 16>;

float covered_area(float nx, float ny, float d) {
    // Area of the unit pixel where p . n >= d, n = (nx, ny) normalised with nx >= ny >= 0.
    if (ny < 1e-6f) return std::clamp(0.5f - d / nx, 0.0f, 1.0f);
    // Midpoint sum over thin columns of the pixel: in each, the covered height is 0.5 less the
    // height at which the edge crosses, held to 0 ... 1. Near-vertical edges return earlier
    // because this divides by ny.
    constexpr int steps = 512;
    float area = 0;
    for (int i = 0; i < steps; ++i) {
        const float x = -0.5f + (i + 0.5f) / steps;
        area += std::clamp(0.5f - (d - nx * x) / ny, 0.0f, 1.0f);
    }
    return area / steps;
}

const EdgeTable& edge_table() {
    // Built once, on first use. A function's static is initialised under a lock, so the parallel
    // callers can all ask for it.
    static const EdgeTable table = [] {
        EdgeTable t{};
        for (int row = 0; row < 16; ++row) {
            const float ratio = (row + 0.5f) / 16;
            const float norm = std::sqrt(1 + ratio * ratio);
            const float nx = 1 / norm, ny = ratio / norm;
            for (int col = 0; col < 16; ++col) {
                const float c = (col + 0.5f) / 16;
                // No point of the unit pixel is further than about 0.71 from its centre, so the
                // area is 1 at -1 and 0 at 1, and the answer is always bracketed.
                float lo = -1, hi = 1; // area falls as d grows
                for (int k = 0; k < 40; ++k) {
                    const float mid = (lo + hi) / 2;
                    (covered_area(nx, ny, mid) > c ? lo : hi) = mid;
                }
                t[row][col] = (lo + hi) / 2;
            }
        }
        return t;
    }();
    return table;
}

float edge_distance(float coverage, float gx, float gy) {
    const EdgeTable& table = edge_table();
    const float ax = std::fabs(gx), ay = std::fabs(gy);
    const float big = std::max(ax, ay);
    // Less a half because the cells are sampled at their centres. Coverage 0.5 gives u = 7.5,
    // halfway between columns 7 and 8 (coverages 15/32 and 17/32), whose distances are opposite,
    // so the result is about 0.
    const float u = 16 * coverage - 0.5f;
    const float v = 16 * (big > 0 ? std::min(ax, ay) / big : 0) - 0.5f;
    const auto index = [](float f) { return std::clamp(static_cast<int>(std::trunc(f)), 0, 15); };
    // Both neighbours are held within the table, so past the outermost centres the end cell's
    // value is used as it is: coverage 1 gives u = 15.5 and reads column 15 twice.
    const int c0 = index(u), c1 = index(std::trunc(u) + 1), r0 = index(v), r1 = index(std::trunc(v) + 1);
    const float fu = std::min(u - std::trunc(u), 0.99999994f), fv = std::min(v - std::trunc(v), 0.99999994f);
    const float top = table[r0][c0] + (table[r0][c1] - table[r0][c0]) * std::max(fu, 0.0f);
    const float bottom = table[r1][c0] + (table[r1][c1] - table[r1][c0]) * std::max(fu, 0.0f);
    return top + (bottom - top) * std::max(fv, 0.0f);
}

// (vx, vy) leads from the pixel's centre to the nearest edge point found so far, in pixels; (tx,
// ty) is the unit direction along that edge.
struct Cell {
    float vx, vy, tx, ty;
};

// Makes every edge of the plane a one-pixel ramp, in 2 x 2 blocks.
void normalise_edges(std::vector<uint8_t>& plane, size_t width, size_t height) {
    Typed_pixelvecBuffer<uint8_t> view;
    view.data = plane.data();
    view.width = width;
    view.height = height;
    view.row_bytes = width;
    view.apply_quad_values([](std::array<uint8_t, 4> p) {
        // Blocks that are already hard must be skipped: the formula below would turn a 0 with two
        // 255 neighbours into 0.5 - 0.5 / 2 = 0.25, or 64.
        if (std::all_of(p.begin(), p.end(), [](uint8_t q) { return q == 0 || q == 255; })) return p;
        // A copy of the block's levels about the half, so that values already written to p don't
        // alter the differences of those still to come.
        float s[4];
        for (int i = 0; i < 4; ++i) s[i] = p[i] / 255.0f - 0.5f;
        for (int i = 0; i < 4; ++i) {
            const float horizontal = s[i ^ 1], vertical = s[i ^ 2];
            // Dividing by the local slope makes the level cross the half over one pixel: a row of
            // 64, 192 over the same again has w of about 0.502 and becomes 1, 255. The floor
            // avoids dividing by zero in an even block, which goes to 0 or 255 by its side of the
            // half.
            const float w = std::max(std::fabs(s[i] - horizontal) + std::fabs(s[i] - vertical), 0.0001f);
            p[i] = static_cast<uint8_t>(std::trunc(std::clamp(0.5f + s[i] / w, 0.0f, 1.0f) * 255 + 0.5f));
        }
        return p;
    });
}

// The signed distance of every pixel from the coverage's edge (positive inside).
std::optional<std::vector<float>> signed_distances(const std::vector<uint8_t>& plane, size_t width, size_t height) {
    // One more cell on each side. Shapes that touch the bitmap's border get their edge there,
    // coverage outside being 0, and the sweeps can read all neighbours of a pixel without bounds
    // checks.
    const size_t cw = width + 2, ch = height + 2;
    std::vector<Cell> cells;
    try {
        cells.resize(cw * ch);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const auto coverage = [&](long x, long y) {
        if (x < 0 || y < 0 || x >= long(width) || y >= long(height)) return 0.0f;
        return plane[size_t(y) * width + size_t(x)] / 255.0f;
    };
    constexpr float far = std::numeric_limits<float>::infinity();
    dispatch_apply_pixels(cw, ch, [&](uint64_t cx, uint64_t cy) {
        const long x = long(cx) - 1, y = long(cy) - 1;
        const float gx = (coverage(x + 1, y - 1) + 2 * coverage(x + 1, y) + coverage(x + 1, y + 1)) -
                         (coverage(x - 1, y - 1) + 2 * coverage(x - 1, y) + coverage(x - 1, y + 1));
        const float gy = (coverage(x - 1, y + 1) + 2 * coverage(x, y + 1) + coverage(x + 1, y + 1)) -
                         (coverage(x - 1, y - 1) + 2 * coverage(x, y - 1) + coverage(x + 1, y - 1));
        const float c = coverage(x, y);
        const float g2 = gx * gx + gy * gy;
        // A full step along an axis gives a gradient of 4, so g2 is 16: that is a hard edge, taken
        // even where the pixel is wholly covered or clear. Weaker gradients count only in partly
        // covered pixels, levels 1 to 254.
        const bool edge = g2 > 15 || (g2 > 0.5f && c > 1.0f / 384 && c < 383.0f / 384);
        Cell& cell = cells[cy * cw + cx];
        if (!edge) {
            // Infinity plus an offset stays infinite and is not less than infinity, so a cell
            // takes nothing from a neighbour that has no edge yet.
            cell = {far, far, 0, 0};
            return;
        }
        const float len = std::sqrt(g2);
        const float nx = gx / len, ny = gy / len;
        const float d = edge_distance(c, nx, ny);
        // The gradient points into the shape and d is positive outside, so d times it leads to the
        // edge from either side.
        cell = {d * nx, d * ny, -ny, nx};
    });
    // Offers a cell its neighbour's edge point: the step to the neighbour plus the neighbour's own
    // vector. Cells are updated in place and later ones build on them, so the sweeps must run in
    // order and not in parallel.
    const auto relax = [&](size_t cx, size_t cy, int dx, int dy) {
        const Cell& n = cells[(cy + dy) * cw + (cx + dx)];
        const float vx = n.vx + float(dx), vy = n.vy + float(dy);
        Cell& cell = cells[cy * cw + cx];
        if (vx * vx + vy * vy < cell.vx * cell.vx + cell.vy * cell.vy) cell = {vx, vy, n.tx, n.ty};
    };
    // Downwards: each row takes from its left and from the row above, then is run back from the
    // right. The upward sweep mirrors this, so that edges in every direction reach a pixel.
    for (size_t cy = 1; cy + 1 < ch; ++cy) {
        for (size_t cx = 1; cx + 1 < cw; ++cx) {
            relax(cx, cy, -1, 0);
            relax(cx, cy, -1, -1);
            relax(cx, cy, 0, -1);
            relax(cx, cy, 1, -1);
        }
        // The index is unsigned: the loop ends on reaching 0, the border cell, before it could
        // wrap.
        for (size_t cx = cw - 2; cx >= 1; --cx) relax(cx, cy, 1, 0);
    }
    for (size_t cy = ch - 2; cy >= 1; --cy) {
        for (size_t cx = cw - 2; cx >= 1; --cx) {
            relax(cx, cy, 1, 0);
            relax(cx, cy, -1, 1);
            relax(cx, cy, 0, 1);
            relax(cx, cy, 1, 1);
        }
        for (size_t cx = 1; cx + 1 < cw; ++cx) relax(cx, cy, -1, 0);
    }
    std::vector<float> distances(width * height);
    dispatch_apply_pixels(width, height, [&](uint64_t x, uint64_t y) {
        Cell cell = cells[(y + 1) * cw + (x + 1)];
        // With no edge anywhere the vector is infinite and this is 0 times infinity, not a number.
        // The test below then fails and the distance stays infinite, which the caller clamps.
        const float along = cell.tx * cell.vx + cell.ty * cell.vy;
        // Near the edge the part along it is noise of the sweep: keep the part across.
        if (std::fabs(along) < 0.8f) {
            // For example, a vector (3, 0.5) to an edge running along y gives 3 and not 3.04. A
            // longer part along the edge, as past a corner, is kept.
            cell.vx -= cell.tx * along;
            cell.vy -= cell.ty * along;
        }
        const float dist = std::sqrt(cell.vx * cell.vx + cell.vy * cell.vy);
        // The vector's length has no sign, so the side comes from the coverage: half or more
        // counts as inside.
        distances[y * width + x] = plane[y * width + x] >= 128 ? dist : -dist;
    });
    return distances;
}

int blur_passes(uint32_t flags) {
    switch (GXContext::distance_flag_field(flags, GXContext::distance_smoothing_shift)) {
    case GXContext::distance_smoothing_none: return 0;
    case GXContext::distance_smoothing_twice: return 2;
    case GXContext::distance_smoothing_three_times: return 3;
    default: return 1;
    }
}

// Writes the plane's direction into green and blue of every pixel that shows.
void encode_directions(const Pixels& px, std::vector<float>& plane, Point2f encoding, uint32_t flags) {
    // Blurs the caller's plane in place, so its values are no longer the field afterwards.
    for (int i = blur_passes(flags); i > 0; --i) blur_plane(plane, px.width, px.height);
    const auto at = [&](long x, long y) {
        if (x < 0 || y < 0 || x >= long(px.width) || y >= long(px.height)) return 0.0f;
        return plane[size_t(y) * px.width + size_t(x)];
    };
    dispatch_apply_pixels(px.width, px.height, [&](uint64_t x, uint64_t y) {
        uint8_t* p = px.row(y) + x * 4;
        // Clear pixels keep their bytes, as colour under zero alpha would break premultiplication.
        // Needs four-byte pixels, which both callers ensure.
        if (p[3] == 0) return;
        // Central differences; halving them is needless since only the direction is kept. Reads
        // beyond the bitmap give 0, so at its border the direction leans inwards.
        float nx = at(long(x) + 1, long(y)) - at(long(x) - 1, long(y));
        float ny = at(long(x), long(y) + 1) - at(long(x), long(y) - 1);
        // Where the field is flat the direction stays zero and both channels get encoding.y.
        if (const float len = std::sqrt(nx * nx + ny * ny); len > 0) {
            nx /= len;
            ny /= len;
        }
        p[1] = to_byte(encoding.y + encoding.x * nx);
        // Rows run downwards, so the sign is turned to store y as pointing up. With an encoding of
        // {0.5, 0.5}, a field rising to the right gives green 255 and blue 128.
        p[0] = to_byte(encoding.y - encoding.x * ny);
    });
}

} // namespace

void GXContext::apply_distance_filter(Point2f range, Point2f encoding, uint32_t flags) {
    const std::optional<Pixels> found = pixels_of(*context_);
    if (!found) return;
    const Pixels px = *found;
    const uint32_t edges = distance_flag_field(flags, distance_edges_shift);
    const bool coloured = !px.alpha_only && distance_flag_field(flags, distance_format_shift) != distance_grey;
    // The alpha already holds the field: it moves to red, the pixel becomes opaque wherever it was
    // not 0, and range is not used.
    if (edges == distance_edges_alpha_is_distance) {
        if (px.alpha_only) return;
        std::vector<float> plane(px.width * px.height);
        dispatch_apply_pixels(px.width, px.height, [&](uint64_t x, uint64_t y) {
            uint8_t* p = px.row(y) + x * 4;
            plane[y * px.width + x] = p[3] / 255.0f;
            const uint8_t a = p[3];
            p[0] = p[1] = 0;
            p[2] = a;
            p[3] = a ? 255 : 0;
        });
        encode_directions(px, plane, encoding, flags);
        return;
    }
    std::vector<uint8_t> plane(px.width * px.height);
    dispatch_apply_pixels(px.width, px.height,
                          [&](uint64_t x, uint64_t y) { plane[y * px.width + x] = px.alpha(x, y); });
    if (edges != distance_edges_as_they_are) normalise_edges(plane, px.width, px.height);
    const std::optional<std::vector<float>> distances = signed_distances(plane, px.width, px.height);
    // Nothing has been written yet, so the bitmap is left as it was.
    if (!distances) return;
    // Equal ends would divide by zero; they give a ramp one pixel wide, centred on the edge.
    float k = 1, m = 0.5f;
    if (range.x != range.y) {
        // The range counts distance outwards: range.x outside the edge maps to 0 and range.y to 1.
        // For {4, -4}, k is 1/8 and m 0.5, so a pixel 2 inside gets 0.75, or 191.
        k = 1 / (range.x - range.y);
        m = range.x * k;
    }
    std::vector<float> values(px.width * px.height);
    dispatch_apply_pixels(px.width, px.height, [&](uint64_t x, uint64_t y) {
        const size_t i = y * px.width + x;
        // Kept unrounded, so that the directions are not taken from steps of whole levels.
        const float v = values[i] = std::clamp((*distances)[i] * k + m, 0.0f, 1.0f);
        const uint8_t byte = to_byte(v);
        if (px.alpha_only) {
            px.row(y)[x] = byte;
            return;
        }
        uint8_t* p = px.row(y) + x * 4;
        if (!coloured) {
            p[0] = p[1] = p[2] = p[3] = byte;
        } else {
            p[0] = p[1] = 0;
            p[2] = byte;
            p[3] = byte ? 255 : 0;
        }
    });
    if (coloured) encode_directions(px, values, encoding, flags);
}

// Picks the scale and offset for the stored direction. The half formats fit -1 ... 1 into 0 ... 1;
// the unit ones keep a single sign, as the other clamps to 0. An unknown format leaves the bitmap
// alone.
void GXContext::apply_distance_filter(Point2f range, uint32_t flags) {
    switch (distance_flag_field(flags, distance_format_shift)) {
    case distance_grey: apply_distance_filter(range, {0, 0}, flags); break;
    case distance_half: apply_distance_filter(range, {0.5f, 0.5f}, flags); break;
    case distance_half_inverted: apply_distance_filter(range, {-0.5f, 0.5f}, flags); break;
    case distance_unit: apply_distance_filter(range, {1, 0}, flags); break;
    case distance_unit_inverted: apply_distance_filter(range, {-1, 0}, flags); break;
    default: break;
    }
}

void GXContext::apply_ovalize_gradient(Point2f centre, float aspect, float amount, Point2f encoding,
                                       const AffineTransform& transform) {
    // A zero scale would divide by zero when the stored direction is decoded.
    if (amount == 0 || encoding.x == 0) return;
    const std::optional<Pixels> found = pixels_of(*context_);
    if (!found || found->alpha_only) return;
    const Pixels px = *found;
    AffineTransform to_user = transform * context_transform();
    // invert works in place, so a copy is kept: a transform without an inverse is used as it
    // stands.
    const AffineTransform concatenated = to_user;
    if (!to_user.invert()) to_user = concatenated;
    const float A = encoding.x, B = encoding.y;
    dispatch_apply_pixels(px.width, px.height, [&](uint64_t x, uint64_t row) {
        uint8_t* p = px.row(row) + x * 4;
        if (p[3] == 0) return;
        // The pixel's centre with y pointing up, as the stored direction has it: in a bitmap 10
        // high, row 0 lies at 9.5.
        const double dx = double(x) + 0.5, dy = double(px.height) - (double(row) + 0.5);
        const float ux = float(to_user.a * dx + to_user.c * dy + to_user.tx);
        const float uy = float(to_user.b * dx + to_user.d * dy + to_user.ty);
        // Undoes the encoding, so it must be given the same scale and offset the directions were
        // written with.
        const float nx = (p[1] / 255.0f - B) / A, ny = (p[0] / 255.0f - B) / A;
        float ex = centre.x - ux, ey = (centre.y - uy) * aspect;
        if (const float len = std::sqrt(ex * ex + ey * ey); len > 0) {
            ex /= len;
            ey /= len;
        }
        // An amount of 1 replaces the direction by the one towards the centre. A mix is shorter
        // than a unit vector and is scaled back, unless opposite directions cancel to zero.
        float mx = nx + (ex - nx) * amount, my = ny + (ey - ny) * amount;
        if (const float len = std::sqrt(mx * mx + my * my); len > 0) {
            mx /= len;
            my /= len;
        }
        p[1] = to_byte(B + A * mx);
        p[0] = to_byte(B + A * my);
        p[3] = 255;
    });
}

// Applies the filters' own test for a usable bitmap. Alpha-only bitmaps pass, although
// apply_ovalize_gradient leaves them unchanged.
bool GXContext::has_pixels_to_filter() const { return !clip_device_.is_empty() && pixels_of(*context_); }

} // namespace QX
