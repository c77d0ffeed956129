// Exported images: file names, rendering and encoding errors, the command line's
// rendition rule, light angle, checks, configuration and the written file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <DKFoundation/DKError.h>
#include <DKFoundation/RunLoop.h>
#include <FacetryKit/ExportImageCommand.h>
#include <FacetryKit/ExportableImage.h>
#include <FacetryKit/ImageExport.h>
#include <GXGraphics/GXImageCodecs.h>

#include "KitTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;

// Checks the way from an icon composition and a configuration to a picture: the file name, the
// render, the PNG bytes, and the command that parses arguments, checks them and writes a file.
// Failures are compared as text through errorOf, which returns the description of a thrown
// DKError, or an empty string if the body ends normally; other exceptions pass through and fail
// the test. Table-driven tests label the current row with SCOPED_TRACE, and requests start from
// one valid baseline that each case then changes.
std::string errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const DKError& error) {
        return error.localizedDescription();
    }
    return "";
}

TEST(ExportableImage, DefaultFileNames) {
    struct Case {
        const char* expected;
        std::string iconName;
        Platform platform;
        SupportedPlatforms supported;
        Rendition rendition;
        Localization localization;
        RasterSize size;
    };
    const auto everything = SupportedPlatforms::defaultValue();
    const SupportedPlatforms nothing{SupportedPlatforms::Squares::makeUnique(false, false),
                                     SupportedPlatforms::Circles::makeUnique(false)};
    // A name joins icon, platform, rendition, localization, size and scale; a base localization is
    // left out. The size is printed before scaling, so 512.5 at scale 2 stays 512.5x512.5@2x. An
    // unsupported platform is replaced: Pocketa with only Wristal supported gives Wristal, where
    // dark becomes Default, and Wristal with nothing supported gives Pocketa. An empty icon name
    // keeps its hyphen.
    const Case cases[] = {
        {"Icon-Deskara-Default-1024x1024@1x", "Icon", Platform::Deskara, everything, Rendition::lightColor,
         Localization::base(), RasterSize::square(1024, 1)},
        {"Icon-Deskara-TintedDark-Right-to-Left-512.5x512.5@2x", "Icon", Platform::Deskara, everything,
         Rendition::darkTint, Localization::rightToLeft(), RasterSize::square(512.5, 2)},
        {"Icon-Pocketa-ClearLight-fr-64x32@3x", "Icon", Platform::Pocketa, everything, Rendition::lightClear,
         Localization::fromCodableString("fr"), RasterSize({64, 32}, 3)},
        {"Icon-Wristal-Default-Left-to-Right-100x100@1x", "Icon", Platform::Pocketa,
         SupportedPlatforms::uniqueWristal(), Rendition::darkColor, Localization::leftToRight(),
         RasterSize::square(100, 1)},
        {"Icon-Pocketa-Dark-16x16@1x", "Icon", Platform::Wristal, nothing, Rendition::darkColor, Localization::base(),
         RasterSize::square(16, 1)},
        {"-Deskara-TintedLight-1x1@1x", "", Platform::Deskara, everything, Rendition::lightTint, Localization::base(),
         RasterSize::square(1, 1)},
    };
    auto composition = IconComposition::make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto config = configuration(c.rendition, c.platform);
        config.supportedPlatforms = c.supported;
        config.localization = c.localization;
        config.previewSize = c.size;
        EXPECT_EQ(ExportableImage(composition, config).defaultFileName(c.iconName), c.expected);
    }
}

TEST(ExportableImage, RendersEncodesAndReportsARenderWithoutPicture) {
    IconComposition::AssetStore store;
    store.set(AssetName("a.svg"), svgAsset(300, "orange", "circle"));
    auto composition = IconComposition::make({Group::make("g", {layerShowing("a.svg")})}, store);
    const ExportableImage image(composition, configuration(Rendition::darkColor, Platform::Deskara, 48, 2));
    const auto png = image.pngRepresentation();
    const auto decoded = GXImageDecodePNG(png);
    // 48 at scale 2 gives 96 pixels: the file holds the scaled size.
    EXPECT_EQ(decoded.width(), 96u);
    EXPECT_EQ(decoded.height(), 96u);

    // A size the renderer cannot draw: the render error, not the PNG one.
    const ExportableImage empty(composition, configuration(Rendition::lightColor, Platform::Deskara, 0, 1));
    EXPECT_EQ(errorOf([&] { empty.render(); }), "Could not render icon.");
    EXPECT_EQ(errorOf([&] { empty.pngRepresentation(); }), "Could not render icon.");
}

