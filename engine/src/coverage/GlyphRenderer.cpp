#include "coverage/GlyphRenderer.h"

#include "base/BlendMode.h"
#include "coverage/GlyphPathCache.h"
#include "coverage/GlyphRun.h"
#include "coverage/PathCoverage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace QX {

namespace {

// Lays one cached outline into the accumulator's line buffers: a record with infinite
// controls starts a contour at its end, every other one is a curve piece from where the
// record before it ends, drawn in its number of steps. Contours are closed.
void add_outline(Path::Accumulator& lines, const GlyphPathCache::Path& path) {
    Point2f start, at;
    bool open = false;
    auto close = [&] {
        if (open && !(at == start)) lines.push_back(at, start);
    };
    for (const GlyphPathCache::Record& r : path.records) {
        if (std::isinf(r.control1.x)) {
            close();
            lines.begin_subpath();
            start = at = r.end;
            open = true;
            continue;
        }
        if (!open || !(r.step_reciprocal > 0)) continue;
        const uint32_t steps = std::max(1u, uint32_t(std::lround(1 / r.step_reciprocal)));
        lines.push_back(at, r.control1, r.control2, r.end, steps);
        at = r.end;
    }
    close();
    lines.commit_buffer_if_open();
}

} // namespace

bool render_glyph_paths(RenderPass& pass, const AffineTransform& transform, const Coverage::Glyphs& run,
                        Path::Renderer::Paint& paint, uint8_t blend) {
    if (!run.font() || run.count() == 0) return false;
    const std::shared_ptr<GlyphPathCache> cache = glyph_path_cache(pass.device());
    RenderParams params;
    params.frame = &pass.frame();
    const Coverage::Path no_path;
    std::vector<std::unique_ptr<Path::Accumulator>> outlines;
    std::vector<Path::Renderer::Entry> entries;
    for (uint32_t i = 0; i < run.count(); ++i) {
        const Point2f p = run.positions()[i];
        AffineTransform placed = transform;
        placed.tx = transform.tx + transform.a * p.x + transform.c * p.y;
        placed.ty = transform.ty + transform.b * p.x + transform.d * p.y;
        // Held while its records are laid out: the device's collection may prune it meanwhile.
        const std::shared_ptr<const GlyphPathCache::Path> path =
            cache->lookup_glyph(run.font()->font(), run.glyphs()[i], placed, {0, 0}, params, 0);
        if (path->records.empty()) continue;
        auto lines = std::make_unique<Path::Accumulator>(pass.frame(), bezier_flatness(), Path::Flattener::unbounded(),
                                                         no_path, true);
        add_outline(*lines, *path);
        if (lines->buffers().empty()) continue;
        entries.push_back({lines->buffers().begin(), lines->buffers().size(), path->bounds, placed});
        outlines.push_back(std::move(lines));
    }
    if (entries.empty()) return false;
    Path::Renderer renderer(pass, false, run.rendering_mode(), 0, entries.data(), entries.size());
    renderer.draw(paint, may_discard_shape(blend, run.rendering_mode()));
    return true;
}

} // namespace QX
