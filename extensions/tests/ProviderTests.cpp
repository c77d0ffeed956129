// The two providers answering requests in this process, through the host's
// run loop as the executables run them.

#include "ExtensionTestSupport.h"

#include <ExtensionHost.h>
#include <PreviewProvider.h>
#include <ThumbnailProvider.h>

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryModel/Rendition.h>

#include <GXGraphics/GXColorSpace.h>

#include <gtest/gtest.h>

namespace facetry {
namespace {

using namespace facetry::testing;

// What a provider answered: its reply or error, and how often it answered.
template <typename Reply>
struct Answer {
    std::optional<Reply> reply;
    std::optional<DKError> error;
    // Counted rather than flagged, so that a provider answering twice is told apart from one
    // answering once; it stays 0 when no answer came.
    int calls = 0;
};

// Serves one request as the executables do; `ask` hands the completion handler
// to the provider.
template <typename Reply, typename Ask>
Answer<Reply> serve(const Ask& ask) {
    // Filled in through a reference from the completion handler, so the handler must have run
    // before serveOneRequest returns and this frame ends. The stop function is copied into the
    // handler instead, because a provider may keep the handler after its own method has returned.
    Answer<Reply> answer;
    host::serveOneRequest([&](std::function<void()> stop) {
        ask([&answer, stop](std::optional<Reply> reply, std::optional<DKError> error) {
            answer.reply = std::move(reply);
            answer.error = std::move(error);
            ++answer.calls;
            // Comes last, so that the answer is complete before the loop is told to end.
            stop();
        });
    });
    return answer;
}

Answer<host::ThumbnailReply> askForThumbnail(const std::string& path, GXSize maximumSize) {
    ThumbnailProvider provider;
    return serve<host::ThumbnailReply>([&](auto completion) {
        provider.provideThumbnailForFileRequest({DKURL::fileURL(path), maximumSize}, completion);
    });
}

Answer<host::PreviewReply> askForPreview(const std::string& path) {
    PreviewProvider provider;
    return serve<host::PreviewReply>(
        [&](auto completion) { provider.providePreviewForFileRequest({DKURL::fileURL(path)}, completion); });
}

// Runs a thumbnail reply's drawing block into a bitmap of its context size.
std::pair<bool, GXImage> drawThumbnail(const host::ThumbnailReply& reply) {
    // The context size is taken as whole pixels, one per unit, so the positions checked by the
    // tests are positions in the reply's own coordinates.
    auto context =
        GXContext::makeBitmap(size_t(reply.contextSize.width), size_t(reply.contextSize.height), GXColorSpace::sRGB());
    // The drawing block takes no context argument and looks up the current one, so the scope has
    // to be open while the block runs.
    host::CurrentGraphicsContext::Scope current(context.get());
    const bool drawn = reply.drawingBlock();
    // The bitmap is returned even when the block reports false, which lets the caller check that a
    // failure reply left it clear.
    return {drawn, context->makeImage()};
}

TEST(ThumbnailProvider, TheIconIsInsetBySevenAndAHalfPercentRoundedUp) {
    struct Case {
        GXSize maximum;
        GXRect expected;
    };
    // A width of 512 gives 38.4, so a margin of 39 and 512 - 78 = 434 left. A side of 3 gives
    // 0.225, so a margin of 1 and one pixel left. A side of 2 would have nothing left and loses
    // its margin, independently of the other side.
    const Case cases[] = {
        {GXSize(256, 256), GXRect(20, 20, 216, 216)}, // 19.2 rounds up to 20
        {GXSize(512, 256), GXRect(39, 20, 434, 216)}, // each side on its own: the icon is stretched
        {GXSize(128, 128), GXRect(10, 10, 108, 108)},
        {GXSize(1024, 1024), GXRect(77, 77, 870, 870)},
        // Too small for a pixel of margin on each side: the whole square.
        {GXSize(1, 1), GXRect(0, 0, 1, 1)},
        {GXSize(2, 2), GXRect(0, 0, 2, 2)},
        {GXSize(3, 3), GXRect(1, 1, 1, 1)},
        {GXSize(2, 256), GXRect(0, 20, 2, 216)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThumbnailProvider::drawingRect(c.maximum), c.expected) << c.maximum.width << "x" << c.maximum.height;
    }
}

TEST(ThumbnailProvider, AnsweredOnceWithTheMaximumSizeAndNoErrorWhateverHappens) {
    ScratchFolder scratch("thumbnail-answers");
    struct Case {
        std::string name;
        std::string package;
        bool drawn;
    };
    const Case cases[] = {
        {"a package", samplePackage, true},
        {"a package for no platform", sampleTargeting(scratch, "None.icon", R"({"squares": [], "circles": []})"),
         false},
        {"a folder without icon.json", std::string(FACETRY_FIXTURES_DIR) + "/images", false},
        {"a manifest that is no JSON", std::string(FACETRY_FIXTURES_DIR) + "/broken-not-json.icon", false},
        {"nothing at all", scratch.path("Missing.icon"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unequal sides make a mix-up of width and height visible.
        const auto answer = askForThumbnail(c.package, GXSize(512, 256));
        EXPECT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.error);
        ASSERT_TRUE(answer.reply);
        EXPECT_EQ(answer.reply->contextSize, GXSize(512, 256));
        const auto [drawn, image] = drawThumbnail(*answer.reply);
        EXPECT_EQ(drawn, c.drawn);
        // The failure reply draws nothing; the icon, stretched, fills the inset rectangle.
        EXPECT_EQ(alphaAt(image, 256, 128) == 255, c.drawn);
        // The margins are 39 columns and 20 rows here, so column 38 and row 19 are the last that
        // must stay clear. This holds for the drawn icon and the failure reply alike.
        EXPECT_EQ(alphaAt(image, 38, 128), 0);
        EXPECT_EQ(alphaAt(image, 256, 19), 0);
    }
}

TEST(ThumbnailProvider, DrawingWithoutACurrentContextStillReportsTheThumbnail) {
    // No scope is opened around the block this time, so it finds no context and skips the drawing.
    // Its result says whether there is an image, not whether anything was painted.
    const auto answer = askForThumbnail(samplePackage, GXSize(64, 64));
    ASSERT_TRUE(answer.reply);
    EXPECT_TRUE(answer.reply->drawingBlock());
}

TEST(PreviewProvider, PreviewsThePlatformPreviewsAreDrawnForInTheLightRendition) {
    struct Case {
        SupportedPlatforms platforms;
        Platform expected;
    };
    const SupportedPlatforms wristalOnly(SupportedPlatforms::Squares::makeUnique(false, false),
                                         SupportedPlatforms::Circles::makeUnique(true));
    const SupportedPlatforms everything(SupportedPlatforms::Squares::makeUnique(true, true),
                                        SupportedPlatforms::Circles::makeUnique(true));
    // With everything supported Deskara is the one chosen; Wristal is expected when no square
    // platform is left.
    const Case cases[] = {{everything, Platform::Deskara}, {wristalOnly, Platform::Wristal}};
    for (const Case& c : cases) {
        RenderingConfiguration configuration = PreviewProvider::previewConfiguration(c.platforms);
        EXPECT_EQ(configuration.unvalidatedPlatform, c.expected);
        EXPECT_EQ(configuration.previewSize, RasterSize::square(512, 2));
        EXPECT_EQ(configuration.validatedRendition(), Rendition::lightColor);
    }
}

TEST(PreviewProvider, RepliesWithTheRenderedBitmapOrTheError) {
    ScratchFolder scratch("preview-answers");
    const auto good = askForPreview(samplePackage);
    EXPECT_EQ(good.calls, 1);
    ASSERT_TRUE(good.reply) << (good.error ? good.error->localizedDescription() : "");
    // The size is in pixels, 512 points times 2, and the bitmap below is made to match it.
    EXPECT_EQ(good.reply->contextSize, GXSize(1024, 1024));
    auto context = GXContext::makeBitmap(1024, 1024, GXColorSpace::sRGB());
    good.reply->draw(*context);
    const GXImage image = context->makeImage();
    EXPECT_EQ(alphaAt(image, 512, 512), 255);
    EXPECT_EQ(alphaAt(image, 0, 0), 0); // the rounded corner

    // Unlike the thumbnail provider, which answers failures with an empty reply, this one must
    // pass the error on and give no reply.
    struct Failure {
        std::string name;
        std::string package;
        std::string description;
    };
    const Failure failures[] = {
        {"no platform", sampleTargeting(scratch, "None.icon", R"({"squares": [], "circles": []})"),
         "No valid platforms"},
        {"no icon.json", std::string(FACETRY_FIXTURES_DIR) + "/images", "Missing required \u201Cicon.json\u201D file."},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        const auto answer = askForPreview(f.package);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.reply);
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->localizedDescription(), f.description);
    }
}

TEST(OffscreenRenderer, DrawsAtTheScaleAndRefusesImpossibleSizes) {
    // Paints the left half of whatever size it is given, so the edge of the paint shows which
    // scale was applied.
    struct Square : host::OffscreenView {
        void draw(GXContext& context, GXSize size) const override {
            context.setFillColor(GXColor::black());
            context.fillRect(GXRect(0, 0, size.width / 2, size.height));
        }
    };
    const auto image = host::renderOffscreen(Square(), GXSize(10, 4), 3);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), GXSize(30, 12));
    // Half of 10 points is 5, and at scale 3 that is 15 pixels: columns 0 to 14 are painted and
    // column 15 is the first clear one.
    EXPECT_EQ(alphaAt(*image, 14, 6), 255);
    EXPECT_EQ(alphaAt(*image, 15, 6), 0);
    // A side of zero and a side of 40000 pixels both give an empty result rather than an
    // exception.
    EXPECT_FALSE(host::renderOffscreen(Square(), GXSize(0, 4), 2));
    EXPECT_FALSE(host::renderOffscreen(Square(), GXSize(40000, 4), 1));
}

} // namespace
} // namespace facetry
