// Renders every case of the SVG reference suite at its reference image's size
// and compares the two with a tolerance.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImageCodecs.h>

#include "DrawingSupport.h"
#include "Scalvex/SCXDraw.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Must stay above kSuiteFontsRegistered: objects at namespace scope in one source file are
// initialised from top to bottom, and that initialiser already reads this path to name the font
// folder. The cases lie under its tests folder, each as an .svg with its reference .png beside it.
const fs::path kSuite = fs::path(FACETRY_SHARED_DIR) / "corpus/svg-reference";

// Why a case is excused: what this renderer does that the reference image does not show.
namespace because {
// An anchor of middle shifts the text by half its width and an anchor of end by the whole, so any
// difference in the width moves the whole run. With bounds of 100 and an advance of 103.4, a
// middle anchor moves by 50 instead of 51.7. The text of these constants is used only in the
// message for an excused case that matches; the comparison itself does not depend on it.
constexpr const char* kAnchorByImageBounds =
    "anchors move by the whole-number width of the glyph image bounds, not the advance";
// SVG filters work in linearRGB unless told otherwise, so this touches cases that never mention
// the property. Averaging black and white gives 128 on sRGB values but about 188 when done on
// linear light, a gap of 60 that is beyond kChannelThreshold.
constexpr const char* kFiltersInSRGB = "filters work on sRGB values: color-interpolation-filters is not read";
constexpr const char* kFontSizeKeywords =
    "font-size keywords follow the CSS scale around a medium of 16 units; the reference's medium is 12";
// With a font size of 20, 1ex is 10 units here whatever the face. A face whose x-height is another
// share of its size gives the reference another length.
constexpr const char* kExIsHalfAnEm = "an ex is taken as half the font size: the face's own x-height is not read";
constexpr const char* kFontWeightMatching =
    "a weight is matched to another face than the reference's, with wider glyphs, so the text covers other pixels";
constexpr const char* kGlyphRasterisation =
    "glyph edges differ from the reference's rasterisation by more than the tolerance; text-rendering is not read";
constexpr const char* kImageOfItself =
    "an image that refers to its own document draws the placeholder of the nested copy";
// The case about background inputs in kOwnCases pins down what happens here instead:
// BackgroundImage and BackgroundAlpha yield what was drawn earlier beneath the filtered element,
// without any enable-background in the document.
constexpr const char* kNoBackgroundInputs =
    "the reference accumulates BackgroundImage under enable-background; here enable-background is not read and "
    "the background inputs are what the element's layer holds beneath it";
constexpr const char* kNoBaselines =
    "baselines (alignment-baseline, dominant-baseline, baseline-shift) are not laid out";
constexpr const char* kNoColourEmoji = "colour emoji glyphs are not drawn";
constexpr const char* kNoCompressedImages = "compressed (svgz) images are not read";
constexpr const char* kNoContextPaint =
    "context-fill and context-stroke do not reach the context element's paints: they paint nothing";
constexpr const char* kNoExternalUse = "use references to other files are not loaded";
// Used for the one feImage case that lies outside the filters folder; those in filters/feImage
// carry kUnsupportedPrimitive.
constexpr const char* kNoFeImage = "feImage is not supported";
// One such function costs the whole list, including the functions in it that could run, so a case
// may be excused for a blur or shadow that is missing from its result.
constexpr const char* kNoFilterFunctions =
    "colour-adjusting filter functions (grayscale, hue-rotate, opacity...) have no primitive here, so a list "
    "holding one is not run";
constexpr const char* kNoFontFallback =
    "fonts are not chosen per character: a missing glyph is not taken from a fallback font";
constexpr const char* kNoFontVariant = "font-variant and font-stretch are not read";
constexpr const char* kNoMarkers = "markers are not drawn";
// A stroke is centred on the outline, so its inner half covers the fill. Painted the other way
// round, the fill hides that half: a stroke 20 wide shows only its outer 10 units. Cases with a
// visible stroke therefore differ by a whole band and not just at the edges.
constexpr const char* kNoPaintOrder = "paint-order is not read: the fill is always painted before the stroke";
constexpr const char* kNoTextDecoration = "text decorations are not drawn";
constexpr const char* kNoTextInClipPath = "text adds nothing to a clip path";
constexpr const char* kNoTextLength = "textLength and lengthAdjust are not read";
constexpr const char* kNoTextPath = "text along a path (textPath) is not laid out";
constexpr const char* kNoTref = "tref is not read";
// Given to cases in text/tspan, while kOneTextRun serves those in text/text. The cause is the
// same, a text drawn as one run, but there it is the lists of positions and rotations on the text
// that go unused.
constexpr const char* kNoTspanLayout = "tspan is not laid out: the text is one run of its character content";
constexpr const char* kNoVerticalText = "vertical writing modes are not laid out";
constexpr const char* kOneTextRun = "text is one run of its character content at its first x and y";
constexpr const char* kRootWithoutSize = "a root without size takes its content's box as view box";
// A gradient in box units puts its stops at fractions of the object box, so a box that hugs the
// outlines shifts and squeezes every stop compared with a box made from advances and font metrics.
constexpr const char* kTextBoxesAreOutlines =
    "object boxes of text are its glyph outlines, so gradients and opacity on text are placed slightly differently";
// With a font size of 20, a width of 5ic comes out as 100 units and a width of 5lh as 5 units, so
// shapes appear where the reference stays empty.
constexpr const char* kIcAndLhUnits =
    "the reference takes ic and lh for invalid and draws nothing; here an ic is one font size and an lh, "
    "not read, counts as a user unit";
// The loss is not limited to the one primitive. The case in kOwnCases that chains feTile into
// feOffset shows the effect: the filtered element disappears, since neither its filtered nor its
// unfiltered form is drawn.
constexpr const char* kUnsupportedPrimitive = "the primitive is not supported, so the filter that holds it is dropped";
// An inch is 25.4 mm, so 10 mm is about 28.3 units here and about 37.8 in the reference. Only
// lengths with an absolute unit are affected; plain numbers agree, which is why so few cases need
// this reason.
constexpr const char* kUserUnitIsAPoint =
    "a user unit is a point, 72 to the inch, so absolute lengths are 3/4 of the reference's, which takes 96";
// For a view box 200 wide rendered at 500 pixels, 10vw is 20 units here and 50 in the reference.
// The two agree when the view box and the image have the same size.
constexpr const char* kViewportUnitsOfViewBox =
    "viewport units are taken of the view box, the reference takes them of the rendered image";
} // namespace because

// Holds plain pointers, which is enough because both members point at string literals that live as
// long as the program. Pointers to the entries themselves are handed out by excusedCase.
struct ExcusedCase {
    // The path below the tests folder with forward slashes and without the .svg suffix. It has to
    // equal Outcome::relative character for character; an entry that fits no case is reported at
    // the end of the suite test.
    const char* path;
    const char* reason;
};

