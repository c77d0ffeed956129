// The public symbol layer: an animator it keeps and observes, shown through a template
// image, a presentation layer or a drawing layer, and drawn into 2-D contexts upright.

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXSymbolLayer.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONCoding.h>
#include <DKFoundation/RunLoop.h>
#include <GXGraphics/GXContext.h>

#include "PixelProbes.h"
#include "PresentationSupport.h"
#include "SymbolTestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qxtest::image_pixel;
using qxtest::near;

// Probes compare red, green, blue and alpha as integers from 0 to 255; clear means zero alpha, so
// a probe outside the square also fails on a stray background.
const std::array<int, 4> rgba_red{255, 0, 0, 255}, rgba_clear{0, 0, 0, 0};

// Stands in for the layer's owner by counting callbacks and doing nothing else, so no request
// leads to a layout by itself: a test calls layoutSublayers() when it wants one and compares the
// counts around it.
class Host final : public QXSymbolLayer::Host {
public:
    void frameInserted() override { ++inserted; }
    void setNeedsDisplay() override { ++layouts; }
    void drawingChanged() override { ++drawings; }
    void templateChanged() override { ++templates; }
    void configureSublayer(QXSymbolLayer&, uint32_t type) override { configured.push_back(type); }
    // Notes the asker before answering, so a test can tell that the layer consulted its host even
    // when the answer is null.
    QXDevice* defaultDevice(QXSymbolLayer& layer) override {
        askedBy = &layer;
        return device;
    }

    int inserted = 0, layouts = 0, drawings = 0, templates = 0;
    // The type numbers in the order they arrive. A layer going from template image to presentation
    // layer to drawing layer leaves 0, 1, 2 here, so a repeated or skipped configuration changes
    // the vector.
    std::vector<uint32_t> configured;
    QXDevice* device = nullptr;
    QXSymbolLayer* askedBy = nullptr;
};

// The corner symbol (a square at the top left), red, in a visible 40-point layer.
struct Scene {
    // The host is attached before the other setters run, so requests made during setup are counted
    // too. Tests that care about layout counts therefore take a baseline first instead of
    // expecting zero.
    Scene() {
        glyph = QXSymbolGlyphCreateWithData(reinterpret_cast<const uint8_t*>(qxtest::corner_file),
                                            std::strlen(qxtest::corner_file), nullptr);
        // An expectation rather than an assertion, because gtest's fatal assertions return from
        // the function and cannot be used in a constructor. Setup carries on after a failure here.
        EXPECT_TRUE(glyph);
        animator = QXSymbolAnimatorCreate();
        QXSymbolAnimatorSetGlyph(animator, glyph);
        QXSymbolAnimatorSetColorForStyle(animator, QXColor{1, 0, 0, 1}, kQXSymbolStylePrimary);
        layer->setHost(&host);
        layer->setBounds(GXRect(0, 0, 40, 40));
        // One pixel per point, so the 40-point layer gives a 40-pixel frame and the probes can use
        // point coordinates unchanged.
        layer->setContentsScale(1);
        layer->setAnimator(animator);
        layer->didBecomeVisible(true);
    }
    // The layer goes first, while the animator, glyph and host it was given still exist. Running
    // the pending main-loop work last lets anything this scene queued finish before the host is
    // destroyed and before the next test starts.
    ~Scene() {
        layer.reset();
        if (animator) QXSymbolAnimatorRelease(animator);
        QXSymbolGlyphRelease(glyph);
        dk::RunLoop::main().runPending();
    }

    // Declared ahead of the layer and so destroyed after it: the layer is handed this object's
    // bare address.
    Host host;
    QXSymbolGlyphRef glyph = nullptr;
    // The scene owns one reference and gives it up in the destructor. A test that releases it
    // early must set this to null, or it would be released twice.
    QXSymbolAnimatorRef animator = nullptr;
    std::shared_ptr<QXSymbolLayer> layer = QXSymbolLayer::make();
};

} // namespace

