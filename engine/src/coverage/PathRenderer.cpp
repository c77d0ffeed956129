/*
 * Draws filled paths on the GPU in two stages: instanced draws over the segments add up coverage,
 * then one quad paints the area with a color or an alpha. Accumulator packs the flattened path
 * into frame regions, as line vertices or curve records, and opens another region when one is
 * full. Renderer takes entries that point at committed buffers, plans bounds and method, queues
 * the coverage draws and lets a Paint fill the result. ImmediateRenderer joins the two for one
 * path and commits the last buffer before it fills in its entry.
 */
#include "coverage/PathRenderer.h"

#include "base/Switches.h"
#include "coverage/PathCoverage.h"
#include "gpu/DrawFormats.h"
#include "path/Callbacks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace QX::Path {

namespace {

constexpr uint64_t least_region = 512;
// Thirteen floats of four bytes, the record place_entries copies; the two must change together.
constexpr uint64_t parameter_record_bytes = 52;
// Segments per instance of the three fixed index regions.
constexpr uint32_t line_segments_per_instance = 32;
// Tied to the index count of the matching Draw: 63 indices make 21 triangles, as 64 make 32 lines.
constexpr uint32_t triangles_per_instance = 21;
constexpr uint32_t quads_per_instance = 13;
// The stencil method pays off from this many pixels.
constexpr int64_t stencil_area = 16384;
constexpr uint8_t blend_additive = 11, blend_maximum = 15;
// Added per buffer rather than per path, since one path can have both line and curve buffers.
constexpr RenderState line_buffer_bit = RenderState(PathVariant::line_buffer) << coverage_state_shift;

// Rounds up so that a partly filled last instance is still drawn: 33 lines at 32 per instance give
// 2.
uint32_t instances(uint32_t count, uint32_t per_instance) { return (count + per_instance - 1) / per_instance; }

// One kind of instanced coverage draw. region indexes the array built in queue_coverage_draws,
// whose order must match.
struct Draw {
    uint8_t program;
    uint8_t blend; // 0: none
    PrimitiveType primitive;
    int region; // 0 line, 1 triangle, 2 quad
    uint32_t indices;
    uint32_t per_instance;
};

constexpr Draw distance_pass = {Program::path_distance, blend_maximum, PrimitiveType::triangle_strip, 2, 64,
                                quads_per_instance};
constexpr Draw interior_pass = {Program::path_interior, blend_additive, PrimitiveType::triangles, 1, 63,
                                triangles_per_instance};
constexpr Draw exterior_pass = {Program::path_exterior, blend_additive, PrimitiveType::triangle_strip, 2, 64,
                                quads_per_instance};
constexpr Draw edges_pass = {Program::path_edges, 0, PrimitiveType::lines, 0, 64, line_segments_per_instance};

} // namespace

// ---- accumulator ----

Accumulator::Accumulator(RenderFrame& frame, float tolerance, const Rect& clip, const Coverage::Path& coverage,
                         bool lines_only)
    : frame_(frame), flattener_(*this, tolerance, clip),
      kind_(lines_only || call_bezier_order(coverage.path()) == 1 ? Buffer::lines : Buffer::curves),
      lines_only_(lines_only) {}

// A region still open gets its header and final size here.
Accumulator::~Accumulator() {
    if (open_) commit_buffer();
}

// Notes where the subpath begins, so that cull_subpath can drop it whole and push_back can tell
// when a separator is due.
void Accumulator::begin_subpath() {
    subpath_start_ = static_cast<int64_t>(used_);
    piece_total_at_subpath_start_ = piece_total_;
}

// Starts a region and its counts afresh. A subpath that has stored nothing yet moves its start to
// 0 in the new region; one under way gets -1, since its first part lies in a buffer already
// committed. On failure open_ stays false and the callers drop their segment.
void Accumulator::new_buffer() {
    BufferRegion region = frame_.alloc_buffer_region(least_region, 8, RenderFrame::open_ended);
    if (!region.buffer) return; // the frame is out of memory: nothing more is stored
    buffers_.push_back({region, 0, kind_});
    subpath_start_ = subpath_start_ == static_cast<int64_t>(used_) ? 0 : -1;
    used_ = 0;
    piece_total_ = piece_total_at_subpath_start_ = 0;
    most_pieces_ = 0;
    open_ = true;
}

