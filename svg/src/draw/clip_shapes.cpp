// Basic shapes in a clip-path (circle(), ellipse(), inset(), polygon()) laid in
// a reference box of the element: its geometry (fill-box), that widened by
// its stroke (stroke-box, the default) or its viewport (view-box).

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draw/SVGDraw.h"
#include "nodes/SVGRendering.h"
#include "nodes/SVGViewBoxNode.h"
#include "parsers/SVGParser.h"

namespace scalvex {

namespace {

// Words of the function's arguments, split at white space and commas; a
// comma also stands as a word of its own, for polygon's point list.
std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (SVGParser::IsSpace(c) || c == ',') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
            if (c == ',') words.emplace_back(",");
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// A length or a percentage of reference; none for anything else.
std::optional<double> lengthOf(const std::string& word, double reference) {
    SVGRef<SVGAttribute> length = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::x, word.c_str()));
    SCXLength value{};
    if (!length->lengthValue(&value) || !std::isfinite(value.value)) return std::nullopt;
    return value.type == kSCXLengthTypePercentage ? value.value / 100 * reference : value.value;
}

// A position of one or two words (keywords, lengths, percentages) in the box.
std::optional<GXPoint> positionOf(std::vector<std::string> words, const GXRect& box) {
    if (words.empty()) return box.origin + GXPoint(box.size.width / 2, box.size.height / 2);
    if (words.size() > 2) return std::nullopt;
    if (words.size() == 1) words.push_back("center");
    if (words[0] == "top" || words[0] == "bottom" || words[1] == "left" || words[1] == "right")
        std::swap(words[0], words[1]);
    const auto axis = [](const std::string& word, double start, double extent, const char* low,
                         const char* high) -> std::optional<double> {
        if (word == "center") return start + extent / 2;
        if (word == low) return start;
        if (word == high) return start + extent;
        std::optional<double> length = lengthOf(word, extent);
        return length ? std::optional<double>(start + *length) : std::nullopt;
    };
    std::optional<double> x = axis(words[0], box.origin.x, box.size.width, "left", "right");
    std::optional<double> y = axis(words[1], box.origin.y, box.size.height, "top", "bottom");
    if (!x || !y) return std::nullopt;
    return GXPoint(*x, *y);
}

// A radius: a length, a percentage of reference, or the distance from the
// centre to the box's closest or farthest side along the given sides.
std::optional<double> radiusOf(const std::string& word, double reference, double closest, double farthest) {
    if (word == "closest-side") return closest;
    if (word == "farthest-side") return farthest;
    std::optional<double> length = lengthOf(word, reference);
    if (length && *length < 0) return std::nullopt;
    return length;
}

// The words before "at" and those after it.
std::pair<std::vector<std::string>, std::vector<std::string>> splitAt(const std::vector<std::string>& words) {
    std::pair<std::vector<std::string>, std::vector<std::string>> parts;
    bool after = false;
    for (const std::string& word : words) {
        if (word == "at") after = true;
        else (after ? parts.second : parts.first).push_back(word);
    }
    return parts;
}

std::optional<GXPath> circleOrEllipse(const std::vector<std::string>& words, const GXRect& box, bool circle) {
    auto [radii, position] = splitAt(words);
    std::optional<GXPoint> center = positionOf(position, box);
    if (!center) return std::nullopt;
    const double left = center->x - box.origin.x, right = box.origin.x + box.size.width - center->x;
    const double top = center->y - box.origin.y, bottom = box.origin.y + box.size.height - center->y;
    const double closestX = std::min(std::fabs(left), std::fabs(right)),
                 farthestX = std::max(std::fabs(left), std::fabs(right));
    const double closestY = std::min(std::fabs(top), std::fabs(bottom)),
                 farthestY = std::max(std::fabs(top), std::fabs(bottom));
    double rx = 0, ry = 0;
    if (circle) {
        if (radii.size() > 1) return std::nullopt;
        // A percentage of a circle's radius is of the box's normalised diagonal.
        const double diagonal = std::hypot(box.size.width, box.size.height) / std::sqrt(2.0);
        std::optional<double> r = radiusOf(radii.empty() ? "closest-side" : radii[0], diagonal,
                                           std::min(closestX, closestY), std::max(farthestX, farthestY));
        if (!r) return std::nullopt;
        rx = ry = *r;
    } else {
        if (radii.size() == 1 || radii.size() > 2) return std::nullopt;
        std::optional<double> x =
            radiusOf(radii.empty() ? "closest-side" : radii[0], box.size.width, closestX, farthestX);
        std::optional<double> y =
            radiusOf(radii.empty() ? "closest-side" : radii[1], box.size.height, closestY, farthestY);
        if (!x || !y) return std::nullopt;
        rx = *x;
        ry = *y;
    }
    GXMutablePath path;
    path.addEllipseInRect(GXRect(center->x - rx, center->y - ry, 2 * rx, 2 * ry));
    return std::move(path).take();
}

