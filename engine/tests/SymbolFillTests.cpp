// Symbol layers filled with more than a colour: gradients that shade a layer's colour along
// its axis (chosen by the glyph, the layer and the rendering options), and images stretched
// over a multicolour layer. SymbolTests refuses the hostile files that carry them.

#include <Vantrel/QXColor.h>
#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayListContents.h>

#include <DKFoundation/Base64.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImageCodecs.h>

#include "PixelProbes.h"
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "symbolanimation/Presentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace QX::Symbol;
using QX::refcounted_ptr;

std::string file(const std::string& root_attributes, const std::string& layers) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" symbol-alignment="0 0 40 40" )"
           R"(symbol-cap-height="28" symbol-baseline="34" symbol-point-size="40" )" +
           root_attributes + ">" + layers + "</svg>";
}

refcounted_ptr<VectorGlyph> read(const std::string& text, std::string& error) {
    return VectorGlyph::read({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
}

// The animator's symbol drawn into a 40-point bitmap; probes take glyph points (y down).
struct Drawn {
    std::unique_ptr<::GXContext> bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
    std::array<int, 4> at(int x, int y) const { return qxtest::pixel(*bitmap, size_t(x), size_t(39 - y)); }
};

Drawn draw(Animator& animator) {
    QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 0);
    QX::DisplayList::List list(false);
    list.ensure_contents();
    QX::DisplayList::set_ctm(list.state(), GXAffineTransform(1, 0, 0, -1, 0, 40));
    presentation.draw(list.state(), 1, nullptr, nullptr);
    QX::DisplayList::Contents* contents = list.move_contents();
    Drawn drawn;
    QXDisplayListContentsRenderInContext(reinterpret_cast<QXDisplayListContentsRef>(contents),
                                         *QXContext2D::makeWithGXContext(*drawn.bitmap), nullptr);
    contents->release();
    return drawn;
}

std::array<int, 4> bytes(QXColor c) {
    return {int(std::lround(c.red * 255)), int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)),
            int(std::lround(c.alpha * 255))};
}

constexpr QXColor fill_blue{0.2f, 0.4f, 0.8f, 1};

// A symbol of one full-size layer (plus its attributes) in blue, drawn.
struct Shaded {
    Shaded(const std::string& root, const std::string& layer, uint32_t options = 0) {
        std::string error;
        glyph = read(file(root, "<g symbol-modes=\"monochrome\" " + layer +
                                    R"(><rect x="0" y="0" width="40" height="40"/></g>)"),
                     error);
        EXPECT_TRUE(glyph) << error;
        animator.set_glyph(glyph.get());
        animator.set_color(kQXSymbolStylePrimary, fill_blue);
        animator.set_rendering_options(options);
        drawn = draw(animator);
    }
    bool flat() const { return qxtest::difference(drawn.at(20, 2), drawn.at(20, 37)) <= 2; }

    refcounted_ptr<VectorGlyph> glyph;
    Animator animator;
    Drawn drawn;
};

} // namespace

TEST(SymbolFills, GradientsShadeWhereTheGlyphLayerAndOptionsSay) {
    // The colour's two stops by the gradient style the layers use, from the top of the fill
    // rectangle down (the default axis runs at 90 degrees).
    QXColor stops[2];
    double locations[2];
    ASSERT_TRUE(QXColorMakeGradient(1, 1, 2, stops, locations, fill_blue));
    ASSERT_EQ(locations[0], 0);
    {
        const Shaded shaded(R"(symbol-fill-style="gradient")", "");
        EXPECT_FALSE(shaded.flat());
        // Past the given colour's location the layer is that colour; at the top, the other stop.
        EXPECT_LE(qxtest::difference(shaded.drawn.at(20, 37), bytes(stops[1])), 2);
        EXPECT_LE(qxtest::difference(shaded.drawn.at(20, 0), bytes(stops[0])), 4);
        EXPECT_GT(qxtest::difference(shaded.drawn.at(20, 0), bytes(stops[1])), 8);
    }
    const struct {
        const char* what;
        const char* root;
        const char* layer;
        uint32_t options;
        bool flat;
    } cases[] = {
        {"a flat glyph", "", "", 0, true},
        {"a shaded glyph's flat layer", R"(symbol-fill-style="gradient")", R"(symbol-gradient="flat")", 0, true},
        {"every layer asked for", R"(symbol-fill-style="gradient")", R"(symbol-gradient="flat")", 2, false},
        {"every layer of a flat glyph asked for", "", R"(symbol-gradient="flat")", 2, false},
        {"layers not kept flat asked for", "", "", 1, false},
        {"a flat layer where those not kept flat are asked for", "", R"(symbol-gradient="flat")", 1, true},
        {"a shaded glyph, other options", R"(symbol-fill-style="gradient")", "", 4, false},
    };
    for (const auto& c : cases) {
        const Shaded shaded(c.root, c.layer, c.options);
        EXPECT_EQ(shaded.flat(), c.flat) << c.what;
        if (c.flat) EXPECT_LE(qxtest::difference(shaded.drawn.at(20, 20), bytes(fill_blue)), 2) << c.what;
    }
}

