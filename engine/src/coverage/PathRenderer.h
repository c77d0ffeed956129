#pragma once

// Path coverage on the GPU: the path is flattened into segment buffers in the frame's
// shared memory (lines, or whole curves with their piece counts), then the path programs
// accumulate its coverage and one quad paints the covered area with the fill's program.
// The stencil method (three passes) is kept for large areas; small ones draw in one.

#include "base/Vector.h"
#include "color/FillColor.h"
#include "gpu/Frame.h"
#include "gpu/ShaderGlobals.h"
#include "path/Flattener.h"

namespace QX::Coverage {
class Path;
}

namespace QX::Path {

struct Buffer {
    enum Kind : uint8_t { lines = 2, curves = 4 };
    BufferRegion region;
    uint32_t count = 0; // segments the draws iterate over
    uint8_t kind = lines;
};

class Accumulator final : public FlattenedConsumer {
public:
    // lines_only: curves are stored as the lines of their pieces, for devices whose path
    // programs read buffers of lines alone.
    Accumulator(RenderFrame& frame, float tolerance, const Rect& clip, const Coverage::Path& coverage,
                bool lines_only = false);
    ~Accumulator();
    Accumulator(const Accumulator&) = delete;
    Accumulator& operator=(const Accumulator&) = delete;

    Flattener& flattener() { return flattener_; }
    const vector<Buffer, 4>& buffers() const { return buffers_; }

    void begin_subpath() override;
    bool cull_subpath() override;
    bool pop_back() override;
    void push_back(Point2f a, Point2f b) override;
    using FlattenedConsumer::push_back;
    void push_back(Point2f a, Point2f c1, Point2f c2, Point2f b, uint32_t n) override;

    void new_buffer();
    void commit_buffer();
    void commit_buffer_if_open() {
        if (open_) commit_buffer();
    }
    void convert_to_lines(Buffer& buffer);

private:
    uint8_t* bytes() { return buffers_.back().region.data(); }
    Point2f* vertices() { return reinterpret_cast<Point2f*>(bytes()); }

    RenderFrame& frame_;
    Flattener flattener_;
    vector<Buffer, 4> buffers_;
    uint64_t used_ = 0;
    bool open_ = false;
    uint8_t kind_ = Buffer::lines;
    int64_t subpath_start_ = -1;
    uint32_t piece_total_ = 0;
    uint32_t piece_total_at_subpath_start_ = 0;
    uint32_t most_pieces_ = 0;
    bool lines_only_ = false;
};

class Renderer {
public:
    struct Entry {
        const Buffer* buffers = nullptr;
        uint64_t buffer_count = 0;
        Rect bounds;
        AffineTransform transform;
    };

    // What the covered area is painted with: one quad over the bounds, weighted by the
    // accumulated coverage.
    class Paint {
    public:
        virtual void fill(Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) = 0;

    protected:
        ~Paint() = default;
    };

    Renderer(RenderPass& pass, bool eo_fill, uint8_t rendering_mode, float amount, const Entry* entries,
             uint64_t entry_count)
        : pass_(pass), eo_fill_(eo_fill), rendering_mode_(rendering_mode), amount_(amount), entries_(entries),
          entry_count_(entry_count) {}

    void render_coverage(float alpha, uint8_t blend);
    void render(const Fill::Color& color, bool flag, uint8_t blend);

    RenderPass& pass() const { return pass_; }
    // Queues the coverage draws and the paint.
    void draw(Paint& paint, bool discardable);
    // One quad of the paint's program over the bounds, with its parameter record bound.
    void paint_quad(RenderState state, const Bounds& bounds);

private:
    // One draw's working values, passed between its steps.
    struct DrawPlan;
    enum class Method { distance, stencil, exterior, interior };

    Rect clip_rect() const;
    // The steps of a draw: each entry's bounds and parameter record, the method of covering
    // their union, the coverage draws of that method, and the paint over the covered area.
    void place_entries(DrawPlan& plan);
    void choose_method(DrawPlan& plan) const;
    void queue_coverage_draws(DrawPlan& plan);
    void paint_covered_area(Paint& paint, const DrawPlan& plan);

    RenderPass& pass_;
    bool eo_fill_;
    uint8_t rendering_mode_;
    float amount_;
    const Entry* entries_;
    uint64_t entry_count_;
};

// A colour over the covered area, as render() paints it; for coverage that other renderers
// accumulate too (strokes).
class ColorPaint final : public Renderer::Paint {
public:
    ColorPaint(const Fill::Color& color, bool flag, uint8_t blend) : color_(color), flag_(flag), blend_(blend) {}
    void fill(Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) override;
    // What it paints with, for coverages that can paint a colour without accumulating.
    const Fill::Color& color() const { return color_; }
    bool flag() const { return flag_; }

private:
    Fill::Color color_;
    bool flag_;
    uint8_t blend_;
};

// Flattens one path coverage at once and draws it with the fill of the render call.
class ImmediateRenderer {
public:
    ImmediateRenderer(RenderPass& pass, const AffineTransform& transform, const Coverage::Path& coverage,
                      bool lines_only = false);

    Renderer& renderer() { return renderer_; }
    const Accumulator& accumulator() const { return accumulator_; }
    const Renderer::Entry& entry() const { return entry_; }

private:
    Accumulator accumulator_;
    Renderer::Entry entry_;
    Renderer renderer_;
};

// The clip rectangle a path in the pass is flattened and culled against.
Rect pass_clip(const RenderPass& pass, uint8_t rendering_mode, float amount, float scale);

} // namespace QX::Path
