// The public symbol layer: an animator it keeps and observes, shown through a template
// image, a presentation layer or a drawing layer, and drawn into 2-D contexts upright.

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXSymbolLayer.h>

#include <DKFoundation/RunLoop.h>
#include <GXGraphics/GXContext.h>

#include "PixelProbes.h"
#include "PresentationSupport.h"
#include "SymbolTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using qxtest::image_pixel;
using qxtest::near;

const std::array<int, 4> red{255, 0, 0, 255}, clear{0, 0, 0, 0};

class Host final : public QXSymbolLayer::Host {
public:
    void frameInserted() override { ++inserted; }
    void setNeedsDisplay() override { ++layouts; }
    void drawingChanged() override { ++drawings; }
    void templateChanged() override { ++templates; }
    void configureSublayer(QXSymbolLayer&, uint32_t type) override { configured.push_back(type); }

    int inserted = 0, layouts = 0, drawings = 0, templates = 0;
    std::vector<uint32_t> configured;
};

// The corner symbol (a square at the top left), red, in a visible 40-point layer.
struct Scene {
    Scene() {
        glyph = QXSymbolGlyphCreateWithData(reinterpret_cast<const uint8_t*>(qxtest::corner_file),
                                            std::strlen(qxtest::corner_file), nullptr);
        EXPECT_TRUE(glyph);
        animator = QXSymbolAnimatorCreate();
        QXSymbolAnimatorSetGlyph(animator, glyph);
        QXSymbolAnimatorSetColorForStyle(animator, QXColor{1, 0, 0, 1}, kQXSymbolStylePrimary);
        layer->setHost(&host);
        layer->setBounds(GXRect(0, 0, 40, 40));
        layer->setContentsScale(1);
        layer->setAnimator(animator);
        layer->didBecomeVisible(true);
    }
    ~Scene() {
        layer.reset();
        if (animator) QXSymbolAnimatorRelease(animator);
        QXSymbolGlyphRelease(glyph);
        dk::RunLoop::main().runPending();
    }

    Host host;
    QXSymbolGlyphRef glyph = nullptr;
    QXSymbolAnimatorRef animator = nullptr;
    std::shared_ptr<QXSymbolLayer> layer = QXSymbolLayer::make();
};

} // namespace

TEST(SymbolLayerObject, EachSublayerShowsTheSymbolUpright) {
    qxtest::ManualPresentationClock clock;
    Scene scene;

    scene.layer->layoutSublayers();
    ASSERT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::templateImage);
    EXPECT_EQ(scene.host.configured, std::vector<uint32_t>{0});
    EXPECT_EQ(scene.host.templates, 1);
    const auto shown = scene.layer->templateImage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->tint.red, 1);
    EXPECT_EQ(shown->tint.blue, 0);
    EXPECT_TRUE(near(image_pixel(shown->image, 8, 8), {255, 255, 255, 255}));
    EXPECT_TRUE(near(image_pixel(shown->image, 8, 30), clear));
    EXPECT_FALSE(scene.layer->takeFrame());

    scene.layer->setDrawingOptions(QXSymbolLayer::neverTemplate);
    scene.layer->layoutSublayers();
    ASSERT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::contents);
    EXPECT_EQ(scene.host.configured, (std::vector<uint32_t>{0, 1}));
    EXPECT_FALSE(scene.layer->templateImage());
    const auto frame = scene.layer->takeFrame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width(), 40u);
    EXPECT_TRUE(near(image_pixel(*frame, 8, 8), red));
    EXPECT_TRUE(near(image_pixel(*frame, 8, 30), clear));

    scene.layer->setDrawingOptions(QXSymbolLayer::neverTemplate | QXSymbolLayer::drawsOnCPU);
    scene.layer->layoutSublayers();
    ASSERT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::drawing);
    EXPECT_EQ(scene.host.configured, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(scene.host.drawings, 1);
    auto bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
    scene.layer->drawSublayer(*bitmap);
    // Layer points run y up: the top-left square is near the top row.
    EXPECT_TRUE(near(qxtest::pixel(*bitmap, 8, 32), red));
    EXPECT_TRUE(near(qxtest::pixel(*bitmap, 8, 8), clear));

    // Hidden: no sublayer.
    scene.layer->didBecomeVisible(false);
    scene.layer->layoutSublayers();
    EXPECT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::none);
}