TEST(ExportableImage, TheTransferRepresentationEncodesOnTheMainThreadWhenAsked) {
    IconComposition::AssetStore store;
    store.set(AssetName("a.svg"), svgAsset(300, "orange", "circle"));
    auto composition = IconComposition::make({Group::make("g", {layerShowing("a.svg")})}, store);
    const ExportableImage image(composition, configuration(Rendition::darkColor, Platform::Deskara, 48, 2));
    const ExportableImage empty(composition, configuration(Rendition::lightColor, Platform::Deskara, 0, 1));
    const auto representation = ExportableImage::transferRepresentation();
    EXPECT_EQ(representation.exportedContentType, "image/png");

    struct Answer {
        std::optional<std::vector<std::uint8_t>> data;
        std::optional<std::string> error;
        std::thread::id thread;
    };
    // Filled on the main thread after the worker has been joined, which is why it has no lock; a
    // callback run on the worker would break that.
    std::vector<Answer> answers;
    // Asked from a worker, as a drag's receiver may ask.
    std::thread asker([&] {
        // The drawable image goes first and the one of size 0 second. The checks below index the
        // answers in this order, so callbacks must come in the order of the requests.
        for (const ExportableImage* asked : {&image, &empty}) {
            representation.exporting(*asked, [&](auto data, auto error) {
                answers.push_back({std::move(data), error ? std::optional<std::string>(error->what()) : std::nullopt,
                                   std::this_thread::get_id()});
            });
        }
    });
    // Joining before the main loop turns also shows that asking does not wait for the main thread;
    // if it did, this join would never return.
    asker.join();
    EXPECT_TRUE(answers.empty()) << "nothing is rendered before the main thread turns";
    dk::RunLoop::main().runPending(dk::RunLoop::defaultMode);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].thread, std::this_thread::get_id());
    ASSERT_TRUE(answers[0].data);
    EXPECT_EQ(GXImageDecodePNG(*answers[0].data).width(), 96u);
    EXPECT_FALSE(answers[1].data);
    EXPECT_EQ(answers[1].error, "Could not render icon.");
}