// A line buffer is a row of 8-byte slots: slot 0 is kept for the header, vertices start at slot 1
// and used_ counts them. A segment that continues the last one adds only its end. Once kind_ is
// curves, lines go through the base class instead.
void Accumulator::push_back(Point2f a, Point2f b) {
    if (kind_ != Buffer::lines) {
        FlattenedConsumer::push_back(a, b);
        return;
    }
    // Leaves room for the header slot and up to three new vertices, (used_ + 4) * 8 bytes in all.
    // A region of 512 bytes is full once used_ passes 60.
    if (!open_ || used_ * 8 + 32 > buffers_.back().region.size) {
        if (open_) commit_buffer();
        new_buffer();
        if (!open_) return;
    }
    Point2f* v = vertices();
    if (used_ == 0) {
        // Both ends are written, also when a subpath runs on from a full region, so no edge is
        // lost at the break.
        v[1] = a;
        v[2] = b;
        used_ = 2;
    } else if (static_cast<int64_t>(used_) == subpath_start_) {
        // A new subpath in the same buffer: the separator vertex, then both ends.
        v[used_ + 1] = {INFINITY, INFINITY};
        v[used_ + 2] = a;
        v[used_ + 3] = b;
        used_ += 3;
    } else {
        v[used_ + 1] = b;
        used_ += 1;
    }
}

namespace {

// A curve segment, or the start of a chain when step is 0. A segment begins at the end of the
// record before it and has 1 / step pieces, numbered from first_piece. Record 0 is a start, and
// its first 8 bytes give way to the header on commit.
struct Record {
    uint32_t first_piece;
    float step;
    Point2f control1, control2, end;
};
static_assert(sizeof(Record) == 32);

} // namespace

void Accumulator::push_back(Point2f a, Point2f c1, Point2f c2, Point2f b, uint32_t n) {
    if (lines_only_) {
        // Chords of the curve cut across its inside; with four times the pieces the curve
        // programs evaluate, the area they lose along an edge stays below a level of 8-bit
        // coverage.
        constexpr uint32_t refinement = 4, most_steps = 4096;
        // n = 3 gives 12 chords; n = 1024 already reaches the cap of 4096.
        const uint32_t steps = std::min(n * refinement, most_steps);
        Point2f previous = a;
        for (uint32_t i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps), u = 1 - t;
            // The last step takes b itself, so rounding can't leave a gap before the next segment.
            const Point2f p =
                i == steps ? b : a * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + b * (t * t * t);
            push_back(previous, p);
            previous = p;
        }
        return;
    }
    // Needs 64 spare bytes, for a start record and a segment. A line buffer can't take curve
    // records, so it is committed first.
    if (!open_ || kind_ == Buffer::lines || used_ * 32 + 64 > buffers_.back().region.size) {
        if (open_) commit_buffer();
        kind_ = Buffer::curves;
        new_buffer();
        if (!open_) return;
    }
    auto* records = reinterpret_cast<Record*>(bytes());
    // A start is stored in a fresh region or when the segment doesn't begin where the last one
    // ended. It adds no pieces, so it has the same first_piece as the segment after it, which
    // pop_back relies on.
    if (used_ == 0 || !(records[used_ - 1].end == a)) {
        records[used_] = {piece_total_, 0, {INFINITY, INFINITY}, {INFINITY, INFINITY}, a};
        ++used_;
    }
    // Segments of 3 and 2 pieces get first_piece 0 and 3 and leave piece_total_ at 5.
    records[used_] = {piece_total_, 1.0f / static_cast<float>(n), c1, c2, b};
    ++used_;
    piece_total_ += n;
    most_pieces_ = std::max(most_pieces_, n);
}

// Takes back the last segment of the open region; false when there is none, as committed regions
// can't be undone.
bool Accumulator::pop_back() {
    if (!open_ || used_ == 0) return false;
    --used_;
    if (buffers_.back().kind == Buffer::curves) {
        auto* records = reinterpret_cast<Record*>(bytes());
        const Record removed = records[used_];
        // An equal first_piece marks the removed segment's own start record, which goes too.
        // Removing a segment of 3 pieces that began at piece 5 takes the total from 8 back to 5.
        if (used_ > 0 && records[used_ - 1].first_piece == removed.first_piece) --used_;
        piece_total_ = removed.first_piece;
    }
    return true;
}