std::optional<GXPath> inset(const std::vector<std::string>& words, const GXRect& box) {
    std::vector<double> sides;
    std::optional<double> round;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "round") {
            // One radius for every corner is read; a corner's own radii are not.
            if (i + 1 >= words.size()) return std::nullopt;
            round = lengthOf(words[i + 1], box.size.width);
            if (!round) return std::nullopt;
            break;
        }
        const bool vertical = sides.size() % 2 == 0;
        std::optional<double> side = lengthOf(words[i], vertical ? box.size.height : box.size.width);
        if (!side || sides.size() == 4) return std::nullopt;
        sides.push_back(*side);
    }
    if (sides.empty()) return std::nullopt;
    // One to four sides, as in CSS: top, right, bottom, left.
    const double top = sides[0], right = sides.size() > 1 ? sides[1] : top;
    const double bottom = sides.size() > 2 ? sides[2] : top, left = sides.size() > 3 ? sides[3] : right;
    GXRect rect(box.origin.x + left, box.origin.y + top, box.size.width - left - right, box.size.height - top - bottom);
    GXMutablePath path;
    if (!(rect.size.width > 0) || !(rect.size.height > 0)) return std::move(path).take();
    if (round && *round > 0) {
        const double r = std::min({*round, rect.size.width / 2, rect.size.height / 2});
        path.addRoundedRect(rect, r, r);
    } else {
        path.addRect(rect);
    }
    return std::move(path).take();
}

std::optional<GXPath> polygon(std::vector<std::string> words, const GXRect& box, GXPathFillRule* rule) {
    if (!words.empty() && (words[0] == "nonzero" || words[0] == "evenodd")) {
        if (words[0] == "evenodd") *rule = GXPathFillRule::evenOdd;
        if (words.size() < 2 || words[1] != ",") return std::nullopt;
        words.erase(words.begin(), words.begin() + 2);
    }
    std::vector<GXPoint> points;
    // Pairs of coordinates separated by commas.
    for (size_t i = 0; i < words.size(); i += 3) {
        if (i + 1 >= words.size() || (i + 2 < words.size() && words[i + 2] != ",")) return std::nullopt;
        std::optional<double> x = lengthOf(words[i], box.size.width), y = lengthOf(words[i + 1], box.size.height);
        if (!x || !y) return std::nullopt;
        points.emplace_back(box.origin.x + *x, box.origin.y + *y);
    }
    GXMutablePath path;
    if (points.size() >= 3) {
        path.addLines(points);
        path.closeSubpath();
    }
    return std::move(path).take();
}

// The nearest viewport's box: its view box when it has one, else its size.
GXRect viewBoxOf(SVGNode* node) {
    for (SVGNode* n = node ? node->parent() : nullptr; n; n = n->parent()) {
        auto* viewport = dynamic_cast<SVGRootNode*>(n);
        if (!viewport) continue;
        const GXRect viewBox = viewport->viewBox();
        if (viewBox.size.width > 0 && viewBox.size.height > 0) return viewBox;
        return GXRect(GXPoint(0, 0), viewport->size());
    }
    return GXRect::zero();
}

} // namespace

std::optional<ClipShape> ClipShapeOf(const std::string& text, SVGNode* node, double strokeWidth) {
    const std::string trimmed = SVGParser::StripLeadingTrailingWhitespace(text);
    const size_t open = trimmed.find('('), close = trimmed.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    const std::string function = SVGParser::StripLeadingTrailingWhitespace(trimmed.substr(0, open));
    const std::string box = SVGParser::StripLeadingTrailingWhitespace(trimmed.substr(close + 1));
    const std::vector<std::string> words = wordsOf(std::string_view(trimmed).substr(open + 1, close - open - 1));
    // Boxes of CSS layout stand for the geometry's own: content and padding for
    // the fill box, border and margin (and no box at all) for the stroke box.
    GXRect reference = SVGNodeObjectBoundingBox(node);
    if (box == "view-box") {
        reference = viewBoxOf(node);
    } else if (box.empty() || box == "stroke-box" || box == "border-box" || box == "margin-box") {
        reference = reference.insetBy(-strokeWidth / 2, -strokeWidth / 2);
    } else if (box != "fill-box" && box != "content-box" && box != "padding-box") {
        return std::nullopt;
    }
    ClipShape shape{GXPath(), GXPathFillRule::winding};
    std::optional<GXPath> path;
    if (function == "circle") path = circleOrEllipse(words, reference, true);
    else if (function == "ellipse") path = circleOrEllipse(words, reference, false);
    else if (function == "inset") path = inset(words, reference);
    else if (function == "polygon") path = polygon(words, reference, &shape.rule);
    if (!path) return std::nullopt;
    shape.path = std::move(*path);
    return shape;
}

} // namespace scalvex