// Each case the renderer is not meant to match, named one by one. A case that
// matches after all fails the test, so the list stays true.
const ExcusedCase kExcusedCases[] = {
    {"filters/enable-background/new-with-region", because::kNoBackgroundInputs},
    {"filters/enable-background/stop-on-the-first-new-1", because::kNoBackgroundInputs},
    {"filters/enable-background/with-filter", because::kNoBackgroundInputs},
    {"filters/feColorMatrix/type=hueRotate", because::kUnsupportedPrimitive},
    {"filters/feColorMatrix/type=saturate", because::kUnsupportedPrimitive},
    {"filters/feComponentTransfer/type=gamma-with-an-invalid-offset", because::kUnsupportedPrimitive},
    {"filters/feComponentTransfer/type=table-on-blue-twice", because::kUnsupportedPrimitive},
    {"filters/feComposite/operator=arithmetic-with-opacity", because::kFiltersInSRGB},
    {"filters/feDiffuseLighting/complex-transform", because::kUnsupportedPrimitive},
    {"filters/feDiffuseLighting/diffuseConstant=-1", because::kUnsupportedPrimitive},
    {"filters/feDiffuseLighting/diffuseConstant=0", because::kUnsupportedPrimitive},
    {"filters/feDiffuseLighting/lighting-color=currentColor", because::kUnsupportedPrimitive},
    {"filters/feDiffuseLighting/lighting-color=currentColor-without-color", because::kUnsupportedPrimitive},
    {"filters/feDiffuseLighting/single-light-source-with-invalid-child", because::kUnsupportedPrimitive},
    {"filters/feDiffuseLighting/single-light-source-with-title", because::kUnsupportedPrimitive},
    {"filters/feDiffuseLighting/surfaceScale=5", because::kUnsupportedPrimitive},
    {"filters/feDistantLight/default-attributes", because::kUnsupportedPrimitive},
    {"filters/feDistantLight/only-azimuth", because::kUnsupportedPrimitive},
    {"filters/feDropShadow/only-stdDeviation", because::kUnsupportedPrimitive},
    {"filters/feDropShadow/stdDeviation=0", because::kUnsupportedPrimitive},
    {"filters/feDropShadow/with-flood-opacity", because::kUnsupportedPrimitive},
    {"filters/feDropShadow/with-offset-clipped", because::kUnsupportedPrimitive},
    {"filters/feImage/link-on-an-element-with-complex-transform", because::kUnsupportedPrimitive},
    {"filters/feImage/link-to-an-element", because::kUnsupportedPrimitive},
    {"filters/feImage/link-to-an-element-outside-defs-1", because::kUnsupportedPrimitive},
    {"filters/feImage/link-to-an-element-outside-defs-2", because::kUnsupportedPrimitive},
    {"filters/feImage/svg", because::kUnsupportedPrimitive},
    {"filters/feImage/with-subregion-4", because::kUnsupportedPrimitive},
    {"filters/feImage/with-x-y", because::kUnsupportedPrimitive},
    {"filters/feMorphology/huge-radius", because::kUnsupportedPrimitive},
    {"filters/feMorphology/source-with-opacity", because::kUnsupportedPrimitive},
    {"filters/fePointLight/custom-attributes", because::kUnsupportedPrimitive},
    {"filters/fePointLight/primitiveUnits=objectBoundingBox", because::kUnsupportedPrimitive},
    {"filters/feSpecularLighting/with-feDistantLight", because::kUnsupportedPrimitive},
    {"filters/feSpecularLighting/with-fePointLight", because::kUnsupportedPrimitive},
    {"filters/feSpecularLighting/with-feSpotLight", because::kUnsupportedPrimitive},
    {"filters/feSpotLight/complex-transform", because::kUnsupportedPrimitive},
    {"filters/feSpotLight/limitingConeAngle-anti-aliasing", because::kUnsupportedPrimitive},
    {"filters/feSpotLight/specularExponent=0.5", because::kUnsupportedPrimitive},
    {"filters/feTile/simple-case", because::kUnsupportedPrimitive},
    {"filters/feTile/with-region", because::kUnsupportedPrimitive},
    {"filters/feTile/with-subregion-1", because::kUnsupportedPrimitive},
    {"filters/feTurbulence/baseFrequency=0.01", because::kUnsupportedPrimitive},
    {"filters/feTurbulence/baseFrequency=0.05-0.01", because::kUnsupportedPrimitive},
    {"filters/feTurbulence/numOctaves=-1", because::kUnsupportedPrimitive},
    {"filters/feTurbulence/numOctaves=0", because::kUnsupportedPrimitive},
    {"filters/feTurbulence/numOctaves=5", because::kUnsupportedPrimitive},
    {"filters/filter-functions/drop-shadow-function-mm-values", because::kUserUnitIsAPoint},
    {"filters/filter-functions/color-adjust-functions-2", because::kNoFilterFunctions},
    {"filters/filter-functions/color-adjust-functions-50percent", because::kNoFilterFunctions},
    {"filters/filter-functions/grayscale-and-opacity", because::kNoFilterFunctions},
    {"filters/filter-functions/hue-rotate-function-45deg", because::kNoFilterFunctions},
    {"filters/filter-functions/hue-rotate-function-45grad", because::kNoFilterFunctions},
    {"filters/filter/default-color-interpolation-filters", because::kFiltersInSRGB},
    {"masking/clipPath/clip-path-with-transform-on-text", because::kNoTextInClipPath},
    {"masking/clipPath/clipping-with-complex-text-and-clip-rule", because::kNoTextInClipPath},
    {"painting/color/recursive-nested-context", because::kNoContextPaint},
    {"painting/context/in-use", because::kNoContextPaint},
    {"painting/context/with-gradient-in-use", because::kNoContextPaint},
    {"painting/context/with-pattern-in-use", because::kNoContextPaint},
    {"painting/context/with-text", because::kNoContextPaint},
    {"painting/fill/linear-gradient-on-text", because::kTextBoxesAreOutlines},
    {"painting/image-rendering/on-feImage", because::kNoFeImage},
    {"painting/marker/target-with-subpaths-1", because::kNoMarkers},
    {"painting/marker/with-invalid-markerUnits", because::kNoMarkers},
    {"painting/paint-order/duplicates", because::kNoPaintOrder},
    {"painting/paint-order/fill", because::kNoPaintOrder},
    {"painting/paint-order/on-tspan", because::kNoPaintOrder},
    {"painting/paint-order/stroke", because::kNoPaintOrder},
    {"painting/paint-order/stroke-invalid", because::kNoPaintOrder},
    {"painting/stroke-opacity/on-text", because::kTextBoxesAreOutlines},
    {"painting/stroke/radial-gradient-on-text", because::kTextBoxesAreOutlines},
    {"shapes/rect/ic-values", because::kIcAndLhUnits},
    {"shapes/rect/lh-values", because::kIcAndLhUnits},
    {"shapes/rect/q-values", because::kUserUnitIsAPoint},
    {"shapes/rect/vw-and-vh-values", because::kViewportUnitsOfViewBox},
    {"structure/image/embedded-svgz", because::kNoCompressedImages},
    {"structure/image/recursive-1", because::kImageOfItself},
    {"structure/svg/no-size", because::kRootWithoutSize},
    {"structure/use/xlink-to-an-external-file", because::kNoExternalUse},
    {"text/alignment-baseline/central", because::kNoBaselines},
    {"text/alignment-baseline/hanging", because::kNoBaselines},
    {"text/alignment-baseline/hanging-and-baseline-shift-eq-20-on-tspan", because::kNoBaselines},
    {"text/alignment-baseline/inherit", because::kNoBaselines},
    {"text/alignment-baseline/mathematical", because::kNoBaselines},
    {"text/alignment-baseline/text-before-edge", because::kNoBaselines},
    {"text/alignment-baseline/two-textPath-with-middle-on-first", because::kNoBaselines},
    {"text/baseline-shift/mixed-nested", because::kNoBaselines},
    {"text/baseline-shift/nested-with-baseline-1", because::kNoBaselines},
    {"text/dominant-baseline/alignment-baseline-and-baseline-shift-on-tspans", because::kNoBaselines},
    {"text/dominant-baseline/complex", because::kNoBaselines},
    {"text/dominant-baseline/different-alignment-baseline-on-tspan", because::kNoBaselines},
    {"text/dominant-baseline/dummy-tspan", because::kNoBaselines},
    {"text/dominant-baseline/ideographic", because::kNoBaselines},
    {"text/dominant-baseline/mathematical", because::kNoBaselines},
    {"text/dominant-baseline/middle", because::kNoBaselines},
    {"text/font-family/fallback-1", because::kNoFontFallback},
    {"text/font-family/bold-sans-serif", because::kFontWeightMatching},
    {"text/font-size/ex-on-the-root-element", because::kExIsHalfAnEm},
    {"text/font-size/named-value", because::kFontSizeKeywords},
    {"text/font-stretch/inherit", because::kNoFontVariant},
    {"text/font-variant/small-caps", because::kNoFontVariant},
    {"text/font-weight/650", because::kFontWeightMatching},
    {"text/font-weight/bold", because::kFontWeightMatching},
    {"text/font-weight/bolder-with-clamping", because::kFontWeightMatching},
    {"text/font-weight/inherit", because::kAnchorByImageBounds},
    {"text/font-weight/invalid-number-1", because::kAnchorByImageBounds},
    {"text/font-weight/lighter-without-parent", because::kFontWeightMatching},
    {"text/font-weight/normal", because::kAnchorByImageBounds},
    {"text/lengthAdjust/text-on-path", because::kNoTextLength},
    {"text/text-anchor/inheritance-1", because::kAnchorByImageBounds},
    {"text/text-decoration/style-resolving-1", because::kNoTextDecoration},
    {"text/text-decoration/tspan-decoration", because::kNoTextDecoration},
    {"text/text-decoration/underline-with-rotate-list-3", because::kNoTextDecoration},
    {"text/text-decoration/underline-with-rotate-list-4", because::kNoTextDecoration},
    {"text/text-rendering/geometricPrecision", because::kGlyphRasterisation},
    {"text/text-rendering/optimizeLegibility", because::kGlyphRasterisation},
    {"text/text-rendering/optimizeSpeed", because::kGlyphRasterisation},
    {"text/text/dx-and-dy-with-multiple-values", because::kOneTextRun},
    {"text/text/emojis", because::kNoColourEmoji},
    {"text/text/percent-value-on-dx-and-dy", because::kOneTextRun},
    {"text/text/rotate-with-multiple-values-and-complex-text", because::kOneTextRun},
    {"text/text/rotate-with-multiple-values-underline-and-pattern", because::kOneTextRun},
    {"text/text/x-and-y-with-dx-and-dy", because::kOneTextRun},
    {"text/text/x-and-y-with-dx-and-dy-lists", because::kOneTextRun},
    {"text/text/x-and-y-with-multiple-values", because::kOneTextRun},
    {"text/text/x-and-y-with-multiple-values-and-arabic-text", because::kOneTextRun},
    {"text/text/xml-lang=ja", because::kNoFontFallback},
    {"text/textLength/arabic", because::kNoTextLength},
    {"text/textLength/zero", because::kNoTextLength},
    {"text/textPath/dy-with-tiny-coordinates", because::kNoTextPath},
    {"text/textPath/invalid-textPath-in-the-middle", because::kNoTextPath},
    {"text/textPath/m-L-Z-path", because::kNoTextPath},
    {"text/textPath/method=stretch", because::kNoTextPath},
    {"text/textPath/mixed-children-2", because::kNoTextPath},
    {"text/textPath/nested", because::kNoTextPath},
    {"text/textPath/no-link", because::kNoTextPath},
    {"text/textPath/path-with-subpaths", because::kNoTextPath},
    {"text/textPath/side=right", because::kNoTextPath},
    {"text/textPath/startOffset=30", because::kNoTextPath},
    {"text/textPath/with-coordinates-on-text", because::kNoTextPath},
    {"text/textPath/with-invalid-path-and-xlink-href", because::kNoTextPath},
    {"text/textPath/with-path-and-xlink-href", because::kNoTextPath},
    {"text/textPath/with-rotate", because::kNoTextPath},
    {"text/textPath/with-underline", because::kNoTextPath},
    {"text/tref/link-to-a-non-text-element", because::kNoTref},
    {"text/tref/with-a-title-child", because::kNoTref},
    {"text/tspan/mixed-font-size", because::kNoTspanLayout},
    {"text/tspan/mixed-xml-space-1", because::kNoTspanLayout},
    {"text/tspan/nested-rotate", because::kNoTspanLayout},
    {"text/tspan/only-with-y", because::kNoTspanLayout},
    {"text/tspan/style-override", because::kNoTspanLayout},
    {"text/tspan/tspan-bbox-2", because::kNoTspanLayout},
    {"text/tspan/with-filter", because::kNoTspanLayout},
    {"text/tspan/with-mask", because::kNoTspanLayout},
    {"text/writing-mode/japanese-with-tb", because::kNoVerticalText},
    {"text/writing-mode/tb-with-dx-on-second-tspan", because::kNoVerticalText},
};