TEST(SymbolLayerObject, RendersIntoEveryKindOfContext) {
    qxtest::ManualPresentationClock clock;
    Scene scene;
    QXSymbolAnimatorSetCurrentTime(scene.animator, 5);
    auto upright = [](::GXContext& bitmap) {
        EXPECT_TRUE(near(qxtest::pixel(bitmap, 8, 32), red));
        EXPECT_TRUE(near(qxtest::pixel(bitmap, 8, 8), clear));
        EXPECT_TRUE(near(qxtest::pixel(bitmap, 32, 32), clear));
    };
    {
        SCOPED_TRACE("platform context");
        auto bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
        scene.layer->renderInContext(*bitmap);
        upright(*bitmap);
    }
    {
        SCOPED_TRACE("2-D context on a bitmap");
        auto bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
        scene.layer->renderInContext(*QXContext2D::makeWithGXContext(*bitmap));
        upright(*bitmap);
    }
    {
        SCOPED_TRACE("2-D context recording into a display list");
        QXDisplayListRef list = QXDisplayListCreate(false);
        QXContext2D* context = QXDisplayListBeginGXContext(list, 1, 0);
        ASSERT_TRUE(context);
        scene.layer->renderInContext(*context);
        QXDisplayListEndGXContext(list);
        auto bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
        QXDisplayListRenderInContext(list, *QXContext2D::makeWithGXContext(*bitmap), nullptr);
        QXDisplayListRelease(list);
        upright(*bitmap);
    }
    {
        SCOPED_TRACE("colours from the layer's resolver");
        QXSymbolAnimatorSetColorForStyle(scene.animator, QXColorNull, kQXSymbolStylePrimary);
        scene.layer->setStyleResolver(
            std::make_shared<const QXSymbolLayer::StyleResolver>([](QXSymbolStyle, const char*) {
                return QXColor{0, 0, 1, 1};
            }));
        auto bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
        scene.layer->renderInContext(*bitmap);
        EXPECT_TRUE(near(qxtest::pixel(*bitmap, 8, 32), {0, 0, 255, 255}));
    }
    // Rendering leaves the animator's time alone and shows no sublayer.
    EXPECT_EQ(QXSymbolAnimatorGetCurrentTime(scene.animator), 5);
    EXPECT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::none);
}

TEST(SymbolLayerObject, KeepsAndObservesItsAnimator) {
    qxtest::ManualPresentationClock clock;
    Scene scene;
    scene.layer->layoutSublayers();
    const int layouts = scene.host.layouts;

    // A change lays the layer out again; changes after it coalesce until the layer has
    // shown the symbol again.
    QXSymbolAnimatorSetColorForStyle(scene.animator, QXColor{0, 1, 0, 1}, kQXSymbolStylePrimary);
    dk::RunLoop::main().runPending();
    EXPECT_EQ(scene.host.layouts, layouts + 1);
    QXSymbolAnimatorSetColorForStyle(scene.animator, QXColor{0, 0, 1, 1}, kQXSymbolStylePrimary);
    dk::RunLoop::main().runPending();
    EXPECT_EQ(scene.host.layouts, layouts + 1);
    scene.layer->layoutSublayers();
    EXPECT_EQ(scene.layer->templateImage()->tint.blue, 1);
    QXSymbolAnimatorSetColorForStyle(scene.animator, QXColor{1, 0, 0, 1}, kQXSymbolStylePrimary);
    dk::RunLoop::main().runPending();
    EXPECT_EQ(scene.host.layouts, layouts + 2);

    // The same resolver again lays nothing out; a new one does.
    auto resolver = std::make_shared<const QXSymbolLayer::StyleResolver>([](QXSymbolStyle, const char*) {
        return QXColor{0, 1, 0, 1};
    });
    scene.layer->setStyleResolver(resolver);
    const int after = scene.host.layouts;
    scene.layer->setStyleResolver(resolver);
    EXPECT_EQ(scene.host.layouts, after);
    EXPECT_EQ(scene.layer->resolveStyle(kQXSymbolStylePrimary, nullptr).green, 1);

    // The layer holds the animator: the caller's release leaves it showing.
    QXSymbolAnimatorRelease(scene.animator);
    QXSymbolAnimatorRef held = scene.layer->animator();
    scene.animator = nullptr;
    ASSERT_TRUE(held);
    scene.layer->layoutSublayers();
    EXPECT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::templateImage);
    scene.layer->setAnimator(nullptr);
    EXPECT_EQ(scene.layer->animator(), nullptr);
    scene.layer->layoutSublayers();
    EXPECT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::none);
}