// Drops what was stored since begin_subpath by winding the counts back. The start becomes -1, so a
// second call without a new begin_subpath returns false.
bool Accumulator::cull_subpath() {
    if (subpath_start_ < 0) return false; // begun in an earlier buffer: kept
    used_ = static_cast<uint64_t>(subpath_start_);
    piece_total_ = piece_total_at_subpath_start_;
    subpath_start_ = -1;
    return true;
}

// Used when each curve is a single piece, so the end points alone describe it. Working in place is
// possible because a 32-byte record yields at most two 8-byte points, so writes don't overtake
// reads, and each record is copied before its space is reused.
void Accumulator::convert_to_lines(Buffer& buffer) {
    auto* records = reinterpret_cast<Record*>(buffer.region.data());
    auto* v = reinterpret_cast<Point2f*>(buffer.region.data());
    uint64_t written = 0;
    for (uint64_t i = 0; i < used_; ++i) {
        const Record record = records[i];
        if (record.step == 0 && i != 0) v[1 + written++] = {INFINITY, INFINITY};
        v[1 + written++] = record.end;
    }
    used_ = written;
    buffer.kind = Buffer::lines;
}

// Writes the header into the space kept for it, trims the region to the bytes used and closes it.
// Needs an open region. An empty buffer is committed with size 0 and taken off the list.
void Accumulator::commit_buffer() {
    Buffer& buffer = buffers_.back();
    if (buffer.kind == Buffer::curves && most_pieces_ == 1) convert_to_lines(buffer);
    uint64_t size = 0;
    if (used_ > 0) {
        uint8_t* data = buffer.region.data();
        if (buffer.kind == Buffer::lines) {
            // Counts neighboring vertex pairs, separators included: two separate segments make 5
            // vertices, a count of 4 and 48 bytes.
            const auto header = static_cast<uint32_t>(used_ - 1);
            std::memcpy(data, &header, 4);
            size = (used_ + 1) * 8;
            buffer.count = static_cast<uint32_t>(used_ - 1);
        } else {
            // For curves the count is of pieces, not records, because the draws take their
            // instance number from it.
            const uint32_t header[2] = {static_cast<uint32_t>(used_ - 1), piece_total_};
            std::memcpy(data, header, 8);
            size = used_ * 32;
            buffer.count = piece_total_;
        }
    }
    frame_.commit_buffer_region_size(buffer.region, size);
    open_ = false;
    if (size == 0) buffers_.pop_back();
}

// ---- renderer ----

Rect pass_clip(const RenderPass& pass, uint8_t rendering_mode, float amount, float scale) {
    Rect clip = Coverage::pass_rect(pass);
    if (pass.bounds.is_infinite()) clip = Flattener::unbounded();
    // Distances reach into the pass from edges outside it, so the clip is widened: amount 4 at
    // scale 2 outsets it by 8. An empty clip stays empty.
    if (rendering_mode >= RenderingMode::inner_distance && clip.size.x != 0 && clip.size.y != 0)
        Coverage::outset_finite(clip, std::max(amount, 0.0f) * scale);
    return clip;
}

Rect Renderer::clip_rect() const {
    return pass_.bounds.is_infinite() ? Flattener::unbounded() : Coverage::pass_rect(pass_);
}

void Renderer::paint_quad(RenderState state, const Bounds& bounds) {
    pass_.draw_indexed_primitives(state, bounds, PrimitiveType::triangle_strip, pass_.device().path_quad_region(), 4,
                                  1);
}

// Carries one draw through its steps. draw_bounds and parameters get an element for each entry,
// even an empty one, so both can be indexed by entry number.
struct Renderer::DrawPlan {
    bool discardable;
    bool stencil; // whether the pass has a stencil buffer
    vector<Bounds, 4> draw_bounds;
    vector<BufferRegion, 4> parameters;
    Bounds total;
    bool have_total = false;
    Method method = Method::interior;
    uint32_t code = CoverageCode::filled;
    bool stencil_set = false;
};