// Takes one layer through all its sublayer kinds by changing the drawing options. Each change is
// followed by layoutSublayers(), since the kind is checked only after a layout. The clock is
// declared before the scene so that it outlives it.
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
    // The template is a white mask and the red is carried by the tint alone, so the pixel inside
    // the square is white. Image rows count from the top: (8, 8) is in the corner square and (8,
    // 30) lies below it.
    EXPECT_TRUE(near(image_pixel(shown->image, 8, 8), {255, 255, 255, 255}));
    EXPECT_TRUE(near(image_pixel(shown->image, 8, 30), rgba_clear));
    // A template image is not delivered as a frame, so there is none to take until the
    // presentation layer is in use.
    EXPECT_FALSE(scene.layer->takeFrame());

    scene.layer->setDrawingOptions(QXSymbolLayer::neverTemplate);
    scene.layer->layoutSublayers();
    ASSERT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::contents);
    EXPECT_EQ(scene.host.configured, (std::vector<uint32_t>{0, 1}));
    EXPECT_FALSE(scene.layer->templateImage());
    // Unlike the template, the frame has the colour already drawn in, so the same two probes now
    // expect red and clear.
    const auto frame = scene.layer->takeFrame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width(), 40u);
    EXPECT_TRUE(near(image_pixel(*frame, 8, 8), rgba_red));
    EXPECT_TRUE(near(image_pixel(*frame, 8, 30), rgba_clear));

    scene.layer->setDrawingOptions(QXSymbolLayer::neverTemplate | QXSymbolLayer::drawsOnCPU);
    scene.layer->layoutSublayers();
    ASSERT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::drawing);
    EXPECT_EQ(scene.host.configured, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(scene.host.drawings, 1);
    auto bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
    // The drawing sublayer paints on demand into whatever context it is handed, so the test
    // supplies the bitmap. Its rows count from the bottom: row 32 of 40 is row 39 - 32 = 7 from
    // the top, inside the square.
    scene.layer->drawSublayer(*bitmap);
    // Layer points run y up: the top-left square is near the top row.
    EXPECT_TRUE(near(qxtest::pixel(*bitmap, 8, 32), rgba_red));
    EXPECT_TRUE(near(qxtest::pixel(*bitmap, 8, 8), rgba_clear));

    // Hidden: no sublayer.
    scene.layer->didBecomeVisible(false);
    scene.layer->layoutSublayers();
    EXPECT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::none);
}

// Calls renderInContext() without ever laying the layer out, so the drawing cannot depend on a
// sublayer. The four blocks share one scene, and the block that changes the colours has to come
// last because the others expect red.
TEST(SymbolLayerObject, RendersIntoEveryKindOfContext) {
    qxtest::ManualPresentationClock clock;
    Scene scene;
    // A time other than zero, so that a render which reset or advanced the animator would show in
    // the check at the end.
    QXSymbolAnimatorSetCurrentTime(scene.animator, 5);
    // One probe inside the square and two that catch flips: (8, 8) would be red if the picture
    // were upside down, and (32, 32) if it were mirrored left to right.
    auto upright = [](::GXContext& bitmap) {
        EXPECT_TRUE(near(qxtest::pixel(bitmap, 8, 32), rgba_red));
        EXPECT_TRUE(near(qxtest::pixel(bitmap, 8, 8), rgba_clear));
        EXPECT_TRUE(near(qxtest::pixel(bitmap, 32, 32), rgba_clear));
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
        // Between begin and end the drawing is only recorded. The bitmap receives pixels when the
        // list is rendered below, so this block checks that the orientation survives both
        // recording and playback.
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
        // With the animator's own colour cleared, the style has to be resolved by the layer. The
        // resolver answers blue, so a leftover red would be told apart.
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
    // Setup and the first layout may already have made requests, so the checks below count from
    // here.
    const int layouts = scene.host.layouts;

    // A change lays the layer out again; changes after it coalesce until the layer has
    // shown the symbol again.
    QXSymbolAnimatorSetColorForStyle(scene.animator, QXColor{0, 1, 0, 1}, kQXSymbolStylePrimary);
    // Pending main-loop work runs before the count is read, so a request that arrives later than
    // the change itself is still seen.
    dk::RunLoop::main().runPending();
    EXPECT_EQ(scene.host.layouts, layouts + 1);
    QXSymbolAnimatorSetColorForStyle(scene.animator, QXColor{0, 0, 1, 1}, kQXSymbolStylePrimary);
    dk::RunLoop::main().runPending();
    EXPECT_EQ(scene.host.layouts, layouts + 1);
    scene.layer->layoutSublayers();
    // The blue change asked for no layout of its own, yet its colour is shown: coalescing drops
    // the request, not the change. This layout also rearms the layer, so the next change is
    // counted again.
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
    // Passes the same shared object, which is what makes it the same resolver here.
    scene.layer->setStyleResolver(resolver);
    EXPECT_EQ(scene.host.layouts, after);
    // Asks the resolver directly: the answer is green although the animator still has its own red
    // for this style.
    EXPECT_EQ(scene.layer->resolveStyle(kQXSymbolStylePrimary, nullptr).green, 1);

    // The layer holds the animator: the caller's release leaves it showing.
    QXSymbolAnimatorRelease(scene.animator);
    QXSymbolAnimatorRef held = scene.layer->animator();
    // The scene's reference is already gone, so clearing the pointer keeps the destructor from
    // releasing it again.
    scene.animator = nullptr;
    ASSERT_TRUE(held);
    scene.layer->layoutSublayers();
    EXPECT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::templateImage);
    // Ends the layer's hold as well, so the held pointer must not be used from here on.
    scene.layer->setAnimator(nullptr);
    EXPECT_EQ(scene.layer->animator(), nullptr);
    scene.layer->layoutSublayers();
    EXPECT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::none);
}