// Cases whose title marks the behaviour as undefined are not compared at all
// (their reference shows a marker).

const ExcusedCase* excusedCase(const std::string& relative) {
    // A plain scan by exact comparison: no prefixes or patterns, so a folder cannot be excused as
    // a whole. If a path were listed twice, the first entry would supply the reason.
    for (const ExcusedCase& excused : kExcusedCases)
        if (relative == excused.path) return &excused;
    // Null means that the case has to match, unless its title marks it as undefined.
    return nullptr;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    // Binary mode keeps the bytes as they are, which PNG data needs on platforms that translate
    // line ends. A file that cannot be opened gives an empty vector and no error, so a caller
    // cannot tell it from an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The graphics library keeps a fontconfig configuration of its own, loaded at
// the first font lookup: the suite's fonts join it through a configuration file
// that includes the system's, named before any test runs.
const bool kSuiteFontsRegistered = [] {
    // The process id keeps test processes that run at the same time from overwriting or deleting
    // each other's configuration.
    fs::path file = fs::temp_directory_path() / ("svg-reference-fonts-" + std::to_string(getpid()) + ".conf");
    std::ofstream out(file);
    // Once FONTCONFIG_FILE is set, fontconfig reads that file in place of its default one, so the
    // system's configuration has to be included or its fonts would be lost. With ignore_missing
    // the file still loads on a machine that has no /etc/fonts/fonts.conf.
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
        << "<dir>" << (kSuite / "fonts").string() << "</dir>\n</fontconfig>\n";
    // Closing writes out the buffered text, so the file is complete before the environment names
    // it to anyone.
    out.close();
    // Static because std::atexit takes a plain function pointer: the lambda below may not capture,
    // but it can use a static. The string is constructed before the handler is registered, so at
    // exit the handler runs first and still finds the path intact.
    static const std::string path = file.string();
    std::atexit([] { std::remove(path.c_str()); });
    // The final 1 replaces a value the user may have set, so results do not depend on the caller's
    // environment. Changing the environment is not guarded against readers in other threads, so
    // this belongs here, ahead of the workers that the suite test starts. The outcome is kept in
    // the flag, which that test asserts.
    return setenv("FONTCONFIG_FILE", path.c_str(), 1) == 0;
}();

// The decoder's 8-bit grey or RGB pixels with or without straight alpha, read
// directly: the general conversion costs more than rendering the case.
std::vector<uint8_t> straightRGBA(const GXImage& image) {
    // Together with the checks below this selects four layouts: grey with 1 channel, grey with
    // alpha 2, RGB 3 and RGB with alpha 4. Whatever else the decoder delivers, such as 16 bits per
    // component, goes through the general conversion. Both ways have to return straight alpha in
    // R, G, B, A order without row padding, since renderCase indexes the result by pixel number.
    size_t channels = image.channelsPerPixel();
    bool grey = image.colorSpace().model() == GXColorSpaceModel::monochrome;
    bool alphaLast = image.alphaInfo() == GXImageAlphaInfo::last;
    bool plain = image.alphaInfo() == GXImageAlphaInfo::none;
    // The channel count is checked as well as the colour model because every colour space that is
    // not grey is taken for RGB here. A four-channel image without alpha, for example, fails 4 ==
    // 3 + 0 and is converted instead of being misread.
    if (image.bitsPerComponent() != 8 || !(alphaLast || plain) || channels != (grey ? 1u : 3u) + (alphaLast ? 1 : 0))
        return image.straightRGBA8();
    std::vector<uint8_t> out(image.width() * image.height() * 4);
    std::span<const uint8_t> data = image.data();
    for (size_t y = 0; y < image.height(); ++y) {
        // Input rows advance by bytesPerRow, which may include padding, while output rows are
        // exactly width * 4 bytes. Using one stride for both would slant any image whose rows are
        // padded.
        const uint8_t* in = data.data() + y * image.bytesPerRow();
        uint8_t* o = out.data() + y * image.width() * 4;
        for (size_t x = 0; x < image.width(); ++x, in += channels, o += 4) {
            o[0] = in[0];
            // Grey is spread over all three colour channels, so the comparison needs no case of
            // its own for it.
            o[1] = grey ? in[0] : in[1];
            o[2] = grey ? in[0] : in[2];
            // Alpha is the last channel, at index 1 for grey and 3 for RGB. An image without alpha
            // is opaque, hence 255.
            o[3] = alphaLast ? in[channels - 1] : 255;
        }
    }
    return out;
}

// What a worker reports about one case. The defaults describe a failure, so a case that breaks off
// before the comparison counts as wholly different without anyone having to say so.
struct Outcome {
    // The key that ties a case to kExcusedCases and to its area and group in the printed counts.
    std::string relative;
    // True once the comparison has run to its end, which includes a document that could not be
    // read and was compared undrawn. False means that a DKError cut the case short.
    bool rendered = false;
    double mismatch = 1; // share of differing pixels
    // Set for a case with (UB) in its title. Such a case is still rendered, compared and counted
    // in the totals; the mark only keeps a mismatch from being reported as unexpected.
    bool undefined = false;
};

// A pixel differs when one of its channels is off by more than this much.
constexpr int kChannelThreshold = 40;
// A case matches when at most this share of its pixels differ.
constexpr double kMismatchTolerance = 0.02;

// Runs one case from file to verdict: note its name and whether it is undefined, decode the
// reference, read the document, draw it at the reference's size and count the pixels that differ.
// It runs on several threads at once, so it works on locals and otherwise only reads constants of
// this file. A DKError becomes an unrendered outcome instead of ending the worker.
Outcome renderCase(const fs::path& svgPath) {
    Outcome outcome;
    // Only the last suffix is removed, so dots within a name survive: baseFrequency=0.05-0.01.svg
    // becomes baseFrequency=0.05-0.01, the form used in the excused list.
    outcome.relative = fs::relative(svgPath, kSuite / "tests").replace_extension().string();
    std::vector<uint8_t> bytes = readFile(svgPath);
    std::string text(bytes.begin(), bytes.end());
    size_t title = text.find("<title>");
    // The mark counts only inside the first title. When it is absent, find returns npos, the
    // largest value, which is never less than the position of the closing tag, so the comparison
    // is false. A (UB) that appears after the title, in a comment for instance, is likewise
    // ignored.
    outcome.undefined = title != std::string::npos && text.find("(UB)", title) < text.find("</title>", title);
    fs::path pngPath = svgPath;
    pngPath.replace_extension(".png");
    try {
        // Decoded first because the size of the reference decides the size of the drawing.
        GXImage reference = GXImageDecodePNG(readFile(pngPath));
        // The vector is declared outside the try block and so outlives this data object, whichever
        // way the block is left.
        DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(DKDataCreate(bytes.data(), static_cast<DKIndex>(bytes.size())));
        // Read as a file: relative image references resolve beside the case.
        scalvex::SVGReaderOptions options;
        options.securityLevel = 1;
        options.workingDir = DKURLCreateWithFileSystemPath(svgPath.parent_path().string().c_str(), true);
        auto* object = new scalvex::SVGDocument();
        DKRef<SCXDocumentRef> document;
        if (object->read(data.get(), &options)) {
            // Done only after a successful read, and before the canvas size is asked for further
            // down.
            object->validateSizes();
            // The reference that came with new passes to the smart pointer, so there is no release
            // on this path. The other branch has no such owner and must drop the object itself,
            // leaving document null.
            document = DKRef<SCXDocumentRef>::adopt(scalvex::RefFromObject<SCXDocumentRef>(object));
        } else {
            object->release();
        }
        // Taking the size from the reference gives both images the same pixel grid, so one index
        // addresses the same pixel in each.
        size_t width = reference.width(), height = reference.height();
        std::unique_ptr<GXContext> context = GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
        // A document that could not be read is no failure in itself: the bitmap is compared as it
        // was created. A deliberately broken case thus passes when its reference shows no more
        // than an undrawn bitmap does.
        if (document) {
            // Starting from 0 means that sizes which are never filled in skip the scaling below
            // instead of feeding it stray values.
            double canvasWidth = 0, canvasHeight = 0;
            SCXDocumentGetCanvasSize(document.get(), &canvasWidth, &canvasHeight);
            // Maps document units to pixels, each axis by itself: a canvas of 200 x 100 against a
            // reference of 500 x 250 is scaled by 2.5 both ways. The check avoids a division by
            // zero and keeps a mirrored or endless scale from a bad size out of the context. The
            // scale must be set before drawing, since it does not affect what is already painted.
            if (canvasWidth > 0 && canvasHeight > 0) context->scaleCTM(width / canvasWidth, height / canvasHeight);
            GXContextDrawSVGDocument(context.get(), document.get());
        }
        // Both over white, so transparent and white backgrounds compare equal. The
        // context's rows are tightly packed premultiplied B, G, R, A at this width.
        std::vector<uint8_t> theirs = straightRGBA(reference);
        const uint8_t* ours = context->data();
        size_t differing = 0;
        // Pixels are numbered straight through the image, which works only because neither buffer
        // has padding at the end of its rows.
        for (size_t i = 0; i < width * height; ++i) {
            const uint8_t* o = ours + i * 4;
            const uint8_t* t = theirs.data() + i * 4;
            // Only the three colours are compared. Alpha enters through the blend over white, so a
            // transparent pixel and an opaque white one count as equal.
            for (int c = 0; c < 3; ++c) {
                // Channel c counts R, G, B while the context stores B, G, R, so 2 - c turns 0, 1,
                // 2 into 2, 1, 0. Our colour is already multiplied by its alpha, and white adds
                // the rest: half-transparent red is stored as B 0, G 0, R 128, A 128 and gives 128
                // + 127 = 255 for red and 0 + 127 = 127 for green.
                int mine = o[2 - c] + (255 - o[3]);
                // The reference is straight, so its colour is multiplied by alpha first. The same
                // half-transparent red is 255, 0, 0, 128 here and gives 255 * 128 / 255 + 127 =
                // 255 and 0 + 127 = 127, equal to ours. The integer division rounds down by less
                // than one step, far below the threshold.
                int expected = t[c] * t[3] / 255 + (255 - t[3]);
                // The limit itself is still accepted: a channel that is off by exactly 40 matches
                // and one off by 41 does not.
                if (std::abs(mine - expected) > kChannelThreshold) {
                    ++differing;
                    // Leaves the channel loop only. Without it a pixel that is off in all three
                    // channels would be counted three times, and the share could exceed 1.
                    break;
                }
            }
        }
        outcome.rendered = true;
        // For a reference of 500 x 500 that is a share of 250000 pixels, so kMismatchTolerance
        // lets up to 5000 of them differ.
        outcome.mismatch = static_cast<double>(differing) / static_cast<double>(width * height);
    } catch (const DKError&) {
        // Reached when decoding or drawing throws a DKError; mismatch then keeps its default of 1.
        // Exceptions of other types are not caught here: std::async stores them and get() throws
        // them again in the test, which ends it.
        outcome.rendered = false;
    }
    return outcome;
}

} // namespace

