#include <cmath>

#include "log/SVGUtilities.h"
#include "parsers/SVGPath.h"

namespace scalvex {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

bool isRelative(char letter) {
    switch (letter) {
    case 'a':
    case 'c':
    case 'h':
    case 'l':
    case 'm':
    case 'q':
    case 's':
    case 't':
    case 'v': return true;
    default: return false;
    }
}

bool allFinite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// One elliptical arc segment from `from` to `to`.
void appendArc(GXMutablePath& path, GXPoint from, double rx, double ry, double degrees, double fA, double fS,
               GXPoint to) {
    if (rx == 0 || ry == 0) {
        SVGUtilities::log("Ellipses path has invalid rx or ry value. Drawing line.");
        path.lineTo(to);
        return;
    }
    // An arc that ends where it starts draws nothing.
    if (from == to) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    double phi = degrees / 180 * kPi;
    double s = std::sin(phi), c = std::cos(phi);
    double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
    double x1p = c * dx + s * dy;
    double y1p = -s * dx + c * dy;
    double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    double rx2 = rx * rx, ry2 = ry * ry;
    double k = std::sqrt((rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p) / (rx2 * y1p * y1p + ry2 * x1p * x1p));
    if (std::isnan(k)) k = 0;
    if ((fA > 0) == (fS > 0)) k = -k;
    double cxp = k * rx * y1p / ry;
    double cyp = -k * ry * x1p / rx;
    double cx = c * cxp - s * cyp + (from.x + to.x) / 2;
    double cy = s * cxp + c * cyp + (from.y + to.y) / 2;
    GXPoint u((x1p - cxp) / rx, (y1p - cyp) / ry);
    GXPoint v((-x1p - cxp) / rx, (-y1p - cyp) / ry);
    double theta1 = std::acos(std::fmax(-1.0, std::fmin(1.0, u.x / std::hypot(u.x, u.y))));
    if (u.y < 0) theta1 = -theta1;
    double delta = Vec2Angle(u, v);
    if (fS > 0) {
        while (delta < 0) delta += kTwoPi;
        delta = std::fmod(delta, kTwoPi);
    } else if (fA <= 0 && delta > 0) {
        delta -= kTwoPi;
    } else {
        while (delta <= -kTwoPi) delta += kTwoPi;
    }
    if (fA > 0 && fS > 0 && delta < 0) {
        delta += kTwoPi;
    } else if (fA > 0 && fS <= 0 && delta > 0) {
        delta -= kTwoPi;
    } else if (delta == 0) {
        delta = kTwoPi;
    }
    if (!allFinite({rx, ry, cx, cy, theta1, delta})) {
        // Nothing non-finite may reach the path; join the end points instead.
        if (allFinite({to.x, to.y})) path.lineTo(to);
        return;
    }
    GXAffineTransform t = GXAffineTransform::identity().translatedBy(cx, cy).rotatedBy(phi).scaledBy(rx, ry);
    path.addRelativeArc(GXPoint(0, 0), 1, theta1, delta, t);
}

} // namespace

GXPath ConvertSVGPathCommands(const std::vector<SVGRef<SVGPathCommand>>& commands) {
    GXMutablePath path;
    GXPoint current(0, 0);
    GXPoint control(0, 0);
    char previous = 0;
    for (const SVGRef<SVGPathCommand>& command : commands) {
        char letter = SVGPathCommand::CharacterFromType(command->type());
        size_t n = command->floatCount();
        const std::vector<double>* floats = command->floats();
        auto f = [&](size_t i) { return (floats && i < n) ? (*floats)[i] : 0.0; };
        bool relative = isRelative(letter);
        auto absolute = [&](double x, double y) {
            return relative ? GXPoint(current.x + x, current.y + y) : GXPoint(x, y);
        };
        switch (letter) {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
            for (size_t i = 0; i < n; i += 2) {
                GXPoint p = absolute(f(i), f(i + 1));
                if (i == 0 && (letter == 'M' || letter == 'm')) {
                    path.moveTo(p);
                } else {
                    path.lineTo(p);
                }
                current = p;
            }
            break;
        case 'H':
        case 'h':
            for (size_t i = 0; i < n; ++i) {
                GXPoint p(relative ? current.x + f(i) : f(i), current.y);
                path.lineTo(p);
                current = p;
            }
            break;
        case 'V':
        case 'v':
            for (size_t i = 0; i < n; ++i) {
                GXPoint p(current.x, relative ? current.y + f(i) : f(i));
                path.lineTo(p);
                current = p;
            }
            break;
        case 'C':
        case 'c':
            if (n % 6 != 0) {
                SVGUtilities::log("C/c command was given the wrong number of points.");
                break;
            }
            for (size_t i = 0; i < n; i += 6) {
                GXPoint c1 = absolute(f(i), f(i + 1));
                GXPoint c2 = absolute(f(i + 2), f(i + 3));
                GXPoint end = absolute(f(i + 4), f(i + 5));
                path.curveTo(c1, c2, end);
                control = c2;
                current = end;
            }
            break;
        case 'S':
        case 's': {
            if (n % 4 != 0) {
                SVGUtilities::log("S/s command was given the wrong number of points.");
                break;
            }
            bool follows = previous == 'C' || previous == 'c' || previous == 'S' || previous == 's';
            GXPoint base = follows ? control : current;
            for (size_t i = 0; i < n; i += 4) {
                GXPoint c1(2 * current.x - base.x, 2 * current.y - base.y);
                GXPoint c2 = absolute(f(i), f(i + 1));
                GXPoint end = absolute(f(i + 2), f(i + 3));
                path.curveTo(c1, c2, end);
                base = control = c2;
                current = end;
            }
            break;
        }
        case 'Q':
        case 'q':
            if (n % 4 != 0) {
                SVGUtilities::log("Q/q command was given the wrong number of points.");
                break;
            }
            for (size_t i = 0; i < n; i += 4) {
                GXPoint c1 = absolute(f(i), f(i + 1));
                GXPoint end = absolute(f(i + 2), f(i + 3));
                path.quadTo(c1, end);
                control = c1;
                current = end;
            }
            break;
        case 'T':
        case 't': {
            bool follows = previous == 'Q' || previous == 'q' || previous == 'T' || previous == 't';
            GXPoint base = follows ? control : current;
            for (size_t i = 0; i < n; i += 2) {
                GXPoint c1(2 * current.x - base.x, 2 * current.y - base.y);
                GXPoint end = absolute(f(i), f(i + 1));
                path.quadTo(c1, end);
                base = control = c1;
                current = end;
            }
            break;
        }
        case 'A':
        case 'a':
            if (n % 7 != 0) {
                SVGUtilities::log("A/a command was given the wrong number of floats.");
                break;
            }
            for (size_t i = 0; i < n; i += 7) {
                GXPoint end = absolute(f(i + 5), f(i + 6));
                appendArc(path, current, f(i), f(i + 1), f(i + 2), f(i + 3), f(i + 4), end);
                current = end;
            }
            break;
        case 'Z':
        case 'z':
            path.closeSubpath();
            current = control = path.currentPoint().value_or(GXPoint(0, 0));
            break;
        default: SVGUtilities::log("Unhandled operator '%c'", letter); break;
        }
        previous = letter;
    }
    return std::move(path).take();
}

} // namespace scalvex