TEST(SymbolLayerObject, TheDefaultDeviceIsTheHostsAnswer) {
    auto layer = QXSymbolLayer::make();
    EXPECT_EQ(layer->defaultDevice(), nullptr) << "no host";

    Host host;
    layer->setHost(&host);
    EXPECT_EQ(layer->defaultDevice(), nullptr) << "a host without an answer";
    EXPECT_EQ(host.askedBy, layer.get());

    host.device = QXDevice::sharedDefaultDevice();
    // Stops where no device is available, since comparing null with null below would prove
    // nothing.
    ASSERT_TRUE(host.device);
    EXPECT_EQ(layer->defaultDevice(), host.device);

    // Asked each time: a host that changes its mind is heard.
    Host other;
    // This host has no device, so a null answer shows that the earlier host's device was not
    // remembered.
    layer->setHost(&other);
    EXPECT_EQ(layer->defaultDevice(), nullptr);
    // Also detaches the layer from a local host that is destroyed before it.
    layer->setHost(nullptr);
    EXPECT_EQ(layer->defaultDevice(), nullptr);
}

// The copy the window system shows takes the symbol and how it is drawn, but none of what
// the layer shows now: it has no host and no sublayer, and it is hidden until told.
TEST(SymbolLayerObject, APresentationCopyDrawsTheSameSymbol) {
    qxtest::ManualPresentationClock clock;
    Scene scene;
    QXSymbolAnimatorSetColorForStyle(scene.animator, QXColorNull, kQXSymbolStylePrimary);
    const QXSymbolLayer::SymbolTransform moved{{0.5, 0.5}, {4, 2}};
    auto styles = std::make_shared<const QXSymbolLayer::StyleResolver>([](QXSymbolStyle, const char*) {
        return QXColor{0, 0, 1, 1};
    });
    auto fills = std::make_shared<const QXSymbolLayer::FillResolver>(
        [](QXFillRef, GXRect, QXSymbolStyle, const char*) { return false; });
    // The settings from here on differ from the scene's, such as 30 points instead of 40 and a
    // scale of 2 instead of 1, so a copy left at its defaults would be noticed.
    scene.layer->setBounds(GXRect(0, 0, 30, 30));
    scene.layer->setContentsScale(2);
    scene.layer->setSymbolTransform(moved);
    scene.layer->setDrawingOptions(QXSymbolLayer::drawsOnCPU);
    scene.layer->setStyleResolver(styles);
    scene.layer->setFillResolver(fills);
    // Gives the original a live sublayer, so finding none in the copy shows that this state was
    // not taken along.
    scene.layer->layoutSublayers();
    ASSERT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::drawing);

    const auto copy = QXSymbolLayer::makeWithLayer(*scene.layer);
    EXPECT_EQ(copy->animator(), scene.animator);
    EXPECT_EQ(copy->symbolTransform(), moved);
    EXPECT_EQ(copy->drawingOptions(), uint32_t(QXSymbolLayer::drawsOnCPU));
    EXPECT_EQ(copy->styleResolver(), styles);
    EXPECT_EQ(copy->fillResolver(), fills);
    EXPECT_EQ(copy->bounds(), GXRect(0, 0, 30, 30));
    EXPECT_EQ(copy->contentsScale(), 2);
    EXPECT_EQ(copy->sublayer(), QXSymbolLayer::Sublayer::none);
    EXPECT_EQ(copy->defaultDevice(), nullptr) << "the host stays with the layer";
    copy->layoutSublayers();
    EXPECT_EQ(copy->sublayer(), QXSymbolLayer::Sublayer::none) << "hidden until told";

    // Both draw the symbol alike: blue from the copied resolver, at the copied transform.
    auto original = ::GXContext::makeBitmap(30, 30, GXColorSpace::sRGB());
    auto copied = ::GXContext::makeBitmap(30, 30, GXColorSpace::sRGB());
    scene.layer->renderInContext(*original);
    copy->renderInContext(*copied);
    int blue = 0;
    // Compares all 30 x 30 = 900 pixels and stops at the first difference. Counting the blue ones
    // matters because two empty bitmaps would also match.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            const auto a = qxtest::pixel(*original, x, y);
            ASSERT_EQ(a, qxtest::pixel(*copied, x, y)) << x << ", " << y;
            blue += near(a, {0, 0, 255, 255});
        }
    }
    EXPECT_GT(blue, 0);
    copy->didBecomeVisible(true);
    copy->layoutSublayers();
    EXPECT_EQ(copy->sublayer(), QXSymbolLayer::Sublayer::drawing);
    EXPECT_EQ(copy->sublayerFrame(), scene.layer->sublayerFrame());
}