// Finds the cases, renders them on worker threads, then judges the outcomes on the test's own
// thread. A case is reported when it fails without being excused or undefined, and equally when it
// passes although excused, so the list must change together with the renderer. Entries naming no
// existing case are reported too. The counts are printed whatever the verdict.
TEST(ReferenceRendering, EveryCaseOutsideTheExpectedFailuresMatches) {
    // Without the suite's fonts the text cases would be drawn with whatever the system has and
    // fail in large numbers, so the test stops here with the actual cause.
    ASSERT_TRUE(kSuiteFontsRegistered);
    // The suite's language cases are drawn for a user of US English.
    scalvex::test::LocaleOverride locale("en_US.UTF-8");
    // Declared before the futures and left alone once they start, because the workers read it by
    // reference. Locals are destroyed in reverse order and a future from std::async waits for its
    // task, so the list outlives the workers even if the test is left early.
    std::vector<fs::path> cases;
    for (const auto& entry : fs::recursive_directory_iterator(kSuite / "tests"))
        if (entry.path().extension() == ".svg") cases.push_back(entry.path());
    // Directory iteration has no defined order. Sorting makes each worker's share the same from
    // run to run on one machine.
    std::sort(cases.begin(), cases.end());
    // An empty folder would otherwise leave the loops below with nothing to judge but the excused
    // list, and bury the cause under one message per entry.
    ASSERT_FALSE(cases.empty());

    // Cases are independent documents: render them in parallel, a share per worker.
    size_t workers = std::max(2u, std::thread::hardware_concurrency());
    // Each worker fills a vector of its own and returns it through its future, so the threads
    // share no results and the counting below needs no lock.
    std::vector<std::future<std::vector<Outcome>>> futures;
    for (size_t w = 0; w < workers; ++w) {
        // launch::async forces a real thread; the default policy may put the work off until get()
        // and so run the shares one after another. The index w is captured by value because the
        // loop goes on changing it while the workers run.
        futures.push_back(std::async(std::launch::async, [&cases, w, workers] {
            std::vector<Outcome> outcomes;
            // Workers take turns through the sorted list: with 4 of them, worker 1 renders cases
            // 1, 5, 9 and so on. Neighbours come from the same folder and tend to cost alike, so
            // this spreads a slow folder over the workers where contiguous blocks would leave it
            // to one. A worker beyond the number of cases returns an empty vector.
            for (size_t i = w; i < cases.size(); i += workers) outcomes.push_back(renderCase(cases[i]));
            return outcomes;
        }));
    }
    // A key seen for the first time starts at 0 and 0, since the map value-initialises new
    // entries. Being ordered maps, they also print in alphabetical order whatever order the
    // outcomes arrive in.
    std::map<std::string, std::pair<int, int>> perArea, perGroup; // passed, total
    std::vector<std::string> unexpected;
    // Every case that was run, passed or not, for the check of the excused list after the loop.
    std::set<std::string> seen;
    for (auto& future : futures) {
        // get() waits for that worker and may be called only once per future. The loop keeps the
        // returned vector alive until it ends.
        for (const Outcome& outcome : future.get()) {
            seen.insert(outcome.relative);
            // Both parts are needed to read the outcome properly, and a share of exactly 2% still
            // passes.
            bool passed = outcome.rendered && outcome.mismatch <= kMismatchTolerance;
            // For text/tspan/style-override the area is text and the group below is text/tspan. A
            // case lying directly in the tests folder has no slash; find then returns npos and the
            // whole name serves as both.
            std::string area = outcome.relative.substr(0, outcome.relative.find('/'));
            // A group is the area's folder of one element or property (filters/filter).
            std::string group = outcome.relative.substr(0, outcome.relative.rfind('/'));
            // The maps are separate objects, so adding a key to one leaves the pointer into the
            // other valid, and an area and a group of the same name do not mix. Excused and
            // undefined cases are counted here too, which is why a folder can show fewer passes
            // than cases while the test succeeds.
            for (auto* counts : {&perArea[area], &perGroup[group]}) {
                counts->second += 1;
                if (passed) counts->first += 1;
            }
            const ExcusedCase* excused = excusedCase(outcome.relative);
            // Being undefined makes no difference here: a case on the list that matches is
            // reported even if its title carries the mark.
            if (passed && excused) {
                unexpected.push_back(outcome.relative + " matches although it is excused (" + excused->reason +
                                     "): take it off the list");
            } else if (!passed && !excused && !outcome.undefined) {
                std::ostringstream line;
                // A case that was never compared is shown as 100%, so it reads like a complete
                // mismatch.
                line << outcome.relative << " (" << (outcome.rendered ? outcome.mismatch * 100 : 100) << "% differ)";
                unexpected.push_back(line.str());
            }
        }
    }
    // Catches entries left behind when a case is renamed or removed, and misspelt ones, which
    // would otherwise excuse nothing without anyone noticing.
    for (const ExcusedCase& excused : kExcusedCases)
        if (!seen.count(excused.path))
            unexpected.push_back(std::string(excused.path) + " is excused but not in the suite");
    for (const auto& [group, counts] : perGroup)
        std::printf("[ reference ] %-40s %3d / %3d\n", group.c_str(), counts.first, counts.second);
    // Summed over the areas alone. Each case is counted once there and once more in its group, so
    // adding both maps would double the totals.
    int passed = 0, total = 0;
    for (const auto& [area, counts] : perArea) {
        std::printf("[ reference ] %-16s %3d / %3d\n", area.c_str(), counts.first, counts.second);
        passed += counts.first;
        total += counts.second;
    }
    std::printf("[ reference ] %-16s %3d / %3d\n", "all", passed, total);
    // Outcomes arrive share by share, in an order that depends on the number of workers. Sorting
    // puts the messages of one folder together and makes logs from different machines comparable.
    std::sort(unexpected.begin(), unexpected.end());
    // ADD_FAILURE does not leave the test, so a single run lists every surprise.
    for (const std::string& line : unexpected) ADD_FAILURE() << "unexpected: " << line;
}