TEST(ImageExport, RenditionWords) {
    // Several words share a rendition: Base, Default and Light all give light colour, and Mono
    // equals ClearLight.
    const std::pair<const char*, Rendition> rows[] = {
        {"Base", Rendition::lightColor},     {"Default", Rendition::lightColor},
        {"Light", Rendition::lightColor},    {"Dark", Rendition::darkColor},
        {"Mono", Rendition::lightClear},     {"TintedLight", Rendition::lightTint},
        {"TintedDark", Rendition::darkTint}, {"ClearLight", Rendition::lightClear},
        {"ClearDark", Rendition::darkClear},
    };
    for (const auto& [word, rendition] : rows) {
        SCOPED_TRACE(word);
        EXPECT_EQ(imageExportRendition(word), rendition);
    }
    // Matching is exact: lower case, an incomplete word, an empty one and a hyphenated form are
    // all refused.
    for (const char* word : {"dark", "Tinted", "", "light-color"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(errorOf([&] { imageExportRendition(word); }).rfind("Unknown rendition name: ", 0), 0u);
    }
}

TEST(ImageExport, StoredLightAngleKeepsTheDirection) {
    // The result differs from the input by whole turns and lies above -450 and at most at -90. For
    // 315, one turn less is -45, still too large, so the answer is -405. 270 lands on -90, the end
    // that belongs to the range, and -90 itself stays as it is.
    const std::pair<double, double> rows[] = {
        {0, -360}, {90, -270}, {180, -180}, {270, -90}, {315, -405}, {720, -360}, {-90, -90}, {45, -315}, {-0.0, -360},
    };
    for (const auto& [given, stored] : rows) {
        SCOPED_TRACE(given);
        const double angle = storedLightAngle(given);
        EXPECT_NEAR(angle, stored, 1e-9);
        EXPECT_GT(angle, -450);
        EXPECT_LE(angle, -90);
        // Sine and cosine together fix the direction; either one alone would also accept a
        // mirrored angle.
        EXPECT_NEAR(std::cos(angle * M_PI / 180), std::cos(given * M_PI / 180), 1e-9);
        EXPECT_NEAR(std::sin(angle * M_PI / 180), std::sin(given * M_PI / 180), 1e-9);
    }
}

// A request that passes the checks, as the base for the cases below. Width and height differ, so a
// swap would show. Fields not set here keep the defaults of ImageExportRequest.
ImageExportRequest request(std::string rendition = "Default") {
    ImageExportRequest r;
    r.platform = "Deskara";
    r.rendition = std::move(rendition);
    r.width = 64;
    r.height = 32;
    r.scale = 2;
    return r;
}

TEST(ImageExport, ChecksReportTheFirstFailureInOrder) {
    struct Case {
        const char* expected;
        std::function<void(ImageExportRequest&)> edit;
    };
    // Rows with two faults fix the order of the checks: the message must name the earlier one.
    // Platform and rendition come before scale, then width, height and the tint values. Rows with
    // a single fault try a limit or an odd value such as NaN.
    const Case cases[] = {
        {"Unknown platform name: ",
         [](auto& r) {
             r.platform = "Deskara2";
             r.scale = 0;
         }},
        {"Unknown rendition name: ",
         [](auto& r) {
             r.rendition = "Sepia";
             r.scale = 0;
         }},
        {"Scale should be a positive integer",
         [](auto& r) {
             r.scale = 0;
             r.width = 0;
         }},
        {"Width should be a positive number",
         [](auto& r) {
             r.width = 0;
             r.height = 0;
         }},
        {"Width should be a positive number", [](auto& r) { r.width = NAN; }},
        {"Height should be a positive number",
         [](auto& r) {
             r.height = -1;
             r.tintColor = -1;
         }},
        {"Tint position should be a positive number",
         [](auto& r) {
             r.tintColor = -0.5;
             r.tintStrength = -1;
         }},
        {"Tint strength should be a positive number",
         [](auto& r) {
             // A position above 1 together with a negative strength reports the strength: both
             // lower bounds are checked before the upper bound of the position.
             r.tintColor = 1.5;
             r.tintStrength = -1;
         }},
        {"Tint position should be less than or equal to 1",
         [](auto& r) {
             r.tintColor = 1.5;
             r.tintStrength = 2;
         }},
        {"Tint strength should be less than or equal to 1", [](auto& r) { r.tintStrength = 1.01; }},
        {"Tint position should be a positive number", [](auto& r) { r.tintColor = NAN; }},
        {"Width and height multiplied by the scale should be at most 10240 pixels",
         [](auto& r) {
             // 5121 × 2 = 10242, just over the limit of 10240, although the unscaled width is far
             // below it.
             r.width = 5121;
             r.scale = 2;
         }},
        {"Width and height multiplied by the scale should be at most 10240 pixels",
         [](auto& r) { r.height = INFINITY; }},
        {"Light angle should be a finite number", [](auto& r) { r.lightAngle = INFINITY; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ImageExportRequest r = request();
        c.edit(r);
        const std::string message = errorOf([&] { imageExportConfiguration(r, SupportedPlatforms::defaultValue()); });
        // Compares only as many characters as the expected text has, so whatever follows "Unknown
        // platform name: " is not pinned.
        EXPECT_EQ(message.substr(0, std::string(c.expected).size()), c.expected) << message;
    }
    // The edges of every range pass.
    ImageExportRequest edges = request();
    edges.tintColor = 0;
    edges.tintStrength = 1;
    edges.width = 1024;
    // 5120 × 2 = 10240, exactly the limit, which still passes.
    edges.height = 5120;
    EXPECT_NO_THROW(imageExportConfiguration(edges, SupportedPlatforms::defaultValue()));
    edges.tintColor = 1;
    edges.tintStrength = 0;
    EXPECT_NO_THROW(imageExportConfiguration(edges, SupportedPlatforms::defaultValue()));
}

TEST(ImageExport, ConfigurationFromTheRequestAndTheInitialViewerState) {
    struct Case {
        const char* name;
        const char* platform;
        const char* rendition;
        // When unset, the outcome follows from the other choices: mitigation is on in the Mono and
        // Wristal rows and off in the other unset rows. A set value is expected back unchanged.
        std::optional<bool> mitigated;
        Rendition expectedRendition;
        bool expectedMitigation;
    };
    const Case cases[] = {
        {"Mono is light clear, mitigated", "Deskara", "Mono", std::nullopt, Rendition::lightClear, true},
        {"Base", "Deskara", "Base", std::nullopt, Rendition::lightColor, false},
        {"Default", "Pocketa", "Default", std::nullopt, Rendition::lightColor, false},
        {"Light, mitigation asked", "Deskara", "Light", true, Rendition::lightColor, true},
        {"Dark", "Deskara", "Dark", std::nullopt, Rendition::darkColor, false},
        {"TintedDark, no mitigation asked", "Deskara", "TintedDark", false, Rendition::darkTint, false},
        {"TintedDark on Wristal validates to light colour", "Wristal", "TintedDark", std::nullopt,
         Rendition::lightColor, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageExportRequest r = request(c.rendition);
        r.platform = c.platform;
        r.mitigated = c.mitigated;
        const auto config = imageExportConfiguration(r, SupportedPlatforms::defaultValue());
        EXPECT_EQ(config.validatedRendition(), c.expectedRendition);
        EXPECT_EQ(config.drawMitigatedVersion, c.expectedMitigation);
        EXPECT_EQ(config.unvalidatedPlatform, Platform::fromRawValue(c.platform));
    }

    ImageExportRequest r = request();
    const SupportedPlatforms squaresOnly = SupportedPlatforms::unifiedSquares();
    auto config = imageExportConfiguration(r, squaresOnly);
    EXPECT_EQ(config.previewSize, RasterSize({64, 32}, 2));
    // The request gives no tint, so these are the starting values. An alpha of 0.625 is the
    // midpoint between 0.25 and 1, the alphas that strengths 0 and 1 give further down.
    EXPECT_EQ(config.tintSpectrumPosition, 0.75);
    EXPECT_DOUBLE_EQ(config.tintAlpha, 0.625);
    EXPECT_EQ(config.lightAngle, storedLightAngle(initialViewerState().lightAngle));
    EXPECT_EQ(config.supportedPlatforms, squaresOnly);
    EXPECT_EQ(config.localization, Localization::base());
    EXPECT_FALSE(config.shouldApplyPreRidgemoorEffects);
    EXPECT_TRUE(config.globalEffectsEnabled);

    // Values in the request replace the starting ones. The position is stored as given, the
    // strength is mapped to an alpha, and the angle 90 becomes 90 - 360 = -270.
    r.tintStrength = 1;
    r.tintColor = 0.1;
    r.lightAngle = 90;
    config = imageExportConfiguration(r, squaresOnly);
    EXPECT_DOUBLE_EQ(config.tintAlpha, 1.0);
    EXPECT_EQ(config.tintSpectrumPosition, 0.1);
    EXPECT_DOUBLE_EQ(config.lightAngle, -270);
    r.tintStrength = 0;
    // A strength of 0 still leaves an alpha of 0.25, so strength and alpha must not be taken for
    // the same scale.
    EXPECT_DOUBLE_EQ(imageExportConfiguration(r, squaresOnly).tintAlpha, 0.25);
}

// The command run in this process on the sample document, as the tool runs it.
class ImageExportCommandTest : public ::testing::Test {
protected:
    // Clears what an earlier run with the same process id may have left. The folder is not created
    // again, so the command itself has to make it.
    void SetUp() override {
        folder =
            std::filesystem::temp_directory_path() / ("facetrykit-export-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Exports the sample at a fixed platform and size; only target and rendition vary. The line
    // begins with the document path, not a program name. An error thrown by run() passes on to the
    // caller, and the console check is then not reached.
    static void exportImage(const std::filesystem::path& target, const char* rendition = "Dark") {
        const std::vector<std::string> line = {std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon",
                                               "--export-image",
                                               "--platform",
                                               "Deskara",
                                               "--rendition",
                                               rendition,
                                               "--width",
                                               "64",
                                               "--height",
                                               "32",
                                               "--scale",
                                               "2",
                                               "--output-file",
                                               target.string()};
        auto command = ToolCommand::command<ToolCommand::ExportImage>(line);
        command->run();
        // Success prints the empty JSON object.
        EXPECT_EQ(command->consoleOutput(), "{}\n");
    }

    std::filesystem::path folder;
};

TEST_F(ImageExportCommandTest, WritesThePictureCreatingFoldersAndReplacingAFile) {
    // None of the three folders on this path exists yet.
    const auto target = folder / "nested" / "deeper" / "icon.png";
    exportImage(target);
    // Opens the file afresh on each call, so a later call sees a replaced file, and in binary mode
    // so that no byte is translated.
    const auto read = [&] {
        std::ifstream in(target, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const auto first = read();
    const auto decoded = GXImageDecodePNG(first);
    // 64x32 at scale 2 gives 128x64 pixels.
    EXPECT_EQ(decoded.width(), 128u);
    EXPECT_EQ(decoded.height(), 64u);

    // The same inputs give the same bytes; another rendition replaces the file.
    exportImage(target);
    // Repeatable output matters for the next step too: only then does a difference show that the
    // new rendition reached the file.
    EXPECT_EQ(read(), first);
    exportImage(target, "ClearDark");
    EXPECT_NE(read(), first);
    // Nothing but the file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

TEST_F(ImageExportCommandTest, AFailedWriteLeavesWhatWasThere) {
    // The output path names an existing folder: the write fails and the folder stays.
    const auto target = folder / "taken";
    // A folder with something in it stands where the file should go, so an export that cleared the
    // way by deleting it would fail the last check.
    std::filesystem::create_directories(target / "inside");
    EXPECT_THROW(exportImage(target), DKError);
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
}

} // namespace
} // namespace facetry
