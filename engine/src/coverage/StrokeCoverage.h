#pragma once

// The area swept by stroking a path: a strokeable path (a path with its width, dash pattern
// and transform) and the stroke coverage over it. The GPU receives it as flattened lines
// with joins and cap tangents; a 2-D context strokes it itself (or fills an outline the
// engine builds, for the triangle caps it cannot draw).

#include "color/EnumConverters.h"
#include "coverage/Coverage.h"
#include "geometry/Curves.h"
#include "stroke/StrokeGeometry.h"

#include <GXGraphics/GXPath.h>

#include <Vantrel/QXPath.h>

#include <optional>

namespace QX {
class Heap;
class GXContext;
class ProtobufEncoder;
class Decoder;
struct RenderParams;
namespace Fill {
struct Color;
}
namespace XML {
class Element;
}
namespace Stroke {
class ParticleRenderer;
}
} // namespace QX

namespace QX::Coverage {

// What a stroke lays along its path: lines of a width, or particles (a client's images).
enum StrokeKind : uint8_t { line_stroke = 0, particle_stroke = 1 };

class Visitor;
class Stroke;

struct StrokeablePath {
    QXPath path = QXPathEmpty;
    const AffineTransform* transform = nullptr;
    float line_width = 0;
    float dash_phase = 0;
    uint64_t dash_count = 0;
    const float* dashes = nullptr;

    // Copies the transform and dashes into the heap (the path reference is the holder's).
    void copy_into(Heap& heap);

    Rect bounds(const Stroke& stroke) const;
    void map(const Stroke& stroke, ::QX::Stroke::LineConsumer<::QX::Stroke::Point>& consumer, GX::Vector offset,
             const Rect& clip, const AffineTransform& m) const;
    Mixable can_mix(const StrokeablePath& other) const;
    void mix(Heap& heap, const StrokeablePath& other, float t, const AffineTransform& a, const AffineTransform& b,
             const AffineTransform& c);
    // The path to draw and whether it is stroked (else filled).
    std::pair<std::optional<GXPath>, bool> add_path(const Stroke& stroke, GXContext& context) const;
    void clip(const Stroke& stroke, GXContext& context) const;
    void fill(const Stroke& stroke, GXContext& context, const Fill::Color& color) const;
    void encode(const Stroke& stroke, ProtobufEncoder& encoder) const;
    void decode(Stroke& stroke, Decoder& decoder);
    void attributes(const Stroke& stroke, XML::Element& element) const;
    bool simplify(const Stroke& stroke, Visitor& visitor) const;
};

// What the GPU stroke renderer asks of any stroke coverage.
class StrokeGenerator {
public:
    virtual void generate(::QX::Stroke::LineConsumer<::QX::Stroke::Point>& consumer, GX::Vector offset,
                          const RenderParams& params, const AffineTransform& m, const Rect& clip) const = 0;
    virtual void generate(::QX::Stroke::ParticleRenderer& renderer, GX::Vector offset, const RenderParams& params,
                          const AffineTransform& m, const Rect& clip) const = 0;

protected:
    ~StrokeGenerator() = default;
};

class Stroke final : public StrokeGenerator {
public:
    // Handed to the stroke renderer unchanged by strokes made here.
    static constexpr uint8_t default_line_flags = 15;

    // The stroke holds one reference to its source's path.
    Stroke() = default;
    Stroke(const Stroke& other);
    // A copy whose transform and dashes live in another heap.
    Stroke(const Stroke& other, Heap& heap);
    Stroke& operator=(const Stroke& other);
    ~Stroke();
    // Takes a reference to the path (releasing the one held).
    void set_path(QXPath path);

    void generate(::QX::Stroke::LineConsumer<::QX::Stroke::Point>& consumer, GX::Vector offset,
                  const RenderParams& params, const AffineTransform& m, const Rect& clip) const override;
    void generate(::QX::Stroke::ParticleRenderer& renderer, GX::Vector offset, const RenderParams& params,
                  const AffineTransform& m, const Rect& clip) const override;
    Rect bounds(const AffineTransform& m, uint32_t flags = 0) const;
    Mixable can_mix(const Stroke& other) const;

    StrokeablePath source;
    mutable Rect bounds_cache = Rect::infinite();
    uint8_t stroke_kind = line_stroke;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    uint8_t line_flags = default_line_flags;
    uint8_t aliased = 0;
    float miter_limit = 10;
};

} // namespace QX::Coverage