// Each step reads what earlier ones left in the plan, so their order is fixed. A paint that isn't
// discardable goes on even when no shape is visible, since it also affects pixels outside the
// shape.
void Renderer::draw(Paint& paint, bool discardable) {
    DrawPlan plan{discardable, depth_stencil_format_has_stencil(pass_.depth_stencil)};
    place_entries(plan);
    if (discardable && (!plan.have_total || plan.total.width <= 0 || plan.total.height <= 0)) return;
    choose_method(plan);
    queue_coverage_draws(plan);
    paint_covered_area(paint, plan);
}

void Renderer::place_entries(DrawPlan& plan) {
    RenderFrame& frame = pass_.frame();
    const Rect clip = clip_rect();
    for (uint64_t e = 0; e < entry_count_; ++e) {
        const Entry& entry = entries_[e];
        Rect r = entry.bounds * entry.transform;
        if (outer_distance_mode(rendering_mode_) && r.size.x != 0 && r.size.y != 0) Coverage::outset_finite(r, amount_);
        Rect limit = clip;
        // A discardable draw shrinks to the shape's own bounds; any other keeps the whole clip.
        if (plan.discardable) limit.intersect(r);
        const Bounds b(limit);
        plan.draw_bounds.push_back(b);
        BufferRegion region = frame.alloc_buffer_region(parameter_record_bytes, 4, 0);
        if (region.buffer) {
            const AffineTransform& t = entry.transform;
            const float scale = t.scale();
            // Holds the transform, device scale, center of the untransformed bounds, depth, right
            // edge of the placed bounds and the distance. Dividing by scale takes the distance
            // back to the path's own units: 6 at scale 2 becomes 3.
            const float record[13] = {float(t.a),
                                      float(t.b),
                                      float(t.c),
                                      float(t.d),
                                      float(t.tx),
                                      float(t.ty),
                                      pass_.device_scale[0],
                                      pass_.device_scale[1],
                                      entry.bounds.origin.x + entry.bounds.size.x / 2,
                                      entry.bounds.origin.y + entry.bounds.size.y / 2,
                                      pass_.draw_depth,
                                      r.origin.x + r.size.x,
                                      rendering_mode_ >= RenderingMode::inner_distance && scale != 0 ? amount_ / scale
                                                                                                     : 0};
            std::memcpy(region.data(), record, sizeof record);
        }
        plan.parameters.push_back(region);
        if (b.is_empty()) continue;
        if (!plan.have_total) {
            plan.total = b;
            plan.have_total = true;
        } else {
            plan.total.Union(b);
        }
    }
}

void Renderer::choose_method(DrawPlan& plan) const {
    // Widened before multiplying, so large bounds don't overflow. The stencil threshold equals a
    // square of 128 by 128 pixels.
    const int64_t area = int64_t(plan.total.width) * plan.total.height;
    // A distance mode without a positive amount falls to the next branch: it is drawn like an
    // antialiased fill and keeps the code filled.
    if (distance_mode(rendering_mode_) && amount_ > 0) {
        plan.method = Method::distance;
        plan.code = rendering_mode_ == RenderingMode::inner_distance   ? CoverageCode::inner_distance
                    : rendering_mode_ == RenderingMode::outer_distance ? CoverageCode::outer_distance
                                                                       : CoverageCode::both_distances;
    } else if (rendering_mode_ == RenderingMode::antialiased || distance_mode(rendering_mode_)) {
        plan.method = plan.stencil && area >= stencil_area ? Method::stencil : Method::exterior;
    } else {
        plan.method = Method::interior;
    }
}

