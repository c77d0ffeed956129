// The 2-D forms of the system library's functions: the distance gradient turns a layer's
// coverage into a direction field, the ovalize gradient turns a stored direction field
// towards a centre. The displacement map reads a layer the 2-D path cannot sample
// through a map of its own, so it has no 2-D form.

#include "cpu/Context.h"
#include "shaders/ImageFilter.h"

namespace QX {

void apply_imagefilter(GXContext& context, const ImageFilter& filter, const AffineTransform& transform,
                       bool with_input) {
    if (context.has_pixels_to_filter()) filter.apply(context, transform, with_input);
}

} // namespace QX

namespace QX::CustomShader {

namespace {

class DistanceGradientFilter final : public ImageFilter {
public:
    explicit DistanceGradientFilter(Point2f encoding) : encoding_(encoding) {}
    void apply(GXContext& context, const AffineTransform&, bool) const override {
        context.apply_distance_filter({0, 0}, encoding_, distance_gradient_flags);
    }
    // Coloured output, one smoothing pass, the coverage gradient mode.
    static constexpr uint32_t distance_gradient_flags = 0x842;

private:
    Point2f encoding_;
};

class OvalizeGradientFilter final : public ImageFilter {
public:
    OvalizeGradientFilter(Point2f centre, float aspect, float amount, Point2f encoding)
        : centre_(centre), aspect_(aspect), amount_(amount), encoding_(encoding) {}
    void apply(GXContext& context, const AffineTransform& transform, bool) const override {
        context.apply_ovalize_gradient(centre_, aspect_, amount_, encoding_, transform);
    }

private:
    Point2f centre_;
    float aspect_, amount_;
    Point2f encoding_;
};

Point2f point_of(const Value& value) {
    const std::array<float, 2> v = value.float2_value();
    return {v[0], v[1]};
}

} // namespace

std::shared_ptr<ImageFilter> make_system_imagefilter(const Closure& closure, Type type, const AffineTransform&) {
    const Function* function = closure.function.get();
    if (!function || function->library().kind() != Library::system) return nullptr;
    // The system functions read a layer: colour and filter kinds have none.
    if (type == Type::color || type == Type::color_filter) return nullptr;
    const auto& args = closure.args;
    switch (function->system_kind()) {
    case Function::distance_gradient:
        if (args.size() != 1) return nullptr;
        return std::make_shared<DistanceGradientFilter>(point_of(args[0]));
    case Function::ovalize_gradient:
        if (args.size() != 4) return nullptr;
        return std::make_shared<OvalizeGradientFilter>(point_of(args[0]), args[1].float_value(), args[2].float_value(),
                                                       point_of(args[3]));
    default: return nullptr;
    }
}

} // namespace QX::CustomShader