namespace {

// Errors from the coder pass through to the caller. The text itself must be valid JSON, because a
// syntax error would throw the parser's own exception before the coder is reached.
std::shared_ptr<QXSymbolLayer> decode_layer(const std::string& text) {
    const nlohmann::json json = nlohmann::json::parse(text);
    return QXSymbolLayer::makeWithCoder(dk::Decoder(json));
}

} // namespace

// An archive keeps the layer's geometry only: the symbol, its transform, resolvers and
// drawing options start afresh, and a malformed archive is refused with the coder's error.
TEST(SymbolLayerObject, AnArchivedLayerKeepsItsGeometryAndStartsItsSymbolAfresh) {
    qxtest::ManualPresentationClock clock;
    const auto read = decode_layer(R"({"bounds": [2, 3, 40, 30], "contentsScale": 2})");
    EXPECT_EQ(read->bounds(), GXRect(2, 3, 40, 30));
    EXPECT_EQ(read->contentsScale(), 2);
    EXPECT_EQ(read->symbolTransform(), QXSymbolLayer::SymbolTransform());
    EXPECT_EQ(read->drawingOptions(), 0u);
    EXPECT_FALSE(read->animator());
    EXPECT_FALSE(read->styleResolver());
    EXPECT_FALSE(read->fillResolver());

    // Missing keys are no error: the bounds fall back to an empty rectangle and the scale to 1.
    const auto fresh = decode_layer("{}");
    EXPECT_EQ(fresh->bounds(), GXRect());
    EXPECT_EQ(fresh->contentsScale(), 1);

    struct Case {
        const char* text;
        long code;
    };
    // A value of the wrong JSON kind, such as a string for the bounds, is a type mismatch. One of
    // the right kind with unusable content, such as three numbers, a negative width or a scale of
    // zero, is corrupted data.
    for (const Case& c :
         {Case{"[]", DKCodingTypeMismatchError}, Case{R"({"bounds": "wide"})", DKCodingTypeMismatchError},
          Case{R"({"bounds": [0, 0, 1]})", DKCodingDataCorruptedError},
          Case{R"({"bounds": [0, 0, -1, 4]})", DKCodingDataCorruptedError},
          Case{R"({"contentsScale": 0})", DKCodingDataCorruptedError},
          Case{R"({"contentsScale": -2})", DKCodingDataCorruptedError}}) {
        SCOPED_TRACE(c.text);
        try {
            decode_layer(c.text);
            // Reached only when decoding returned normally. An exception of another type is not
            // caught below and fails the test through gtest.
            ADD_FAILURE() << "accepted";
        } catch (const DKError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
    }
}

// The switch is read once per process, so the layer that sees it runs in a process of its
// own.
TEST(SymbolLayerObjectDeathTest, DebugBackgroundsTellWhichSublayerShowsTheSymbol) {
    // This style runs the test binary afresh for the child instead of continuing in a fork. A
    // plain fork would inherit the switch as already read if an earlier test had caused that.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations failing in the child would not reach the parent, so faults are gathered as text
    // and reported through stderr and the exit code. The scene sits in its own braces because
    // std::exit does not destroy locals. A background alpha of 0.5 is about 128 of 255, and the
    // frame probe accepts 126 to 130.
    EXPECT_EXIT(
        {
            setenv("QX_COLOR_SYMBOLS", "1", 1);
            qxtest::ManualPresentationClock clock;
            std::string faults;
            {
                Scene scene;
                scene.layer->setBounds(GXRect(0, 0, 64, 48));
                auto expect = [&](QXSymbolLayer::Sublayer kind, QXColor color, const char* name) {
                    // Exact float comparison works here because 0, 0.5 and 1 are all represented
                    // exactly.
                    const auto shown = scene.layer->sublayerBackgroundColor();
                    if (scene.layer->sublayer() != kind) faults += std::string(name) + ": another sublayer; ";
                    if (!shown || shown->red != color.red || shown->green != color.green || shown->blue != color.blue ||
                        shown->alpha != color.alpha) {
                        faults += std::string(name) + ": another background; ";
                    }
                };
                scene.layer->layoutSublayers();
                expect(QXSymbolLayer::Sublayer::templateImage, {0, 1, 0, 0.5f}, "template image");
                const auto image = scene.layer->templateImage();
                if (!image || image->frame != GXRect(0, 0, 64, 48)) faults += "the template does not fill the layer; ";
                scene.layer->setDrawingOptions(QXSymbolLayer::neverTemplate);
                scene.layer->layoutSublayers();
                expect(QXSymbolLayer::Sublayer::contents, {1, 1, 0, 0.5f}, "presentation layer");
                // The presentation layer's frame shows its background around the symbol.
                const auto frame = scene.layer->takeFrame();
                if (!frame || std::abs(image_pixel(*frame, 8, 30)[3] - 128) > 2) faults += "no see-through frame; ";
                scene.layer->setDrawingOptions(QXSymbolLayer::neverTemplate | QXSymbolLayer::drawsOnCPU);
                scene.layer->layoutSublayers();
                expect(QXSymbolLayer::Sublayer::drawing, {1, 0, 0, 0.5f}, "drawing layer");
                scene.layer->didBecomeVisible(false);
                scene.layer->layoutSublayers();
                if (scene.layer->sublayerBackgroundColor()) faults += "a background without a sublayer; ";
            }
            std::fputs(faults.c_str(), stderr);
            std::exit(faults.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    // Without the switch no sublayer has a background.
    if (std::getenv("QX_COLOR_SYMBOLS")) GTEST_SKIP() << "QX_COLOR_SYMBOLS is set for the whole run";
    // Back in the parent, whose environment the child's setenv did not touch.
    qxtest::ManualPresentationClock clock;
    Scene scene;
    scene.layer->layoutSublayers();
    EXPECT_EQ(scene.layer->sublayer(), QXSymbolLayer::Sublayer::templateImage);
    EXPECT_FALSE(scene.layer->sublayerBackgroundColor());
}
