#pragma once

// A style that bends what is drawn through it along a path: content laid out along the
// straight line from the start point to the end point follows the path, each item moved
// by the local transform at its centre (or at each atom's). The points and the path are
// in the style's space.

#include "base/ProtobufDecoder.h"
#include "displaylist/Style.h"
#include "geometry/Curves.h"

#include <Vantrel/QXPath.h>

namespace QX::Path {
class Projection;
}

namespace QX::DisplayList {

class PathProjectionStyle final : public Style {
public:
    enum Flag : uint32_t {
        disables_subpixel_quantization = 1,
        mode_mask = 30,
        centers = 2,
        control_points = 4,
        control_points_of_atomic_runs = 6,
    };
    // The drawing flag that asks for the bounds of the bent items rather than the clip's.
    static constexpr uint32_t exact_bounds_flag = 1;

    GX::Point start, end;
    QXPath path = QXPathEmpty; // retained
    uint32_t flags = 0;

    PathProjectionStyle() = default;
    // Retains the path.
    PathProjectionStyle(GX::Point start, GX::Point end, QXPath path, uint32_t flags);
    ~PathProjectionStyle() override;
    PathProjectionStyle(const PathProjectionStyle&) = delete;
    PathProjectionStyle& operator=(const PathProjectionStyle&) = delete;

    uint32_t type_id() const override { return 1; }
    Style* copy(Builder& builder) const override;
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) override;
    Rect bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const override;
    // Bending can bring any part of the item anywhere.
    void map_roi(Rect& rect, AffineTransform&) const override { rect = Rect::infinite(); }
    Mixable can_mix(const Interpolator::Contents&, const Style* other) const override;
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    void encode(ProtobufEncoder& encoder) const override;
    void print(SexpString& sexp, uint32_t print_flags) const override;
    // Reads the payload into a style made with the defaults.
    void decode(ProtobufDecoder& decoder);

    // The projection the style bends with: the path recorded along the start-end line.
    void build_projection(Path::Projection& projection) const;
};

} // namespace QX::DisplayList
