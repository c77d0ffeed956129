#include <DKInterface/DKSymbolImages.h>

#include <DKInterface/DKQtConversions.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXPath.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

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
    void box(const GXRect& rect, double corner, double width = 1.5) {
        GXMutablePath path;
        path.addRoundedRect(rect, corner, corner);
        strokePath(path, width);
    }
    void ring(GXPoint center, double radius, double width = 1.5) {
        GXMutablePath path;
        path.addEllipseInRect(GXRect(center.x - radius, center.y - radius, 2 * radius, 2 * radius));
        strokePath(path, width);
    }
    void dashed(const GXRect& rect, double width = 1.3) {
        const GXFloat dashes[] = {2, 1.6};
        context.saveGState();
        context.setLineDash(0, dashes);
        box(rect, 1.5, width);
        context.restoreGState();
    }
    void disc(GXPoint center, double radius, const GXColor& color) {
        context.setFillColor(color);
        context.fillEllipseInRect(GXRect(center.x - radius, center.y - radius, 2 * radius, 2 * radius));
    }
};

using Drawing = std::function<void(Pen&)>;

// A page with a folded corner.
void page(Pen& pen, const GXRect& rect) {
    const double fold = 4;
    GXMutablePath sheet;
    sheet.moveTo({rect.minX(), rect.minY()});
    sheet.lineTo({rect.maxX() - fold, rect.minY()});
    sheet.lineTo({rect.maxX(), rect.minY() + fold});
    sheet.lineTo({rect.maxX(), rect.maxY()});
    sheet.lineTo({rect.minX(), rect.maxY()});
    sheet.closeSubpath();
    pen.strokePath(sheet, 1.4);
    pen.stroke({{rect.maxX() - fold, rect.minY()},
                {rect.maxX() - fold, rect.minY() + fold},
                {rect.maxX(), rect.minY() + fold}},
               1.2);
}

void uturn(Pen& pen, bool backward) {
    // A hook: along the bottom, up and round, with the head on the upper stroke.
    const double s = backward ? 1 : -1;
    auto x = [s](double v) { return 10 + s * (v - 10); };
    GXMutablePath hook;
    hook.moveTo({x(5), 7});
    hook.lineTo({x(12), 7});
    hook.addArc({x(12), 11.5}, 4.5, -M_PI / 2, M_PI / 2, !(s > 0) ? true : false);
    hook.lineTo({x(6), 16});
    pen.strokePath(hook, 1.8);
    pen.stroke({{x(8), 4}, {x(5), 7}, {x(8), 10}}, 1.8);
}

void magnifier(Pen& pen, bool plus) {
    pen.ring({8.5, 8.5}, 6, 1.6);
    pen.stroke({{13, 13}, {18, 18}}, 2.2);
    pen.stroke({{6, 8.5}, {11, 8.5}}, 1.5);
    if (plus) pen.stroke({{8.5, 6}, {8.5, 11}}, 1.5);
}

void sidebar(Pen& pen, bool left) {
    pen.box(GXRect(2, 3.5, 16, 13), 2.5);
    const double divider = left ? 7.5 : 12.5;
    pen.stroke({{divider, 4}, {divider, 16}}, 1.4);
    const double bars = left ? 4.5 : 15.5;
    for (double y : {7.0, 9.5, 12.0}) pen.stroke({{bars - 0.8, y}, {bars + 0.8, y}}, 1.1);
}

// Bars against a guide line. Along x (horizontal alignment) the guide is
// vertical; `vertical` draws the same with x and y exchanged.
GXRect oriented(const GXRect& rect, bool vertical) {
    return vertical ? GXRect(rect.origin.y, rect.origin.x, rect.size.height, rect.size.width) : rect;
}
GXPoint oriented(GXPoint point, bool vertical) { return vertical ? GXPoint(point.y, point.x) : point; }

void bar(Pen& pen, const GXRect& rect, bool vertical) {
    GXMutablePath path;
    path.addRoundedRect(oriented(rect, vertical), 1, 1);
    pen.fill(path, pen.configuration.primary);
}

// guide: 0 leading, 0.5 centre, 1 trailing.
void align(Pen& pen, double guide, bool vertical) {
    const double guideAt = 3 + guide * 14;
    pen.stroke({oriented({guideAt, 2}, vertical), oriented({guideAt, 18}, vertical)}, 1.4);
    for (const auto& [y, length] : {std::pair{4.5, 13.0}, std::pair{11.5, 8.0}}) {
        const double start = guideAt - guide * length;
        bar(pen, GXRect(start, y, length, 4), vertical);
    }
}

void distribute(Pen& pen, bool centred, bool vertical) {
    for (double x : {3.0, 10.0, 17.0}) bar(pen, GXRect(x - 1.5, 4, 3, 12), vertical);
    if (centred) pen.stroke({oriented({1.5, 10}, vertical), oriented({18.5, 10}, vertical)}, 1.1);
    else {
        pen.stroke({oriented({1.5, 2}, vertical), oriented({18.5, 2}, vertical)}, 1.1);
        pen.stroke({oriented({1.5, 18}, vertical), oriented({18.5, 18}, vertical)}, 1.1);
    }
}