TEST(SymbolFills, AGradientSpansTheLayerOrTheGlyph) {
    // The lower half of the glyph: spread over the glyph, its top is half way down the
    // gradient; over its own bounds, its top is the gradient's start.
    auto top_and_bottom = [](const char* frame) {
        std::string error;
        auto glyph =
            read(file(R"(symbol-fill-style="gradient")", std::string(R"(<g symbol-modes="monochrome" )") + frame +
                                                             R"(><rect x="0" y="20" width="40" height="20"/></g>)"),
                 error);
        EXPECT_TRUE(glyph) << error;
        Animator animator;
        animator.set_glyph(glyph.get());
        animator.set_color(kQXSymbolStylePrimary, fill_blue);
        const Drawn drawn = draw(animator);
        return std::make_pair(drawn.at(20, 20), drawn.at(20, 39));
    };
    QXColor stops[2];
    double locations[2];
    ASSERT_TRUE(QXColorMakeGradient(1, 1, 2, stops, locations, fill_blue));
    const auto [own_top, own_bottom] = top_and_bottom(R"(symbol-fill-frame="layer")");
    const auto [glyph_top, glyph_bottom] = top_and_bottom("");
    EXPECT_LE(qxtest::difference(own_top, bytes(stops[0])), 4);
    EXPECT_GT(qxtest::difference(glyph_top, bytes(stops[0])), 8);
    EXPECT_LE(qxtest::difference(own_bottom, bytes(stops[1])), 2);
    EXPECT_LE(qxtest::difference(glyph_bottom, bytes(stops[1])), 2);
}

namespace {

// A data URL of a PNG image of the straight RGBA pixels.
std::string png_url(size_t width, size_t height, std::vector<uint8_t> rgba) {
    const GXImage image = GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(),
                                                  {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                                  std::move(rgba));
    const std::vector<uint8_t> png = GXImageEncodePNG(image);
    return "data:image/png;base64," + dk::base64Encode(png.data(), png.size());
}

} // namespace

TEST(SymbolFills, AnImageFillsItsMulticolourLayerAndNoOther) {
    const std::string url = png_url(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
    std::string error;
    auto glyph = read(file("", R"(<g symbol-modes="monochrome multicolor" symbol-fill-image=")" + url +
                                   R"("><rect x="10" y="10" width="20" height="20" fill="#0f0"/></g>)"),
                      error);
    ASSERT_TRUE(glyph) << error;
    Animator animator;
    animator.set_glyph(glyph.get());
    animator.set_color(kQXSymbolStylePrimary, QXColor{0, 0, 0, 1});

    // Multicolour: the image stretched over the layer's own bounds, left pixel red, right blue.
    animator.set_rendering_mode(kQXSymbolRenderingModeMulticolor);
    {
        const QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 0);
        EXPECT_TRUE(presentation.style_mask() & (1u << kQXSymbolStyleCustom));
        EXPECT_FALSE(presentation.template_image().image);
    }
    const Drawn multicolour = draw(animator);
    EXPECT_LE(qxtest::difference(multicolour.at(12, 20), {255, 0, 0, 255}), 2);
    EXPECT_LE(qxtest::difference(multicolour.at(27, 20), {0, 0, 255, 255}), 2);
    EXPECT_EQ(multicolour.at(5, 20)[3], 0);
    EXPECT_EQ(multicolour.at(35, 20)[3], 0);

    // Other modes paint the colour.
    animator.set_rendering_mode(kQXSymbolRenderingModeMonochrome);
    const Drawn monochrome = draw(animator);
    EXPECT_LE(qxtest::difference(monochrome.at(12, 20), {0, 0, 0, 255}), 2);
    EXPECT_LE(qxtest::difference(monochrome.at(27, 20), {0, 0, 0, 255}), 2);
}