namespace {

// Cases of our own for each class of behaviour that the suite's cases touch,
// drawn at 100 x 100 over transparency and probed at pixels whose colour was
// worked out by hand. A probe names the pixel whose top-left corner is (x, y).
struct ReferenceProbe {
    // Colours are worked out at the pixel's centre, half a unit further on. Pixel 45 of the first
    // case lies at 45.5, which is 5.5 into a period of 20, so f = 0.275 and the colour is 255 *
    // 0.725 = 185 red and 255 * 0.275 = 70 blue.
    int x, y;
    // Straight colour, not multiplied by alpha. Blue at half fill opacity inside a group of half
    // opacity is 0, 0, 255, 64: the colour stays full and only alpha drops to 255 * 0.25.
    scalvex::test::RGBA expected;
};

// One small document and the pixels that tell the described behaviour from its likely
// alternatives. Many cases therefore also probe a place that must stay transparent, which a
// drawing that merely covers too much would fail.
struct OwnCase {
    // Used as the trace of a failing probe, so it should say what is expected and be distinct from
    // the other cases.
    const char* behaviour;
    // The literals carry the delimiter svg because the markup holds a parenthesis followed by a
    // quote, as in fill="url(#g)", which would end a raw string without one.
    const char* svg;
    std::vector<ReferenceProbe> probes;
};

// Where a blur reaches a pixel from two edges, both count. In the case blurred only downwards the
// square spans 40 to 60 and pixel 50 has its centre at 50.5, 10.5 and 9.5 units from the edges.
// That is 2.1 and 1.9 deviations, so alpha is 255 * (Phi(1.9) - Phi(-2.1)) = 255 * (0.971 - 0.018)
// = 243. New cases need a canvas of 100 x 100, since probes are pixel positions.
const OwnCase kOwnCases[] = {
    // Paint servers. A red-to-blue ramp at a fraction f of its period is
    // (255 (1 - f), 0, 255 f).
    {"a repeated linear gradient starts again every 20 units",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" x2="20" spreadMethod="repeat">
          <stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient>
        <rect width="100" height="100" fill="url(#g)"/></svg>)svg",
     {{45, 50, {185, 0, 70, 255}}, {55, 50, {57, 0, 198, 255}}, {5, 5, {185, 0, 70, 255}}}},
    {"a reflected linear gradient runs backwards every other period, also before its start",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <linearGradient id="g" gradientUnits="userSpaceOnUse" x1="40" x2="60" spreadMethod="reflect">
          <stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient>
        <rect width="100" height="100" fill="url(#g)"/></svg>)svg",
     {{65, 50, {70, 0, 185, 255}},
      {45, 50, {185, 0, 70, 255}},
      {35, 50, {198, 0, 57, 255}},
      {25, 50, {70, 0, 185, 255}}}},
    {"a repeated radial gradient rings around its centre out to the corners",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <radialGradient id="g" r="0.2" spreadMethod="repeat">
          <stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></radialGradient>
        <rect width="100" height="100" fill="url(#g)"/></svg>)svg",
     {{85, 50, {57, 0, 198, 255}}, {50, 5, {198, 0, 57, 255}}, {55, 50, {185, 0, 70, 255}}}},
    {"a radial gradient takes its spread method and stops through href from a linear one",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <linearGradient id="a" spreadMethod="reflect">
          <stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient>
        <radialGradient id="b" href="#a" r="0.2"/>
        <rect width="100" height="100" fill="url(#b)"/></svg>)svg",
     {{85, 50, {198, 0, 57, 255}}, {55, 50, {185, 0, 70, 255}}}},
    {"a transform origin moves the centre of a gradient's and a pattern's transform",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <linearGradient id="g" gradientUnits="userSpaceOnUse" x1="40" x2="60" gradientTransform="scale(2)"
          transform-origin="50 0"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/>
          </linearGradient>
        <pattern id="p" patternUnits="userSpaceOnUse" width="20" height="20" patternTransform="scale(2)"
          transform-origin="center"><rect width="10" height="20" fill="#0f0"/></pattern>
        <rect width="100" height="50" fill="url(#g)"/><rect y="50" width="100" height="50" fill="url(#p)"/></svg>)svg",
     {{29, 25, {255, 0, 0, 255}},
      {50, 25, {128, 0, 128, 255}},
      {71, 25, {0, 0, 255, 255}},
      {5, 75, {0, 255, 0, 255}},
      {15, 75, {0, 0, 0, 0}},
      {35, 75, {0, 255, 0, 255}}}},
    {"a pattern's content that paints with the pattern itself paints nothing there",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <pattern id="p" patternUnits="userSpaceOnUse" width="50" height="50">
          <rect width="25" height="50" fill="url(#p)"/><rect x="25" width="25" height="50" fill="#0f0"/></pattern>
        <rect width="100" height="100" fill="url(#p)"/></svg>)svg",
     {{10, 10, {0, 0, 0, 0}}, {60, 60, {0, 0, 0, 0}}, {35, 10, {0, 255, 0, 255}}, {85, 60, {0, 255, 0, 255}}}},
    {"a pattern in user space takes percentages of the viewport for its tile",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <pattern id="p" patternUnits="userSpaceOnUse" x="10%" width="50%" height="50%">
          <rect width="25" height="25" fill="#0f0"/></pattern>
        <rect width="100" height="100" fill="url(#p)"/></svg>)svg",
     {{12, 12, {0, 255, 0, 255}},
      {62, 62, {0, 255, 0, 255}},
      {5, 5, {0, 0, 0, 0}},
      {40, 12, {0, 0, 0, 0}},
      {85, 40, {0, 0, 0, 0}}}},
    {"a gradient without stops paints the fallback written after it, or nothing",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <linearGradient id="g"/>
        <rect width="50" height="100" fill="url(#g) #0f0"/><rect x="50" width="50" height="100" fill="url(#g)"/>
        <rect y="50" width="50" height="50" fill="none" color="#00f" stroke="url(#g) currentColor" stroke-width="10"/>
        </svg>)svg",
     {{25, 25, {0, 255, 0, 255}}, {75, 25, {0, 0, 0, 0}}, {2, 75, {0, 0, 255, 255}}}},
    // Shapes and painting.
    {"a rectangle of negative width is not drawn and a negative corner radius is dropped",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <rect width="-10" height="50" fill="#f00"/><rect x="20" y="20" width="60" height="60" rx="-5" fill="#0f0"/></svg>)svg",
     {{5, 5, {0, 0, 0, 0}}, {20, 20, {0, 255, 0, 255}}, {79, 79, {0, 255, 0, 255}}}},
    {"a group's opacity multiplies the fill and stroke opacity of what it holds",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <g opacity="0.5"><rect width="100" height="40" fill="#00f" fill-opacity="0.5"/>
          <rect y="60" width="100" height="30" fill="none" stroke="#00f" stroke-width="20" stroke-opacity="0.5"/></g>
        </svg>)svg",
     {{50, 20, {0, 0, 255, 64}}, {50, 60, {0, 0, 255, 64}}, {50, 75, {0, 0, 0, 0}}}},
    {"colour components with long fractions are read whole",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <rect width="50" height="100" fill="rgb(25.555555555555, 128.00000001, 200.999999999999)"/>
        <rect x="50" width="50" height="100" fill="rgb(10.00000000000001%, 50.0000000001%, 99.9999999999999%)"/>
        </svg>)svg",
     {{25, 50, {26, 128, 201, 255}}, {75, 50, {26, 128, 255, 255}}}},
    {"an isolated group blends what it holds with nothing beneath it",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <rect width="100" height="100" fill="#00f"/>
        <g style="isolation:isolate"><rect x="25" y="25" width="50" height="50" fill="#f00"
          style="mix-blend-mode:multiply"/></g></svg>)svg",
     {{50, 50, {255, 0, 0, 255}}, {10, 10, {0, 0, 255, 255}}}},
    // Shapes. Path data that breaks off draws the commands read before the break.
    {"path data that breaks off in a command's numbers draws the whole groups before it",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <path d="M10 10 H90 V90 H10 L 50" fill="#0f0"/></svg>)svg",
     {{50, 50, {0, 255, 0, 255}}, {47, 2, {0, 0, 0, 0}}, {5, 5, {0, 0, 0, 0}}}},
    {"path data that ends on a command without numbers draws what came before",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <path d="M10 10 L90 10 L90 90 L10 90 Z M 50 50 L" fill="#0f0"/></svg>)svg",
     {{50, 50, {0, 255, 0, 255}}, {89, 89, {0, 255, 0, 255}}, {95, 50, {0, 0, 0, 0}}}},
    {"path data with an unknown letter draws what came before it",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <path d="M10 10 H90 V50 H10 Z X 5 L 90 90" fill="#0f0"/></svg>)svg",
     {{50, 30, {0, 255, 0, 255}}, {50, 70, {0, 0, 0, 0}}}},
    // Structure: a use takes the first of its parent's elements with a
    // duplicated id and its styles from where it stands, whatever hides or
    // styles the original.
    {"a use of a duplicated id draws the first such element with the use's fill",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <rect id="r" width="50" height="100"/>
        <rect id="r" x="50" width="50" height="100" fill="#00f"/>
        <use href="#r" x="50" fill="#0f0"/></svg>)svg",
     {{75, 50, {0, 255, 0, 255}}, {25, 50, {0, 0, 0, 255}}}},
    {"a use draws an element whose group is not displayed",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <g display="none"><rect id="r" width="50" height="50" fill="#0f0"/></g><use href="#r" x="25" y="25"/></svg>)svg",
     {{50, 50, {0, 255, 0, 255}}, {10, 10, {0, 0, 0, 0}}}},
    // Structure. Entities declared in the document expand where they are used.
    {"an element declared as an internal entity is drawn where the entity is referred to, with its colour from one",
     R"svg(<!DOCTYPE svg [<!ENTITY c "#0f0"><!ENTITY r "<rect x='50' width='50' height='100' fill='&c;'/>">]>
        <svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><g opacity="0.5">&r;</g></svg>)svg",
     {{75, 50, {0, 255, 0, 128}}, {25, 50, {0, 0, 0, 0}}}},
    // Style sheets. Only CSS is read as CSS.
    {"a style element of another language is not read, one typed as CSS in any case is",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <style type="text/x-other">#a{fill:#f00}</style><style type=" TEXT/CSS ">#b{fill:#0f0}</style>
        <rect id="a" width="50" height="100" fill="#00f"/><rect id="b" x="50" width="50" height="100"/></svg>)svg",
     {{25, 50, {0, 0, 255, 255}}, {75, 50, {0, 255, 0, 255}}}},
    // Clip paths written as basic shapes, in the element's reference boxes.
    {"a circle clip takes the stroke box by default and the fill box when named",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <rect x="10" y="10" width="30" height="30" fill="#0f0" stroke="#00f" stroke-width="20" clip-path="circle()"/>
        <rect x="60" y="10" width="30" height="30" fill="#0f0" stroke="#00f" stroke-width="20"
          clip-path="circle() fill-box"/></svg>)svg",
     {{25, 2, {0, 0, 255, 255}},
      {1, 1, {0, 0, 0, 0}},
      {75, 22, {0, 255, 0, 255}},
      {75, 8, {0, 0, 0, 0}},
      {62, 12, {0, 0, 0, 0}}}},
    {"ellipse, inset and polygon clips lay lengths and percentages in the box",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <rect width="50" height="50" fill="#0f0" clip-path="ellipse(50% 20% at 50% 50%) fill-box"/>
        <rect x="50" width="50" height="50" fill="#0f0" clip-path="inset(10 20%) fill-box"/>
        <rect y="50" width="50" height="50" fill="#0f0" clip-path="polygon(0 0, 100% 0, 0 100%) fill-box"/>
        <rect x="50" y="50" width="50" height="50" fill="#0f0" clip-path="circle(10 at right bottom) view-box"/>
        </svg>)svg",
     {{25, 25, {0, 255, 0, 255}},
      {25, 12, {0, 0, 0, 0}},
      {2, 25, {0, 255, 0, 255}},
      {75, 25, {0, 255, 0, 255}},
      {75, 5, {0, 0, 0, 0}},
      {55, 25, {0, 0, 0, 0}},
      {10, 60, {0, 255, 0, 255}},
      {40, 90, {0, 0, 0, 0}},
      {95, 95, {0, 255, 0, 255}},
      {80, 80, {0, 0, 0, 0}}}},
    // Images and nested viewports.
    {"an image of a negative width, or a nested viewport written 0 wide, draws nothing; overflow inherit takes the "
     "parent's",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <image x="50" width="-50" height="50" preserveAspectRatio="none"
          href="data:image/svg+xml;utf8,%3Csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%201%201'%3E%3Crect%20width='1'%20height='1'%20fill='%23f00'/%3E%3C/svg%3E"/>
        <g overflow="visible"><svg x="60" y="60" width="20" height="20" overflow="inherit">
          <rect x="-10" y="-10" width="40" height="40" fill="#0f0"/></svg></g>
        <svg y="50" width="0" height="50" overflow="visible"><rect width="40" height="50" fill="#f00"/></svg></svg>)svg",
     {{25, 25, {0, 0, 0, 0}}, {55, 55, {0, 255, 0, 255}}, {85, 85, {0, 255, 0, 255}}, {20, 75, {0, 0, 0, 0}}}},
    {"a nested viewport written auto wide or high is as wide or high as the viewport it sits in",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <svg x="50" y="50" width="auto" height=" auto " viewBox="0 0 10 10">
          <rect width="10" height="10" fill="#0f0"/></svg></svg>)svg",
     {{25, 25, {0, 0, 0, 0}}, {55, 55, {0, 255, 0, 255}}, {95, 95, {0, 255, 0, 255}}}},
    {"an image written auto wide or high takes that side from its content's proportions",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <image width="auto" height="50"
          href="data:image/svg+xml;utf8,%3Csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%2010%2010'%3E%3Crect%20width='10'%20height='10'%20fill='%230f0'/%3E%3C/svg%3E"/>
        <image y="50" width="100" height=" auto " preserveAspectRatio="none" image-rendering="pixelated"
          href="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg=="/>
        </svg>)svg",
     {{5, 5, {0, 255, 0, 255}},
      {45, 45, {0, 255, 0, 255}},
      {75, 25, {0, 0, 0, 0}},
      {10, 95, {255, 0, 0, 255}},
      {90, 55, {0, 0, 255, 255}}}},
    // A 2 x 1 image of a red and a blue pixel drawn 100 wide: smoothed, the
    // middle mixes them; scaled to the nearest pixel, it does not.
    {"image-rendering optimizeSpeed scales a raster image to the nearest pixel",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <image width="100" height="50" preserveAspectRatio="none" image-rendering="optimizeSpeed"
          href="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg=="/>
        <image y="50" width="100" height="50" preserveAspectRatio="none"
          href="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg=="/>
        </svg>)svg",
     {{48, 25, {255, 0, 0, 255}}, {51, 25, {0, 0, 255, 255}}, {49, 75, {128, 0, 127, 255}}}},
    // Filters on groups, empty and missing filters, background inputs.
    {"a filter on an empty group fills its region in user space",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" filterUnits="userSpaceOnUse" x="20" y="20" width="60" height="60">
          <feFlood flood-color="#0f0"/></filter><g filter="url(#f)"/></svg>)svg",
     {{50, 50, {0, 255, 0, 255}}, {10, 10, {0, 0, 0, 0}}}},
    {"a filter element without primitives hides its element; a reference to no filter leaves it unfiltered",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f"/><rect width="50" height="100" fill="#f00" filter="url(#f)"/>
        <rect x="50" width="50" height="100" fill="#0f0" filter="url(#missing)"/></svg>)svg",
     {{25, 50, {0, 0, 0, 0}}, {75, 50, {0, 255, 0, 255}}}},
    {"a flood of currentColor takes the color the primitive inherits from its filter",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" color="#0f0" x="0" y="0" width="1" height="1"><feFlood flood-color="currentColor"/></filter>
        <filter id="g" x="0" y="0" width="1" height="1"><feFlood flood-color="currentColor" color="#00f"/></filter>
        <rect width="50" height="100" filter="url(#f)"/><rect x="50" width="50" height="100" filter="url(#g)"/></svg>)svg",
     {{25, 50, {0, 255, 0, 255}}, {75, 50, {0, 0, 255, 255}}}},
    {"a chain through a primitive that cannot run draws nothing",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f"><feTile/><feOffset dx="5"/></filter>
        <rect width="100" height="100" fill="#f00" filter="url(#f)"/></svg>)svg",
     {{50, 50, {0, 0, 0, 0}}}},
    {"the background inputs are what was drawn beneath the element",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="100" height="100">
          <feOffset in="BackgroundImage" dx="50" result="moved"/><feOffset in="BackgroundAlpha" dy="50"/>
          <feComposite in2="moved"/></filter>
        <rect width="50" height="50" fill="#00f"/><rect x="90" y="90" width="10" height="10" filter="url(#f)"/></svg>)svg",
     {{75, 25, {0, 0, 255, 255}}, {25, 75, {0, 0, 0, 255}}, {75, 75, {0, 0, 0, 0}}, {95, 95, {0, 0, 0, 0}}}},
    // Filter regions.
    {"a huge filter region draws its content sharp, rendered over the part that shows",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" x="-1000" y="-1000" width="2000" height="2000"><feOffset dx="10"/></filter>
        <rect x="20" y="20" width="40" height="40" fill="#0f0" filter="url(#f)"/></svg>)svg",
     {{30, 21, {0, 255, 0, 255}}, {69, 58, {0, 255, 0, 255}}, {28, 50, {0, 0, 0, 0}}, {35, 8, {0, 0, 0, 0}}}},
    {"content beyond the canvas that a filter moves or spreads into view still shows",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="600" height="100">
          <feOffset dx="-500"/></filter>
        <rect x="520" y="20" width="40" height="40" fill="#0f0" filter="url(#f)"/>
        <filter id="b" filterUnits="userSpaceOnUse" x="-50" y="0" width="200" height="100">
          <feGaussianBlur stdDeviation="5"/></filter>
        <rect x="-100" y="70" width="100" height="30" fill="#00f" filter="url(#b)"/></svg>)svg",
     {{25, 40, {0, 255, 0, 255}}, {59, 59, {0, 255, 0, 255}}, {1, 85, {0, 0, 255, 97}}, {16, 85, {0, 0, 0, 0}}}},
    {"a filter on an element turned and moved in from beyond the canvas draws it in view",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f"><feOffset dx="0"/></filter>
        <rect x="1060" y="30" width="40" height="40" fill="#0f0" filter="url(#f)"
          transform="translate(100 100) rotate(180) translate(-1050 0)"/></svg>)svg",
     {{50, 50, {0, 255, 0, 255}}, {89, 69, {0, 255, 0, 255}}, {5, 50, {0, 0, 0, 0}}}},
    {"a filter region in box units spans a curve's drawn extent, not its control points",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" x="0" y="0" width="1" height="1"><feFlood flood-color="#0f0"/></filter>
        <path d="M 20 90 C 20 10 80 10 80 90 Z" filter="url(#f)"/></svg>)svg",
     {{50, 31, {0, 255, 0, 255}}, {50, 29, {0, 0, 0, 0}}, {20, 89, {0, 255, 0, 255}}}},
    {"a primitive subregion larger than the filter region is cut to the region",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" x="0.25" y="0.25" width="0.5" height="0.5">
          <feFlood flood-color="#0f0" x="-100" y="-100" width="400" height="400"/></filter>
        <rect width="100" height="100" filter="url(#f)"/></svg>)svg",
     {{10, 10, {0, 0, 0, 0}}, {25, 25, {0, 255, 0, 255}}, {74, 74, {0, 255, 0, 255}}, {76, 76, {0, 0, 0, 0}}}},
    // Filter primitives. A blur of deviation 5 across an edge leaves
    // 255 * (Phi((d + 0.5) / 5)) of the alpha at d pixels inside it.
    {"a blur whose deviation across is 0 blurs only downwards",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" x="-1" y="-1" width="3" height="3"><feGaussianBlur stdDeviation="0 5"/></filter>
        <rect x="40" y="40" width="20" height="20" fill="#00f" filter="url(#f)"/></svg>)svg",
     {{39, 50, {0, 0, 0, 0}},
      {60, 50, {0, 0, 0, 0}},
      {50, 50, {0, 0, 255, 243}},
      {50, 45, {0, 0, 255, 220}},
      {50, 34, {0, 0, 255, 31}}}},
    {"a blur of more than two deviations leaves its input sharp",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f"><feGaussianBlur stdDeviation="5 10 15"/></filter>
        <rect x="40" y="40" width="20" height="20" fill="#00f" filter="url(#f)"/></svg>)svg",
     {{39, 50, {0, 0, 0, 0}}, {40, 40, {0, 0, 255, 255}}, {59, 59, {0, 0, 255, 255}}, {50, 60, {0, 0, 0, 0}}}},
    // A one-row kernel 1 0 0 targeted at its first cell reads each pixel
    // from two to its right: the square moves two pixels left.
    {"a convolution targeted at the kernel's edge moves the image by the cells beyond it",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f"><feConvolveMatrix order="3 1" kernelMatrix="1 0 0" targetX="0"/></filter>
        <rect x="40" y="40" width="20" height="20" fill="#00f" filter="url(#f)"/></svg>)svg",
     {{38, 50, {0, 0, 255, 255}}, {57, 50, {0, 0, 255, 255}}, {58, 50, {0, 0, 0, 0}}}},
    {"a convolution targeted past the kernel's edge gives transparent black",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f"><feConvolveMatrix order="3" kernelMatrix="0 0 0 0 1 0 0 0 0" targetX="3"/></filter>
        <rect x="40" y="40" width="20" height="20" fill="#00f" filter="url(#f)"/></svg>)svg",
     {{50, 50, {0, 0, 0, 0}}, {40, 40, {0, 0, 0, 0}}}},
    // The kernel subtracts each pixel's right neighbour from it: only the
    // square's right column survives.
    {"a convolution kernel that sums to 0 and has no divisor divides by 1",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f"><feConvolveMatrix order="3" kernelMatrix="0 0 0 -1 1 0 0 0 0"/></filter>
        <rect x="40" y="40" width="20" height="20" fill="#00f" filter="url(#f)"/></svg>)svg",
     {{59, 50, {0, 0, 255, 255}}, {50, 50, {0, 0, 0, 0}}, {39, 50, {0, 0, 0, 0}}}},
    {"a convolution with preserveAlpha doubles the colour and keeps the alpha",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f"><feConvolveMatrix order="3" kernelMatrix="0 0 0 0 2 0 0 0 0" divisor="1"
          preserveAlpha="true"/></filter>
        <rect x="40" y="40" width="20" height="20" fill="#404040" fill-opacity="0.5" filter="url(#f)"/></svg>)svg",
     {{50, 50, {128, 128, 128, 128}}, {30, 30, {0, 0, 0, 0}}}},
    {"feComposite arithmetic with large coefficients clamps each channel within its alpha",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" x="0" y="0" width="1" height="1"><feFlood flood-color="#00f" result="d"/>
          <feFlood flood-color="#f00"/><feComposite in2="d" operator="arithmetic" k2="500" k3="-499"/></filter>
        <rect width="100" height="100" filter="url(#f)"/></svg>)svg",
     {{50, 50, {255, 0, 0, 255}}}},
};

} // namespace