// Stacked layers seen from the side; the top or the bottom one filled when asked.
void layers(Pen& pen, int count, std::optional<bool> topFilled) {
    const double step = count == 2 ? 5 : 4;
    const double first = count == 2 ? 4.5 : 3;
    for (int index = count - 1; index >= 0; --index) {
        const double y = first + index * step;
        GXMutablePath layer;
        layer.moveTo({10, y});
        layer.lineTo({17, y + 3});
        layer.lineTo({10, y + 6});
        layer.lineTo({3, y + 3});
        layer.closeSubpath();
        const bool filled = topFilled && (*topFilled ? index == 0 : index == count - 1);
        if (filled) pen.fill(layer, pen.configuration.primary);
        else pen.strokePath(layer, 1.3);
    }
}

const std::map<std::string, Drawing, std::less<>>& drawings() {
    static const std::map<std::string, Drawing, std::less<>> table = {
        {"align.horizontal.left", [](Pen& pen) { align(pen, 0, false); }},
        {"align.horizontal.center", [](Pen& pen) { align(pen, 0.5, false); }},
        {"align.horizontal.right", [](Pen& pen) { align(pen, 1, false); }},
        {"align.vertical.top", [](Pen& pen) { align(pen, 0, true); }},
        {"align.vertical.center", [](Pen& pen) { align(pen, 0.5, true); }},
        {"align.vertical.bottom", [](Pen& pen) { align(pen, 1, true); }},
        {"distribute.horizontal", [](Pen& pen) { distribute(pen, false, false); }},
        {"distribute.horizontal.center", [](Pen& pen) { distribute(pen, true, false); }},
        {"distribute.vertical", [](Pen& pen) { distribute(pen, false, true); }},
        {"distribute.vertical.center", [](Pen& pen) { distribute(pen, true, true); }},
        {"square.2.layers.3d.top.filled", [](Pen& pen) { layers(pen, 2, true); }},
        {"square.2.layers.3d.bottom.filled", [](Pen& pen) { layers(pen, 2, false); }},
        {"square.3.layers.3d.top.filled", [](Pen& pen) { layers(pen, 3, true); }},
        {"square.3.layers.3d.bottom.filled", [](Pen& pen) { layers(pen, 3, false); }},
        {"arrow.uturn.backward", [](Pen& pen) { uturn(pen, true); }},
        {"arrow.uturn.forward", [](Pen& pen) { uturn(pen, false); }},
        {"plus.magnifyingglass", [](Pen& pen) { magnifier(pen, true); }},
        {"minus.magnifyingglass", [](Pen& pen) { magnifier(pen, false); }},
        {"sidebar.left", [](Pen& pen) { sidebar(pen, true); }},
        {"sidebar.right", [](Pen& pen) { sidebar(pen, false); }},
        {"document", [](Pen& pen) { page(pen, GXRect(4, 2, 12, 16)); }},
        {"doc",
         [](Pen& pen) {
             page(pen, GXRect(4, 2, 12, 16));
             for (double y : {9.0, 12.0}) pen.stroke({{6.5, y}, {13.5, y}}, 1.1);
         }},
        {"document.on.document",
         [](Pen& pen) {
             pen.box(GXRect(2.5, 5.5, 10, 12.5), 1.5, 1.3);
             page(pen, GXRect(7, 1.5, 10.5, 13));
         }},
        {"document.on.clipboard",
         [](Pen& pen) {
             pen.box(GXRect(3, 3.5, 12, 15), 2, 1.4);
             pen.box(GXRect(6.5, 2, 5, 3), 1, 1.2);
             page(pen, GXRect(9, 8, 8.5, 10.5));
         }},
        {"plus.square.on.square",
         [](Pen& pen) {
             pen.box(GXRect(2, 6, 12, 12), 2.5, 1.3);
             pen.box(GXRect(6, 2, 12, 12), 2.5, 1.5);
             pen.stroke({{12, 5}, {12, 11}}, 1.4);
             pen.stroke({{9, 8}, {15, 8}}, 1.4);
         }},
        {"square.on.square.intersection.dashed",
         [](Pen& pen) {
             pen.dashed(GXRect(2, 2, 11, 11));
             pen.dashed(GXRect(7, 7, 11, 11));
             GXMutablePath overlap;
             overlap.addRect(GXRect(7, 7, 6, 6));
             pen.fill(overlap, pen.configuration.primary);
         }},
        {"square.3.layers.3d", [](Pen& pen) { layers(pen, 3, std::nullopt); }},
        {"app", [](Pen& pen) { pen.box(GXRect(2.5, 2.5, 15, 15), 4.5, 1.6); }},
        {"grid",
         [](Pen& pen) {
             for (double at : {4.0, 8.0, 12.0, 16.0}) {
                 pen.stroke({{at, 2}, {at, 18}}, 1);
                 pen.stroke({{2, at}, {18, at}}, 1);
             }
         }},
        {"sun.max",
         [](Pen& pen) {
             pen.disc({10, 10}, 3.6, pen.configuration.primary);
             for (int ray = 0; ray < 8; ++ray) {
                 const double angle = ray * M_PI / 4;
                 pen.stroke({{10 + 5.8 * std::cos(angle), 10 + 5.8 * std::sin(angle)},
                             {10 + 8.2 * std::cos(angle), 10 + 8.2 * std::sin(angle)}},
                            1.5);
             }
         }},
        {"globe",
         [](Pen& pen) {
             pen.ring({10, 10}, 8, 1.4);
             GXMutablePath meridian;
             meridian.addEllipseInRect(GXRect(6.5, 2, 7, 16));
             pen.strokePath(meridian, 1.1);
             pen.stroke({{2, 10}, {18, 10}}, 1.1);
             pen.stroke({{3.5, 6}, {16.5, 6}}, 1.0);
             pen.stroke({{3.5, 14}, {16.5, 14}}, 1.0);
         }},
        {"trash",
         [](Pen& pen) {
             pen.stroke({{3, 5}, {17, 5}}, 1.5);
             pen.stroke({{7.5, 5}, {8, 2.5}, {12, 2.5}, {12.5, 5}}, 1.3);
             pen.stroke({{4.5, 5}, {5.5, 18}, {14.5, 18}, {15.5, 5}}, 1.5);
             for (double x : {8.0, 12.0}) pen.stroke({{x, 8}, {x, 15}}, 1.1);
         }},
        {"scissors",
         [](Pen& pen) {
             pen.ring({5.5, 14.5}, 2.8, 1.4);
             pen.ring({14.5, 14.5}, 2.8, 1.4);
             pen.stroke({{7.5, 12.5}, {15, 2}}, 1.5);
             pen.stroke({{12.5, 12.5}, {5, 2}}, 1.5);
         }},
        {"paintbrush",
         [](Pen& pen) {
             pen.stroke({{17, 3}, {9, 11}}, 2.2);
             GXMutablePath tip;
             tip.moveTo({9.5, 10.5});
             tip.quadTo({6, 9}, {4.5, 13});
             tip.quadTo({4, 16}, {2.5, 17.5});
             tip.quadTo({8, 17.5}, {9.5, 14});
             tip.closeSubpath();
             pen.fill(tip, pen.configuration.primary);
         }},
        {"fx",
         [](Pen& pen) {
             GXMutablePath f;
             f.moveTo({9.5, 3.5});
             f.quadTo({7, 2.5}, {6.5, 6});
             f.lineTo({5, 17});
             pen.strokePath(f, 1.6);
             pen.stroke({{3.5, 8}, {9, 8}}, 1.5);
             pen.stroke({{11, 9}, {17, 16}}, 1.6);
             pen.stroke({{17, 9}, {11, 16}}, 1.6);
         }},
        {"character.textbox",
         [](Pen& pen) {
             pen.box(GXRect(2, 3, 16, 14), 2.5, 1.4);
             pen.stroke({{6, 14}, {9, 6}, {12, 14}}, 1.4);
             pen.stroke({{7, 11.5}, {11, 11.5}}, 1.2);
             pen.stroke({{14.5, 6}, {14.5, 14}}, 1.2);
         }},
    };
    return table;
}

} // namespace