void Renderer::queue_coverage_draws(DrawPlan& plan) {
    Device& device = pass_.device();
    const RenderState kind_bit = pass_.kind == RenderPass::second_kind ? second_pass_kind_bit : 0;
    const IndexRegion regions[3] = {device.path_line_region(), device.path_triangle_region(),
                                    device.path_quad_region()};
    // Sets the stencil fields afresh for each draw and records any use of the stencil, which
    // paint_covered_area needs to know when it clears.
    auto queue = [&](const Draw& d, uint64_t e, const Buffer& buffer, uint8_t stencil_mode, uint32_t reference) {
        pass_.stencil_mode = stencil_mode;
        pass_.stencil_reference = reference;
        if (stencil_mode) plan.stencil_set = true;
        RenderState state = d.program | kind_bit;
        if (d.blend) state |= blend_bits(d.blend);
        if (buffer.kind == Buffer::lines) state |= line_buffer_bit;
        pass_.draw_indexed_primitives(state, plan.draw_bounds[e], d.primitive, regions[d.region], d.indices,
                                      instances(buffer.count, d.per_instance));
    };
    // Runs body for each buffer with something to draw, its entry's parameters and its segments
    // bound beforehand. The segments are unbound afterwards so that later draws don't inherit
    // them.
    auto each_buffer = [&](const std::function<void(uint64_t, const Buffer&)>& body) {
        for (uint64_t e = 0; e < entry_count_; ++e) {
            if (plan.draw_bounds[e].is_empty()) continue;
            pass_.bind_parameters(plan.parameters[e]);
            const Entry& entry = entries_[e];
            for (uint64_t i = 0; i < entry.buffer_count; ++i) {
                const Buffer& buffer = entry.buffers[i];
                if (buffer.count == 0) continue;
                pass_.bind_segments(buffer.region);
                body(e, buffer);
                pass_.segments = {};
            }
        }
    };
    // A discardable paint draws only where the coverage draws marked the stencil.
    const uint8_t shape_stencil = plan.stencil && plan.discardable ? StencilMode::mark : StencilMode::none;
    switch (plan.method) {
    case Method::distance: {
        // The distance draws are held to the total bounds, and the pass's own bounds return before
        // the interior draws. Two loops keep the maximum blending ahead of the additive: taking
        // the maximum after adding would give another result.
        const Bounds saved = pass_.bounds;
        pass_.bounds.intersect(plan.total);
        each_buffer([&](uint64_t e, const Buffer& b) { queue(distance_pass, e, b, shape_stencil, shape_stencil); });
        pass_.bounds = saved;
        each_buffer([&](uint64_t e, const Buffer& b) { queue(interior_pass, e, b, shape_stencil, shape_stencil); });
        break;
    }
    case Method::interior:
        each_buffer([&](uint64_t e, const Buffer& b) { queue(interior_pass, e, b, shape_stencil, shape_stencil); });
        break;
    case Method::exterior:
        each_buffer([&](uint64_t e, const Buffer& b) { queue(exterior_pass, e, b, shape_stencil, shape_stencil); });
        break;
    case Method::stencil:
        // The edge lines mark the stencil first, because the interior and exterior draws of the
        // same buffer run in a mode that depends on that mark.
        each_buffer([&](uint64_t e, const Buffer& b) {
            queue(edges_pass, e, b, StencilMode::mark, 1);
            queue(interior_pass, e, b, StencilMode::first_bit_marks_second, 2);
            queue(exterior_pass, e, b, StencilMode::first_bit_marks_second, 3);
        });
        break;
    }
}

// The stencil the coverage draws left selects where the paint lands, and is cleared after.
void Renderer::paint_covered_area(Paint& paint, const DrawPlan& plan) {
    // A discardable paint lands where the stencil isn't 0. Any other paint covers its whole
    // bounds, and clears the stencil only if a coverage draw used it.
    if (plan.stencil) {
        if (plan.discardable || plan.stencil_set) {
            pass_.stencil_mode = plan.discardable ? StencilMode::not_equal_clear : StencilMode::clear;
            pass_.stencil_reference = 0;
        }
    }
    Bounds total = plan.total;
    // A negative inset grows the bounds by a pixel on each side: 10 by 10 at (5, 5) becomes 12 by
    // 12 at (4, 4).
    if (!total.is_infinite()) total.inset(-1, -1);
    paint.fill(*this, total, (eo_fill_ ? uint32_t(CoverageCode::even_odd) : 0u) | plan.code);
    // Later draws in the pass must not inherit the paint's stencil test. Without a stencil buffer
    // the coverage draws chose mode none, so there is nothing to undo.
    if (plan.stencil) {
        pass_.stencil_mode = StencilMode::none;
        pass_.stencil_reference = 0;
    }
}