// Blend modes, worked out from the compositing formulas on straight colours: the source
// #4080ff blended over the backdrop #80c040.
struct BlendCase {
    // Pasted unchanged into the mode attribute of the generated filter, so it has to be spelt as
    // SVG spells it.
    const char* mode;
    // For difference each channel is the distance between the two colours: |64 - 128| = 64, |128 -
    // 192| = 64 and |255 - 64| = 191. For color-burn it is 255 * (1 - (255 - backdrop) / source),
    // held at 0: red falls below 0, green gives 255 * (1 - 63 / 128), about 129.5, and blue 255 -
    // 191 = 64.
    scalvex::test::RGBA expected;
};

// The last two modes weigh channels by 0.3, 0.59 and 0.11. The source has luminosity 122.8 and the
// backdrop 158.7, so luminosity shifts the backdrop by -36: 128, 192, 64 becomes 92, 156, 28. Hue
// stretches the source to the backdrop's saturation of 192 - 64 = 128, giving 0, 42.9, 128 with
// luminosity 39.4, then adds 119.3 to reach the backdrop's: 119, 162, 247.
const BlendCase kBlendCases[] = {
    {"color-burn", {0, 130, 64, 255}},
    {"difference", {64, 64, 191, 255}},
    {"hue", {119, 162, 247, 255}},
    {"luminosity", {92, 156, 28, 255}},
};

