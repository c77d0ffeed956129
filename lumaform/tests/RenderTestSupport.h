#pragma once

// Small render models for the pixel probes: solid SVG shapes, a probe that reads
// straight colours from a rendered picture, and one call that renders.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <DKFoundation/DKBase.h>
#include <GXGraphics/GXImageCodecs.h>
#include <Lumaform/Lumaform.h>
#include <Scalvex/SCXDocument.h>
#include <Vantrel/QXDevice.h>

#include "raster/Compositing.h"

namespace lmf::testing {

inline DKRef<SCXDocumentRef> svg(const std::string& text) {
    auto data =
        DKRef<DKDataRef>::adopt(DKDataCreate(reinterpret_cast<const uint8_t*>(text.data()), DKIndex(text.size())));
    return DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(data.get(), nullptr));
}

// A 100 x 100 document holding one shape ("circle" or "rect") in the colour given.
inline DKRef<SCXDocumentRef> shape(const std::string& kind, const std::string& color) {
    const std::string body = kind == "circle" ? "<circle cx='50' cy='50' r='50' fill='" + color + "'/>"
                                              : "<rect width='100' height='100' fill='" + color + "'/>";
    return svg("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>" + body + "</svg>");
}

inline Icon::Element element(DKRef<SCXDocumentRef> document, GXRect bounds) {
    Icon::Element e{Icon::Element::Contents::svg(std::move(document)),
                    bounds,
                    std::nullopt,
                    1,
                    Icon::BlendMode::normal,
                    true,
                    Appearance(0)};
    return e;
}

inline Icon::Layer layer(std::vector<Icon::Element> elements,
                         std::optional<Icon::GlassMaterial> material = std::nullopt) {
    return {std::move(elements), 1, Icon::BlendMode::normal, material, true, Appearance(0)};
}

inline IconColor p3(double r, double g, double b, double a = 1) { return IconColor(GXColor::displayP3(r, g, b, a)); }

// A glass with only the named effect on.
inline Icon::GlassMaterial plainGlass() { return {false, Icon::GlassMaterial::ShadowStyle::none, 0, 0, 0}; }

struct RenderRequest {
    IconStyle style{IconPlatform::main, IconStyle::SystemAppearance::light, IconStyle::RenderingMode::color()};
    GlobalConfiguration global;
    GXSize points{100, 100};
    std::int64_t scale = 1;
};

inline std::optional<GXImage> render(const Icon& icon, const RenderRequest& request = {}) {
    FinalizedIcon finalized({icon, request.style, std::nullopt}, {request.points, request.scale},
                            QXDevice::sharedDefaultDevice());
    return finalized.renderedIcon(request.global);
}

// Straight colour of the picture at a pixel (rows from the top), in 0...1.
struct Probe {
    double r, g, b, a;
};
inline Probe probe(const GXImage& image, std::size_t x, std::size_t y) {
    const auto bytes = image.straightRGBA8();
    const uint8_t* p = bytes.data() + (y * image.width() + x) * 4;
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

// Writes the picture to $LUMAFORM_TEST_OUTPUT/<name>.png when that folder is set,
// for looking at a failing probe.
inline void keep(const GXImage& image, const std::string& name) {
    if (const char* folder = std::getenv("LUMAFORM_TEST_OUTPUT")) {
        const auto png = GXImageEncodePNG(image);
        if (FILE* f = std::fopen((std::string(folder) + "/" + name + ".png").c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
}

// The rows of a coverage mask made from whole rows of bytes (`width` a row), covered from
// each row's begin to its end, with a full run per row when one is given (none when not).
inline CoverageRows wholeRows(const std::vector<std::uint8_t>& coverage, std::size_t width,
                              const std::vector<std::uint32_t>& rowBegin, const std::vector<std::uint32_t>& rowEnd,
                              const std::vector<std::uint32_t>& solidBegin = {},
                              const std::vector<std::uint32_t>& solidEnd = {}) {
    CoverageRows rows;
    for (std::size_t y = 0; y < rowBegin.size(); ++y) {
        const std::uint32_t solid = solidBegin.empty() ? rowEnd[y] : solidBegin[y];
        const std::uint32_t solidAfter = solidEnd.empty() ? rowEnd[y] : solidEnd[y];
        rows.addRow(coverage.data() + y * width, rowBegin[y], solid, solidAfter, rowEnd[y]);
    }
    return rows;
}

} // namespace lmf::testing
