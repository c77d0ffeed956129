#include <DKInterface/DKSymbolImages.h>

#include <DKInterface/DKQtConversions.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXPath.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

constexpr double designSide = 20;

struct Pen {
    GXContext& context;
    const DKSymbolConfiguration& configuration;

    void stroke(std::initializer_list<GXPoint> points, double width = 1.8) {
        GXMutablePath path;
        bool first = true;
        for (GXPoint point : points) {
            if (first) path.moveTo(point);
            else path.lineTo(point);
            first = false;
        }
        strokePath(path, width);
    }
    void strokePath(const GXMutablePath& path, double width = 1.8) {
        context.setStrokeColor(configuration.primary);
        context.setLineWidth(width);
        context.setLineCap(GXLineCap::round);
        context.setLineJoin(GXLineJoin::round);
        context.beginPath();
        context.addPath(path);
        context.strokePath();
    }
    void fill(const GXMutablePath& path, const GXColor& color) {
        context.setFillColor(color);
        context.beginPath();
        context.addPath(path);
        context.fillPath();
    }
    void disc(GXPoint center, double radius, const GXColor& color) {
        context.setFillColor(color);
        context.fillEllipseInRect(GXRect(center.x - radius, center.y - radius, 2 * radius, 2 * radius));
    }
};

using Drawing = std::function<void(Pen&)>;

void chevronInDisc(Pen& pen, bool up) {
    pen.disc({10, 10}, 9, pen.configuration.secondary);
    const double tip = up ? 7.5 : 12.5, ends = up ? 11.5 : 8.5;
    pen.stroke({{6, ends}, {10, tip}, {14, ends}}, 2.2);
}

void eye(Pen& pen) {
    GXMutablePath outline;
    outline.moveTo({2, 10});
    outline.quadTo({10, 1.5}, {18, 10});
    outline.quadTo({10, 18.5}, {2, 10});
    outline.closeSubpath();
    pen.strokePath(outline, 1.5);
    pen.disc({10, 10}, 2.6, pen.configuration.primary);
}

void exclamation(Pen& pen, double top, double bottom) {
    pen.context.setStrokeColor(pen.configuration.secondary);
    pen.context.setLineWidth(2);
    pen.context.setLineCap(GXLineCap::round);
    pen.context.beginPath();
    GXMutablePath bar;
    bar.moveTo({10, top});
    bar.lineTo({10, bottom});
    pen.context.addPath(bar);
    pen.context.strokePath();
    pen.disc({10, bottom + 2.8}, 1.2, pen.configuration.secondary);
}