// Builds one filter per mode out of two floods. The first is named b and is the backdrop through
// in2; feBlend has no in attribute, so its source is the result just before it, the second flood.
// Both are opaque, so the result is the bare blend formula with no share of either colour mixed
// in, and the fill of the rectangle does not matter.
TEST(ReferenceRendering, FeBlendModesFollowTheCompositingFormulas) {
    for (const BlendCase& blend : kBlendCases) {
        // All modes run through the same check line, so the trace is what tells which one failed.
        SCOPED_TRACE(blend.mode);
        // The document is cut in two around the mode. The first half is made a std::string because
        // two literals or pointers cannot be joined with a plus sign.
        const std::string svg = std::string(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" x="0" y="0" width="1" height="1"><feFlood flood-color="#80c040" result="b"/>
          <feFlood flood-color="#4080ff"/><feBlend in2="b" mode=")svg") +
                                blend.mode +
                                R"svg("/></filter><rect width="100" height="100" filter="url(#f)"/></svg>)svg";
        // The filter region equals the rectangle's box, which fills the canvas, so the colour is
        // uniform and the middle pixel stands for the whole, well away from any edge.
        scalvex::test::expectNear(scalvex::test::draw(svg).at(50, 50), blend.expected, 8);
    }
}

// Runs the hand-computed cases one after another on the test's thread. They contain no text and
// embed their images as data, so they need neither the suite's files nor its fonts and can point
// at a fault when the large comparison only shows a percentage.
TEST(ReferenceRendering, OurCasesOfEachBehaviourClassMatchTheirProbes) {
    for (const OwnCase& own : kOwnCases) {
        SCOPED_TRACE(own.behaviour);
        // Drawn once per case and then read by all its probes, so the probes describe one and the
        // same picture.
        scalvex::test::Canvas canvas = scalvex::test::draw(own.svg);
        for (const ReferenceProbe& probe : own.probes) {
            // Adds the pixel to the case's trace for this pass only; the trace is dropped at the
            // end of each loop body, so a failure names exactly one behaviour and one pixel.
            SCOPED_TRACE(testing::Message() << "pixel " << probe.x << ", " << probe.y);
            scalvex::test::expectNear(canvas.at(probe.x, probe.y), probe.expected, 8);
        }
    }
}