namespace {

// Packs the choices that select the paint's program variant. coverage_state holds the even-odd bit
// and the code from choose_method, shifted to its own place beside the program number.
RenderState paint_state(uint8_t program, uint32_t coverage_state, bool flag, const RenderPass& pass, uint8_t blend) {
    RenderState state = program | (RenderState(coverage_state) << coverage_state_shift) | blend_bits(blend);
    if (flag) state |= fill_flag_bit;
    if (pass.kind == RenderPass::second_kind) state |= second_pass_kind_bit;
    return state;
}

// Paints the accumulated coverage with a single alpha in place of a color. ColorPaint borrows its
// static helpers.
class CoveragePaint final : public Renderer::Paint {
public:
    CoveragePaint(float alpha, uint8_t blend) : alpha_(alpha), blend_(blend) {}
    void fill(Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) override {
        RenderPass& pass = renderer.pass();
        struct {
            Shader::PlaneGlobals plane;
            half alpha;
        } record{};
        Coverage::set_plane(record.plane, pass, bounds_rect(bounds));
        record.alpha = half(alpha_);
        bind(pass, &record, 32);
        renderer.paint_quad(paint_state(Program::accumulator_coverage, coverage_state, false, pass, blend_), bounds);
    }
    static Rect bounds_rect(const Bounds& b) {
        if (b.is_infinite()) return Rect::infinite();
        return Rect(float(b.x), float(b.y), float(b.width), float(b.height));
    }
    // Copies the record into frame memory, so the caller's may live on the stack. When allocation
    // fails the copy is skipped.
    static void bind(RenderPass& pass, const void* record, uint64_t size) {
        BufferRegion region = pass.frame().alloc_buffer_region(size, 4, 0);
        if (region.buffer) std::memcpy(region.data(), record, size);
        pass.bind_parameters(region);
    }

private:
    float alpha_;
    uint8_t blend_;
};

} // namespace

// Works like CoveragePaint::fill, with the color first prepared for the pass's color space and
// headroom. The assertion ties the record's size to the 36 bytes bound below.
void ColorPaint::fill(Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) {
    RenderPass& pass = renderer.pass();
    struct {
        Shader::PlaneGlobals plane;
        half4 color;
    } record{};
    static_assert(sizeof(record) == 36);
    Coverage::set_plane(record.plane, pass, CoveragePaint::bounds_rect(bounds));
    record.color = color_.prepare(pass.color_space, pass.headroom);
    CoveragePaint::bind(pass, &record, 36);
    renderer.paint_quad(paint_state(Program::accumulator_color, coverage_state, flag_, pass, blend_), bounds);
}

// The blend and rendering mode decide whether pixels outside the shape may be skipped, which draw
// takes as discardable.
void Renderer::render_coverage(float alpha, uint8_t blend) {
    CoveragePaint paint(alpha, blend);
    draw(paint, may_discard_shape(blend, rendering_mode_));
}

void Renderer::render(const Fill::Color& color, bool flag, uint8_t blend) {
    ColorPaint paint(color, flag, blend);
    draw(paint, may_discard_shape(blend, rendering_mode_));
}

// ---- immediate ----

ImmediateRenderer::ImmediateRenderer(RenderPass& pass, const AffineTransform& T, const Coverage::Path& coverage,
                                     bool lines_only)
    : accumulator_(pass.frame(), bezier_flatness(static_cast<RenderingMode>(coverage.rendering_mode())),
                   pass_clip(pass, coverage.rendering_mode(), coverage.amount(), T.scale()), coverage, lines_only),
      renderer_(pass, coverage.eo_fill(), coverage.rendering_mode(),
                distance_mode(coverage.rendering_mode()) ? T.scale() * coverage.amount() : 0, &entry_, 1) {
    // The walk ends with the path's one endpath, which closes the last subpath.
    coverage.map(accumulator_.flattener(), T, pass_clip(pass, coverage.rendering_mode(), coverage.amount(), T.scale()));
    // The entry needs the committed sizes now.
    accumulator_.commit_buffer_if_open();
    const Point2f lo = accumulator_.flattener().bounds_min(), hi = accumulator_.flattener().bounds_max();
    // Read after the commit, which sets the counts and may drop an empty buffer. The entry points
    // into the accumulator's own list, so that list must stay unchanged while the renderer uses
    // it.
    entry_.buffers = accumulator_.buffers().begin();
    entry_.buffer_count = accumulator_.buffers().size();
    // A path without extent in one direction, such as a level line, gets a default Rect.
    entry_.bounds = hi.x > lo.x && hi.y > lo.y ? Rect::from_bounds(lo, hi) : Rect();
}

} // namespace QX::Path