const std::map<std::string, Drawing, std::less<>>& drawings() {
    static const std::map<std::string, Drawing, std::less<>> table = {
        {"photo",
         [](Pen& pen) {
             GXMutablePath frame;
             frame.addRoundedRect(GXRect(2, 4, 16, 12), 2, 2);
             pen.strokePath(frame, 1.5);
             GXMutablePath hills;
             hills.moveTo({3.5, 14.5});
             hills.lineTo({8, 9});
             hills.lineTo({11, 12});
             hills.lineTo({13, 10});
             hills.lineTo({16.5, 14.5});
             hills.closeSubpath();
             pen.fill(hills, pen.configuration.primary);
             pen.disc({13.5, 7.5}, 1.4, pen.configuration.primary);
         }},
        {"chevron.down", [](Pen& pen) { pen.stroke({{4, 7}, {10, 13}, {16, 7}}, 2.4); }},
        {"chevron.down.circle.fill", [](Pen& pen) { chevronInDisc(pen, false); }},
        {"chevron.up.circle.fill", [](Pen& pen) { chevronInDisc(pen, true); }},
        {"arrow.counterclockwise",
         [](Pen& pen) {
             // Most of a circle, open at the top left, with the head where it starts.
             GXMutablePath arc;
             arc.addArc({10, 11}, 6.5, -M_PI / 2, M_PI, false);
             pen.strokePath(arc, 1.8);
             pen.stroke({{7, 1.8}, {10, 4.5}, {7, 7.2}}, 1.8);
         }},
        {"plus", [](Pen& pen) {
             pen.stroke({{10, 3}, {10, 17}}, 2);
             pen.stroke({{3, 10}, {17, 10}}, 2);
         }},
        {"minus", [](Pen& pen) { pen.stroke({{3, 10}, {17, 10}}, 2); }},
        {"xmark", [](Pen& pen) {
             pen.stroke({{4, 4}, {16, 16}}, 2);
             pen.stroke({{16, 4}, {4, 16}}, 2);
         }},
        {"eye", [](Pen& pen) { eye(pen); }},
        {"eye.slash", [](Pen& pen) {
             eye(pen);
             pen.stroke({{3, 3}, {17, 17}}, 1.8);
         }},
        {"folder",
         [](Pen& pen) {
             GXMutablePath folder;
             folder.moveTo({2, 5});
             folder.lineTo({8, 5});
             folder.lineTo({9.5, 6.5});
             folder.lineTo({18, 6.5});
             folder.lineTo({18, 16});
             folder.lineTo({2, 16});
             folder.closeSubpath();
             pen.strokePath(folder, 1.5);
         }},
        {"exclamationmark.triangle.fill",
         [](Pen& pen) {
             GXMutablePath triangle;
             triangle.moveTo({10, 1.5});
             triangle.lineTo({19, 18});
             triangle.lineTo({1, 18});
             triangle.closeSubpath();
             pen.fill(triangle, pen.configuration.primary);
             exclamation(pen, 7, 12);
         }},
        {"exclamationmark.octagon.fill",
         [](Pen& pen) {
             GXMutablePath octagon;
             for (int corner = 0; corner < 8; ++corner) {
                 const double angle = M_PI / 8 + corner * M_PI / 4;
                 const GXPoint point{10 + 9 * std::cos(angle), 10 + 9 * std::sin(angle)};
                 if (corner == 0) octagon.moveTo(point);
                 else octagon.lineTo(point);
             }
             octagon.closeSubpath();
             pen.fill(octagon, pen.configuration.primary);
             exclamation(pen, 5, 11);
         }},
        // The kit's own images.
        {"icon.grid",
         [](Pen& pen) {
             GXMutablePath plate;
             plate.addRoundedRect(GXRect(2, 2, 16, 16), 4, 4);
             pen.strokePath(plate, 1.4);
             for (double at : {7.33, 12.67}) {
                 pen.stroke({{at, 2.5}, {at, 17.5}}, 1);
                 pen.stroke({{2.5, at}, {17.5, at}}, 1);
             }
         }},
        {"effects",
         [](Pen& pen) {
             // Two four-pointed sparkles.
             auto sparkle = [&](GXPoint c, double r) {
                 GXMutablePath star;
                 star.moveTo({c.x, c.y - r});
                 star.quadTo(c, {c.x + r, c.y});
                 star.quadTo(c, {c.x, c.y + r});
                 star.quadTo(c, {c.x - r, c.y});
                 star.quadTo(c, {c.x, c.y - r});
                 star.closeSubpath();
                 pen.fill(star, pen.configuration.primary);
             };
             sparkle({8, 11}, 7);
             sparkle({15.5, 4.5}, 3.5);
         }},
    };
    return table;
}

} // namespace

std::vector<std::string> DKSymbolImages::names() {
    std::vector<std::string> result;
    for (const auto& [name, drawing] : drawings()) result.push_back(name);
    return result;
}

bool DKSymbolImages::hasImage(std::string_view name) { return drawings().find(name) != drawings().end(); }

std::optional<GXImage> DKSymbolImages::image(std::string_view name, const DKSymbolConfiguration& configuration) {
    const auto found = drawings().find(name);
    if (found == drawings().end()) return std::nullopt;
    const auto side = size_t(std::max(1.0, std::ceil(configuration.pointSize * configuration.pixelRatio)));
    auto context = GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    if (!context) return std::nullopt;
    // Drawn y down in design units.
    context->scaleCTM(1, -1);
    context->translateCTM(0, -double(side));
    context->scaleCTM(side / designSide, side / designSide);
    Pen pen{*context, configuration};
    found->second(pen);
    return context->makeImage();
}

std::optional<QPixmap> DKSymbolImages::pixmap(std::string_view name, const DKSymbolConfiguration& configuration) {
    const auto drawn = image(name, configuration);
    if (!drawn) return std::nullopt;
    QPixmap result = QPixmap::fromImage(DKQImageFromGXImage(*drawn));
    result.setDevicePixelRatio(configuration.pixelRatio);
    return result;
}