namespace {

std::vector<DKSymbolImageSource>& sources() {
    static std::vector<DKSymbolImageSource> added;
    return added;
}

const DKSymbolImageSource* sourceFor(std::string_view name) {
    for (const auto& source : sources()) {
        if (std::find(source.names.begin(), source.names.end(), name) != source.names.end()) return &source;
    }
    return nullptr;
}

} // namespace

void DKSymbolImages::addSource(DKSymbolImageSource source) { sources().push_back(std::move(source)); }

std::vector<std::string> DKSymbolImages::names() {
    std::vector<std::string> result;
    for (const auto& [name, drawing] : drawings()) result.push_back(name);
    for (const auto& source : sources()) {
        for (const auto& name : source.names) {
            if (!drawings().count(name) && std::find(result.begin(), result.end(), name) == result.end())
                result.push_back(name);
        }
    }
    return result;
}

bool DKSymbolImages::hasImage(std::string_view name) {
    return drawings().find(name) != drawings().end() || sourceFor(name);
}

std::optional<GXImage> DKSymbolImages::image(std::string_view name, const DKSymbolConfiguration& configuration) {
    const auto found = drawings().find(name);
    if (found == drawings().end()) {
        const DKSymbolImageSource* source = sourceFor(name);
        if (!source || !source->draw) return std::nullopt;
        return source->draw(name, configuration);
    }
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
    QPixmap result = QPixmap::fromImage(DKQImageForDisplay(*drawn));
    result.setDevicePixelRatio(configuration.pixelRatio);
    return result;
}
