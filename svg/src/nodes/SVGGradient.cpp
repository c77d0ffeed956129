/*
 * Reads gradient geometry from attributes, collects colour stops and fills in what a gradient
 * lacks from a parent gradient. Inheritance copies missing attributes into the gradient's own map
 * and then runs the ordinary attribute update, so inherited and own values take one path. Stops
 * are reference counted, and a copied gradient gets copies of them.
 */
#include "nodes/SVGGradient.h"

#include <cmath>

#include "log/SVGUtilities.h"

namespace scalvex {
namespace {
constexpr double kEpsilon = 1.1920928955078125e-7;
SCXLength percent(double value) { return SCXLength{value, kSCXLengthTypePercentage}; }
} // namespace

// Units must match, so 50% and the number 0.5 differ. The tolerance is absolute: 0.1 and
// 0.10000005 are equal, 0.1 and 0.1000002 are not, and NaN equals nothing, itself included.
bool SCXLengthEqualToLength(SCXLength a, SCXLength b) {
    return a.type == b.type && std::fabs(a.value - b.value) <= kEpsilon;
}

bool SCXPointEqualToPoint(SCXPoint a, SCXPoint b) {
    return SCXLengthEqualToLength(a.x, b.x) && SCXLengthEqualToLength(a.y, b.y);
}

SVGGradientStop::SVGGradientStop() : DKRetained(kSVGGradientStopClassName, InHandle{}) {}

SVGGradientStop::SVGGradientStop(const SVGColor& color, double offset)
    : DKRetained(kSVGGradientStopClassName, InHandle{}), color_(color), offset_{offset, kSCXLengthTypeNumber} {}

SVGGradientStop::SVGGradientStop(const SVGColor& color, SCXLength offset)
    : DKRetained(kSVGGradientStopClassName, InHandle{}), color_(color), offset_(offset) {}

SVGGradientStop::SVGGradientStop(const SVGGradientStop& other)
    : DKRetained(other, InHandle{}), color_(other.color_), opacity_(other.opacity_), offset_(other.offset_) {}

bool SVGGradientStop::isEqual(const SVGGradientStop& other) const {
    return SCXLengthEqualToLength(offset_, other.offset_) && color_.isEqual(other.color_) && opacity_ == other.opacity_;
}

void SVGGradientStop::print() const {
    SVGUtilities::print("Stop: Offset: %g, Color: %s\n", offset_.value, SVGColor::GetStringForColor(color_).c_str());
}

SVGGradient::SVGGradient(Type type, const char* identifier)
    : SVGNode(type == radial ? atom::radialGradient : atom::linearGradient), type_(type) {
    if (identifier && *identifier) setIdentifier(identifier);
}

SVGGradient::SVGGradient(const SVGGradient& other)
    : SVGNode(other), type_(other.type_), start_(other.start_), end_(other.end_), center_(other.center_),
      focal_(other.focal_), radius_(other.radius_), focalRadius_(other.focalRadius_),
      spreadMethod_(other.spreadMethod_), gradientTransform_(other.gradientTransform_),
      parentGradient_(other.parentGradient_), hrefResolved_(other.hrefResolved_) {
    // The temporary reference gives up its hold once addStop has retained the copy, leaving the
    // new gradient as sole owner. The parent pointer above is shared, not copied.
    for (const SVGRef<SVGGradientStop>& stop : other.stops_)
        addStop(SVGRef<SVGGradientStop>::adopt(stop->copy()).get());
}

SVGGradient::~SVGGradient() = default;

// Retains the caller's own stop rather than a copy, so a moved offset shows on that object too.
// After a stop at 0.4, one at 0 is set to 0.4; a first stop keeps its 0.
void SVGGradient::addStop(SVGGradientStop* stop) {
    if (!stop) return;
    // A zero offset after other stops sits where the stop before it sits.
    if (!stops_.empty() && stop->offset().value == 0) stop->setOffset(stops_.back()->offset());
    stops_.push_back(SVGRef<SVGGradientStop>::retain(stop));
}

// Stores a copy with its offset exactly as given; the zero rule of the pointer overload does not
// apply here.
void SVGGradient::addStop(const SVGGradientStop& stop) {
    stops_.push_back(SVGRef<SVGGradientStop>::adopt(stop.copy()));
}

// Values gather in locals that start at the defaults and reach the members after the loop, so a
// removed attribute returns to its default.
void SVGGradient::updatedAttributes(SVGAttributeMap*) {
    // Walks the whole own map, so inherited and later attributes all count.
    SCXPoint start{{0, kSCXLengthTypeNumber}, {0, kSCXLengthTypeNumber}};
    SCXPoint end{percent(100), percent(0)};
    SCXPoint center{percent(50), percent(50)};
    SCXPoint focal{percent(50), percent(50)};
    SCXLength radius = percent(50);
    SCXLength focalRadius{0, kSCXLengthTypeNumber};
    // Not a built-in name: numbered once some document names it.
    const SVGAtom::Name focalRadiusName = SVGAtom::HasAtom("fr") ? SVGAtom::ToName("fr") : 0;
    GXAffineTransform transform;
    uint32_t spread = pad;
    bool hasFx = false, hasFy = false;
    const SVGAttributeMap* map = attributes();
    for (size_t index = 0; index < map->count(); ++index) {
        const SVGAtom::Name name = map->nameAt(index);
        // Only what the gradient reads is made.
        const auto attribute = [&] { return map->attributeAt(index); };
        SCXLength* length = nullptr;
        switch (name) {
        case atom::x1: length = &start.x; break;
        case atom::y1: length = &start.y; break;
        case atom::x2: length = &end.x; break;
        case atom::y2: length = &end.y; break;
        case atom::cx: length = &center.x; break;
        case atom::cy: length = &center.y; break;
        case atom::fx:
            length = &focal.x;
            hasFx = true;
            break;
        case atom::fy:
            length = &focal.y;
            hasFy = true;
            break;
        case atom::r: length = &radius; break;
        case atom::gradientTransform:
            if (!attribute()->transformValue(&transform))
                SVGUtilities::error("SVGGradient: Attribute parse error: %s", SVGAtom::ToString(name));
            continue;
        case atom::spreadMethod: {
            const std::string& text = attribute()->stringValue();
            if (text == "pad") spread = pad;
            else if (text == "reflect") spread = reflect;
            else if (text == "repeat") spread = repeat;
            continue;
        }
        default:
            // While fr has no number, focalRadiusName is 0; testing that first keeps a name
            // numbered 0 from being read as the focal radius.
            if (!focalRadiusName || name != focalRadiusName) continue;
            length = &focalRadius;
            break;
        }
        if (!attribute()->lengthValue(length)) {
            SVGUtilities::error("SVGGradient: Attribute parse error: %s", SVGAtom::ToString(name));
            // A focal side that fails to parse counts as not written, so it follows the centre
            // below.
            if (name == atom::fx) hasFx = false;
            if (name == atom::fy) hasFy = false;
        }
    }
    start_ = start;
    end_ = end;
    center_ = center;
    radius_ = radius;
    focalRadius_ = focalRadius;
    // Done after the loop because cx may come after fx in the map. With cx at 30% and no fx, the
    // focal x is 30%, not the 50% default.
    focal_.x = hasFx ? focal.x : center.x;
    focal_.y = hasFy ? focal.y : center.y;
    gradientTransform_ = transform;
    spreadMethod_ = spread;
}

// The pointer is kept without retaining, so the parent must outlive its use here. Null clears it
// but leaves what was already inherited.
void SVGGradient::setParentGradient(SVGGradient* parent) {
    parentGradient_ = parent;
    inheritParentGradient();
}

// Takes the parent as it stands now: in a chain, the parent must have inherited from its own
// parent first for those values to arrive here.
void SVGGradient::inheritParentGradient() {
    if (!parentGradient_) return;
    for (const auto& [name, attribute] : parentGradient_->attributes()->entries()) {
        // Own attributes win. An inherited one becomes an own attribute, so a later parent does
        // not replace it. The map adopts what it is given, hence the fresh copy.
        if (!attributes()->hasAttribute(name)) {
            attributes()->setAttribute(new SVGAttribute(*attribute), SVGAttributeMap::adoptAttribute);
        }
    }
    // Stops are taken all or none: one own stop is enough to keep the parent's out.
    if (stops_.empty()) {
        for (const SVGRef<SVGGradientStop>& stop : parentGradient_->stops_)
            addStop(SVGRef<SVGGradientStop>::adopt(stop->copy()).get());
    }
    updatedAttributes(attributes());
}

// Compares the values read, not where they came from: identifier and parent gradient are left out.
// Stops are compared by position, so order matters, and their opacities must match exactly.
bool SVGGradient::isEqual(const SVGGradient& other) const {
    if (!(SCXPointEqualToPoint(start_, other.start_) && SCXPointEqualToPoint(end_, other.end_) &&
          SCXPointEqualToPoint(center_, other.center_) && SCXPointEqualToPoint(focal_, other.focal_)))
        return false;
    if (type_ != other.type_ || spreadMethod_ != other.spreadMethod_) return false;
    if (!SCXLengthEqualToLength(radius_, other.radius_) || !SCXLengthEqualToLength(focalRadius_, other.focalRadius_))
        return false;
    if (!(gradientTransform_ == other.gradientTransform_) || hrefResolved_ != other.hrefResolved_) return false;
    if (stops_.size() != other.stops_.size()) return false;
    for (size_t i = 0; i < stops_.size(); ++i)
        if (!stops_[i]->isEqual(*other.stops_[i])) return false;
    return true;
}

void SVGGradient::print() {
    SVGNode::print();
    SVGUtilities::print("Gradient: %lu stop(s)\n", static_cast<unsigned long>(stops_.size()));
    SVGUtilities::indent();
    for (const SVGRef<SVGGradientStop>& stop : stops_) stop->print();
    SVGUtilities::unindent();
}

} // namespace scalvex
