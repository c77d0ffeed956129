#pragma once

// How a GXPath goes into Cairo's path: the calls, in the path's user space, that
// add it. Shared by the route into Cairo and the fixed-point copy kept beside it,
// so that both take the same points.

#include <GXGraphics/GXPath.h>

#include <optional>

// Calls takes moveTo(p), lineTo(p), curveTo(c1, c2, p) and close(). current is where
// the path added to stands, in the same user space, when it stands anywhere.
template <class Calls>
void forEachCairoCall(const GXPath& path, std::optional<GXPoint> current, Calls& calls) {
    bool hasCurrent = current.has_value();
    GXPoint point = current.value_or(GXPoint());
    GXPoint subpathStart = point;
    for (const GXPathElement& e : path.elements()) {
        const auto& p = e.points;
        switch (e.type) {
        case GXPathElementType::moveToPoint:
            calls.moveTo(p[0]);
            point = subpathStart = p[0];
            hasCurrent = true;
            break;
        case GXPathElementType::addLineToPoint:
            calls.lineTo(p[0]);
            if (!hasCurrent) subpathStart = p[0];
            point = p[0];
            hasCurrent = true;
            break;
        case GXPathElementType::addQuadCurveToPoint: {
            if (!hasCurrent) {
                calls.moveTo(p[0]);
                point = subpathStart = p[0];
                hasCurrent = true;
            }
            // The cubic with the same curve: controls two thirds of the way to the quadratic control.
            const GXPoint c1 = point + (p[0] - point) * (2.0 / 3.0);
            const GXPoint c2 = p[1] + (p[0] - p[1]) * (2.0 / 3.0);
            calls.curveTo(c1, c2, p[1]);
            point = p[1];
            break;
        }
        case GXPathElementType::addCurveToPoint:
            calls.curveTo(p[0], p[1], p[2]);
            if (!hasCurrent) subpathStart = p[0];
            point = p[2];
            hasCurrent = true;
            break;
        case GXPathElementType::closeSubpath:
            calls.close();
            point = subpathStart;
            break;
        }
    }
}
