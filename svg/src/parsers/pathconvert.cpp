/*
 * Turns a list of path commands into a drawable GXPath. ConvertSVGPathCommands feeds the commands
 * in order to one PathBuilder, which loads the letter and numbers of each into its members and
 * picks a handler by the letter. Handlers make coordinates absolute, add segments and leave the
 * current and control points for the next command, so the order of commands matters. Elliptical
 * arcs go through appendArc, which works out a center and angles from the two end points.
 */
#include <cmath>
#include <cstring>

#include "log/SVGUtilities.h"
#include "parsers/SVGPath.h"

namespace scalvex {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Lowercase z is not listed, which makes no difference: closing a subpath reads no coordinates.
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
    // A zero radius would be divided by further down, so the arc becomes a straight line before
    // any of that.
    if (rx == 0 || ry == 0) {
        SVGUtilities::log("Ellipses path has invalid rx or ry value. Drawing line.");
        path.lineTo(to);
        return;
    }
    // An arc that ends where it starts draws nothing.
    if (from == to) return;
    // Only the size of a radius counts: -5 draws the same as 5.
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    double phi = degrees / 180 * kPi;
    double s = std::sin(phi), c = std::cos(phi);
    // Half the vector from end to start, turned by -phi, gives the start point in a frame whose
    // axes are those of the ellipse and whose origin is the midpoint between the ends.
    double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
    double x1p = c * dx + s * dy;
    double y1p = -s * dx + c * dy;
    // Above 1 the ellipse is too small to reach both ends, and both radii grow by the square root
    // of lambda until it just does. From (0,0) to (4,0) with radii of 1, x1p is -2 and lambda is
    // 4, so the radii become 2.
    double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    double rx2 = rx * rx, ry2 = ry * ry;
    // k places the center in the turned frame. When the radii have just been enlarged the
    // numerator should be 0, but rounding can leave it slightly negative; the root is then not a
    // number, and 0 puts the center on the midpoint.
    double k = std::sqrt((rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p) / (rx2 * y1p * y1p + ry2 * x1p * x1p));
    if (std::isnan(k)) k = 0;
    // Two ellipses of this size pass through both ends, with centers on opposite sides of the
    // midpoint. The sign of k chooses between them: negative when both flags agree.
    if ((fA > 0) == (fS > 0)) k = -k;
    double cxp = k * rx * y1p / ry;
    double cyp = -k * ry * x1p / rx;
    // Turns the center back by phi and adds the midpoint, which returns it to the path's
    // coordinates.
    double cx = c * cxp - s * cyp + (from.x + to.x) / 2;
    double cy = s * cxp + c * cyp + (from.y + to.y) / 2;
    // u and v point from the center to the start and the end, divided by the radii, so the ellipse
    // is treated as a unit circle from here on.
    GXPoint u((x1p - cxp) / rx, (y1p - cyp) / ry);
    GXPoint v((-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // Rounding can push the ratio just past 1 or -1, where acos has no result, hence the clamp.
    // acos yields only 0 to pi, so the sign of u.y supplies the other half of the circle.
    double theta1 = std::acos(std::fmax(-1.0, std::fmin(1.0, u.x / std::hypot(u.x, u.y))));
    if (u.y < 0) theta1 = -theta1;
    double delta = Vec2Angle(u, v);
    // The sign of delta is the direction of drawing. With fS set it is brought to 0 or above, so
    // -pi/2 becomes 3pi/2; with fS clear a positive angle loses a full turn, so pi/2 becomes
    // -3pi/2.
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
    // The arc is added on a unit circle around the origin, and t scales it to the radii, turns it
    // by phi and moves it to the center.
    GXAffineTransform t = GXAffineTransform::identity().translatedBy(cx, cy).rotatedBy(phi).scaledBy(rx, ry);
    path.addRelativeArc(GXPoint(0, 0), 1, theta1, delta, t);
}

// Turns commands into a path one at a time, keeping what the next command
// reads of the ones before it: the current point, the last control point and
// the last command's letter.
class PathBuilder {
public:
    // Loads the command into the members the handlers read.
    void append(const SVGPathCommand& command) {
        letter_ = SVGPathCommand::CharacterFromType(command.type());
        count_ = command.floatCount();
        floats_ = command.floats();
        relative_ = isRelative(letter_);
        switch (letter_) {
        case 'M':
        case 'm':
        case 'L':
        case 'l': lines(); break;
        case 'H':
        case 'h':
        case 'V':
        case 'v': axisLines(letter_ == 'H' || letter_ == 'h'); break;
        case 'C':
        case 'c': cubics(); break;
        case 'S':
        case 's': smoothCubics(); break;
        case 'Q':
        case 'q': quadratics(); break;
        case 'T':
        case 't': smoothQuadratics(); break;
        case 'A':
        case 'a': arcs(); break;
        case 'Z':
        case 'z': close(); break;
        default: SVGUtilities::log("Unhandled operator '%c'", letter_); break;
        }
        // Set only after the handler has run, because the smooth curves need the letter of the
        // command before theirs.
        previous_ = letter_;
    }

    // Moves the path out, so the builder is finished after this call.
    GXPath take() && { return std::move(path_).take(); }

private:
    // An index past the end, or a command without numbers, reads as 0.
    double f(size_t i) const { return (floats_ && i < count_) ? (*floats_)[i] : 0.0; }
    GXPoint absolute(double x, double y) const {
        return relative_ ? GXPoint(current_.x + x, current_.y + y) : GXPoint(x, y);
    }
    // A command whose numbers do not come in whole groups is left out.
    bool groupsOf(size_t size, const char* message) const {
        if (count_ % size == 0) return true;
        SVGUtilities::log("%s", message);
        return false;
    }
    // The test for 0 is needed before the first command: strchr would find the terminating null of
    // letters and report a match.
    bool previousWasOneOf(const char* letters) const { return previous_ && std::strchr(letters, previous_); }

    // Only the first pair of a move command moves; further pairs draw lines. Each pair is relative
    // to the one before, so "m 1 1 2 2" moves to (1,1) and draws to (3,3).
    void lines() {
        const bool move = letter_ == 'M' || letter_ == 'm';
        for (size_t i = 0; i < count_; i += 2) {
            GXPoint p = absolute(f(i), f(i + 1));
            if (i == 0 && move) path_.moveTo(p);
            else path_.lineTo(p);
            current_ = p;
        }
    }

    // Each number changes one coordinate and the other is kept from the current point.
    void axisLines(bool horizontal) {
        for (size_t i = 0; i < count_; ++i) {
            const double along = horizontal ? current_.x : current_.y;
            const double to = relative_ ? along + f(i) : f(i);
            GXPoint p = horizontal ? GXPoint(to, current_.y) : GXPoint(current_.x, to);
            path_.lineTo(p);
            current_ = p;
        }
    }

    // All three points of a relative group are measured from the point where the group starts, so
    // current_ must not change until the curve is added.
    void cubics() {
        if (!groupsOf(6, "C/c command was given the wrong number of points.")) return;
        for (size_t i = 0; i < count_; i += 6) {
            GXPoint c1 = absolute(f(i), f(i + 1));
            GXPoint c2 = absolute(f(i + 2), f(i + 3));
            GXPoint end = absolute(f(i + 4), f(i + 5));
            path_.curveTo(c1, c2, end);
            control_ = c2;
            current_ = end;
        }
    }

    // The first control point mirrors the previous curve's last one.
    void smoothCubics() {
        if (!groupsOf(4, "S/s command was given the wrong number of points.")) return;
        // Without a cubic before it there is nothing to mirror, and starting from current_ makes
        // the first control point fall on the current point.
        GXPoint base = previousWasOneOf("CcSs") ? control_ : current_;
        for (size_t i = 0; i < count_; i += 4) {
            // With the current point at (10,0) and the last control point at (8,4), the mirrored
            // one is (12,-4).
            GXPoint c1(2 * current_.x - base.x, 2 * current_.y - base.y);
            GXPoint c2 = absolute(f(i), f(i + 1));
            GXPoint end = absolute(f(i + 2), f(i + 3));
            path_.curveTo(c1, c2, end);
            base = control_ = c2;
            current_ = end;
        }
    }

    void quadratics() {
        if (!groupsOf(4, "Q/q command was given the wrong number of points.")) return;
        for (size_t i = 0; i < count_; i += 4) {
            GXPoint c1 = absolute(f(i), f(i + 1));
            GXPoint end = absolute(f(i + 2), f(i + 3));
            path_.quadTo(c1, end);
            control_ = c1;
            current_ = end;
        }
    }

    void smoothQuadratics() {
        // As in smoothCubics, but only a quadratic counts as a predecessor. The mirrored point is
        // itself stored, so a run of T commands keeps mirroring computed points.
        GXPoint base = previousWasOneOf("QqTt") ? control_ : current_;
        for (size_t i = 0; i < count_; i += 2) {
            GXPoint c1(2 * current_.x - base.x, 2 * current_.y - base.y);
            GXPoint end = absolute(f(i), f(i + 1));
            path_.quadTo(c1, end);
            base = control_ = c1;
            current_ = end;
        }
    }

    void arcs() {
        if (!groupsOf(7, "A/a command was given the wrong number of floats.")) return;
        for (size_t i = 0; i < count_; i += 7) {
            GXPoint end = absolute(f(i + 5), f(i + 6));
            appendArc(path_, current_, f(i), f(i + 1), f(i + 2), f(i + 3), f(i + 4), end);
            current_ = end;
        }
    }

    // The builder does not record where a subpath began, so it asks the path for its current point
    // after closing.
    void close() {
        path_.closeSubpath();
        current_ = control_ = path_.currentPoint().value_or(GXPoint(0, 0));
    }

    GXMutablePath path_;
    // Kept in absolute coordinates. Starting at the origin makes a leading relative move act like
    // an absolute one.
    GXPoint current_{0, 0};
    GXPoint control_{0, 0};
    char previous_ = 0;
    // The command being appended.
    char letter_ = 0;
    size_t count_ = 0;
    // Borrowed from the command being appended and replaced by the next append.
    const std::vector<double>* floats_ = nullptr;
    bool relative_ = false;
};

} // namespace

GXPath ConvertSVGPathCommands(const std::vector<SVGRef<SVGPathCommand>>& commands) {
    PathBuilder builder;
    for (const SVGRef<SVGPathCommand>& command : commands) builder.append(*command);
    return std::move(builder).take();
}

} // namespace scalvex
