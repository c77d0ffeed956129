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
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImageCodecs.h>

#include "Scalvex/SCXDraw.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSuite = fs::path(FACETRY_SHARED_DIR) / "corpus/svg-reference";

// Cases the renderer is not meant to match, grouped by the behaviour that makes
// them differ: a folder stands for every case in it. Most groups are the
// renderer's chosen behaviour, which the reference images do not share. Cases
// whose title marks the behaviour as undefined are not compared at all (their
// reference shows a marker).
struct ExpectedFailures {
    const char* reason;
    std::vector<const char*> paths;
};

const ExpectedFailures kExpectedFailures[] = {
    {"only flood, offset, blend, gaussian blur, composite and convolution primitives run: others are dropped "
     "from the filter, BackgroundImage and BackgroundAlpha inputs give nothing, and blend modes other than "
     "multiply, screen, darken and lighten composite source-over",
     {"filters/enable-background", "filters/feColorMatrix", "filters/feComponentTransfer",
      "filters/feDiffuseLighting", "filters/feDistantLight", "filters/feDropShadow", "filters/feImage",
      "filters/feMorphology", "filters/fePointLight", "filters/feSpecularLighting", "filters/feSpotLight",
      "filters/feTile", "filters/feTurbulence", "filters/filter-functions", "filters/filter/invalid-primitive-2",
      "filters/filter/in=BackgroundAlpha", "filters/feBlend/mode=color-burn"}},
    {"primitives have no subregions (x, y, width and height on a primitive are not read) and their percentages "
     "read as plain numbers",
     {"filters/feBlend/with-subregion-on-input-1", "filters/feComposite/operator=over",
      "filters/feComposite/with-subregion-on-input-2", "filters/feFlood/partial-subregion",
      "filters/feFlood/subregion-with-primitiveUnits=objectBoundingBox", "filters/filter/negative-subregion",
      "filters/filter/subregion-and-primitiveUnits=objectBoundingBox-1", "filters/filter/with-region-and-subregion",
      "filters/filter/with-subregion-1", "filters/filter/with-subregion-2", "filters/filter/zero-sized-subregion",
      "filters/feOffset/percentage-values"}},
    {"filters work on sRGB values: color-interpolation-filters is not read",
     {"filters/feComposite/operator=arithmetic-with-opacity", "filters/filter/default-color-interpolation-filters",
      "filters/filter/with-clip-path"}},
    {"convolution: edgeMode and targetX/targetY are not read, edges are extended, and a kernel that is not "
     "a square of the order's side gives transparent black",
     {"filters/feConvolveMatrix/edgeMode=none", "filters/feConvolveMatrix/edgeMode=wrap",
      "filters/feConvolveMatrix/order=4-2", "filters/feConvolveMatrix/order=4-4",
      "filters/feConvolveMatrix/unset-order"}},
    {"blur with two different deviations uses the first for both",
     {"filters/feGaussianBlur/stdDeviation-with-multiple-values",
      "filters/feGaussianBlur/stdDeviation-with-two-different-values", "filters/feGaussianBlur/stdDeviation=0-5"}},
    {"a filter's result is drawn axis-aligned into the region of the node's box, with only the node's own "
     "transform undone: rotated and skewed filtered elements",
     {"filters/feFlood/complex-transform", "filters/feOffset/complex-transform"}},
    {"filters: without primitives the source is drawn unchanged; a filter on a g element is not run; filters "
     "inherit nothing through href; the default region stays a fraction in userSpaceOnUse units",
     {"filters/filter/no-children", "filters/filter/on-an-empty-group-1",
      "filters/filter/complex-order-and-xlink-href", "filters/filter/some-attributes-via-xlink-href",
      "filters/filter/without-region-and-filterUnits=userSpaceOnUse"}},
    {"clip paths clip with the non-zero rule (clip-rule is not read) and take only their direct shape "
     "children: a clipPath's own clip-path, text, groups and CSS shapes add nothing; an element's clip is laid "
     "before its own transform",
     {"masking/clip-rule", "masking/clipPath/clip-path-on-self", "masking/clipPath/clip-path-on-self-2",
      "masking/clipPath/clip-path-with-transform", "masking/clipPath/clip-path-with-transform-on-text",
      "masking/clipPath/clip-rule-from-parent-node", "masking/clipPath/clip-rule=evenodd",
      "masking/clipPath/clipping-with-complex-text-and-clip-rule", "masking/clipPath/invalid-clip-path-on-self",
      "masking/clipPath/nested-clip-path", "masking/clipPath/circle-shorthand-with-stroke-box"}},
    {"masks always use luminance (mask-type is not read); a mask reached again from its own content gives "
     "no mask",
     {"masking/mask/mask-on-self-with-mixed-mask-type", "masking/mask/recursive-on-self"}},
    {"gradients always pad (spreadMethod is stored, not drawn)",
     {"paint-servers/linearGradient/spreadMethod=reflect", "paint-servers/radialGradient/spreadMethod=reflect",
      "paint-servers/radialGradient/spreadMethod=repeat"}},
    {"gradient percentages in user space are fractions of one unit; a gradient inherits from its href target "
     "before that target follows its own href, so longer chains lose stops and attributes",
     {"paint-servers/radialGradient/gradientUnits=userSpaceOnUse-with-percent",
      "paint-servers/radialGradient/attributes-via-xlink-href-complex-order",
      "paint-servers/linearGradient/stops-via-xlink-href-complex-order-1"}},
    {"pattern content: display is not read, and a pattern reached from its own content fills with the current "
     "fill colour",
     {"paint-servers/pattern/display=none-on-child", "paint-servers/pattern/self-recursive"}},
    {"painting properties no drawing step reads: markers, mix-blend-mode, paint-order, context-fill and "
     "context-stroke, visibility, image-rendering",
     {"painting/marker", "painting/mix-blend-mode", "painting/paint-order", "painting/context",
      "painting/visibility", "painting/image-rendering"}},
    {"colour and length syntax as the reader takes it: hexadecimal colours have 3 or 6 digits, transparent is "
     "no keyword, hues and alphas written without '.' are divided by 255, a colour text that is no colour "
     "(inherit) paints black, a stop colour that is no plain colour (currentColor) is ignored, fallback "
     "paints after a url are not read, units after a number (Q, vw, vh, ic, lh, %) are dropped, so percent "
     "sizes and miter limits read as plain numbers; quoted url references and entity-expanded elements are "
     "not resolved",
     {"painting/fill/#RGBA", "painting/fill/#RRGGBBAA", "painting/fill/hsl-999-100percent-25percent",
      "painting/fill/rgba-0-127-0-1", "painting/fill/transparent", "painting/color",
      "painting/fill/funcIRI-to-a-missing-element-with-a-fallback-color",
      "painting/fill/funcIRI-to-an-unsupported-element", "painting/fill/invalid-FuncIRI-with-a-currentColor-fallback",
      "painting/fill/missing-FuncIRI-with-a-currentColor-fallback", "paint-servers/linearGradient/hsla-color",
      "paint-servers/stop/stop-color-with-currentColor-3", "filters/flood-color/hsla-color",
      "shapes/rect/ic-values", "shapes/rect/lh-values", "shapes/rect/q-values", "shapes/rect/vw-and-vh-values",
      "shapes/rect/percentage-values-1", "painting/stroke-miterlimit/value-with-percent",
      "structure/svg/funcIRI-with-quotes", "structure/svg/nested-svg-with-relative-width-and-height",
      "structure/svg/elements-via-ENTITY-reference-1"}},
    {"the graphics library strokes a zero-length subpath with square caps as nothing",
     {"painting/stroke-linecap/zero-length-path-with-square"}},
    {"structure as the reader builds it: switch and a elements keep no children, a symbol is drawn in place as "
     "a group, systemLanguage and transform-origin are not read, presentation attributes win over CSS rules "
     "and only class, id and element selectors match, comments in style attributes are kept, a use's "
     "attributes (transform, opacity) replace its target's, a use of a use that was already replaced finds no "
     "target, external use references and compressed images do not load, an image that cannot be read draws "
     "the placeholder, a root without size takes its content's box as view box",
     {"structure/switch", "structure/symbol", "structure/systemLanguage", "structure/style",
      "structure/style-attribute/comments", "structure/transform-origin", "structure/a", "structure/use/indirect",
      "structure/use/nested-xlink-to-svg-element-with-rect-and-size", "structure/use/opacity-inheritance",
      "structure/use/transform-inheritance", "structure/use/xlink-to-an-external-file",
      "structure/use/xlink-to-svg-element-with-width-height-on-use", "structure/image/embedded-svgz",
      "structure/image/recursive-1", "structure/svg/no-size"}},
    {"text is one line of the text's character content at its first x and y: tspan, textPath, per-glyph "
     "positions and rotation, vertical and bidirectional text, baselines, decorations, textLength and font "
     "features are not laid out",
     {"text/tspan", "text/textPath", "text/writing-mode", "text/baseline-shift", "text/alignment-baseline",
      "text/dominant-baseline", "text/text-decoration", "text/tref", "text/textLength", "text/lengthAdjust",
      "text/font-stretch", "text/font-variant", "text/text-rendering", "text/text/dx-and-dy-with-multiple-values",
      "text/text/percent-value-on-dx-and-dy", "text/text/percent-value-on-x-and-y",
      "text/text/rotate-with-multiple-values-and-complex-text",
      "text/text/rotate-with-multiple-values-underline-and-pattern", "text/text/x-and-y-with-dx-and-dy",
      "text/text/x-and-y-with-dx-and-dy-lists", "text/text/x-and-y-with-multiple-values",
      "text/text/x-and-y-with-multiple-values-and-arabic-text", "text/text/emojis", "text/text/xml-lang=ja"}},
    {"text: anchors move by the whole-number width of the glyph image bounds, not the advance; object boxes "
     "of text are its outlines; font-weight and font-size keywords (bold, bolder, larger) and per-character "
     "font fallback are not read",
     {"text/text-anchor", "text/font-weight", "text/font-size/named-value", "text/font-size/nested-percent-values-1",
      "text/font-size/zero-size-on-parent-3", "text/font-family/fallback-1", "painting/fill/linear-gradient-on-text",
      "painting/stroke/radial-gradient-on-text", "painting/stroke-opacity/on-text"}},
};

bool isExpectedFailure(const std::string& relative) {
    for (const ExpectedFailures& group : kExpectedFailures) {
        for (const char* path : group.paths) {
            std::string prefix = path;
            if (relative == prefix || relative.rfind(prefix + "/", 0) == 0) return true;
        }
    }
    return false;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The graphics library keeps a fontconfig configuration of its own, loaded at
// the first font lookup: the suite's fonts join it through a configuration file
// that includes the system's, named before any test runs.
const bool kSuiteFontsRegistered = [] {
    fs::path file = fs::temp_directory_path() / ("svg-reference-fonts-" + std::to_string(getpid()) + ".conf");
    std::ofstream out(file);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
        << "<dir>" << (kSuite / "fonts").string() << "</dir>\n</fontconfig>\n";
    out.close();
    static const std::string path = file.string();
    std::atexit([] { std::remove(path.c_str()); });
    return setenv("FONTCONFIG_FILE", path.c_str(), 1) == 0;
}();

// The decoder's 8-bit grey or RGB pixels with or without straight alpha, read
// directly: the general conversion costs more than rendering the case.
std::vector<uint8_t> straightRGBA(const GXImage& image) {
    size_t channels = image.channelsPerPixel();
    bool grey = image.colorSpace().model() == GXColorSpaceModel::monochrome;
    bool alphaLast = image.alphaInfo() == GXImageAlphaInfo::last;
    bool plain = image.alphaInfo() == GXImageAlphaInfo::none;
    if (image.bitsPerComponent() != 8 || !(alphaLast || plain) || channels != (grey ? 1u : 3u) + (alphaLast ? 1 : 0))
        return image.straightRGBA8();
    std::vector<uint8_t> out(image.width() * image.height() * 4);
    std::span<const uint8_t> data = image.data();
    for (size_t y = 0; y < image.height(); ++y) {
        const uint8_t* in = data.data() + y * image.bytesPerRow();
        uint8_t* o = out.data() + y * image.width() * 4;
        for (size_t x = 0; x < image.width(); ++x, in += channels, o += 4) {
            o[0] = in[0];
            o[1] = grey ? in[0] : in[1];
            o[2] = grey ? in[0] : in[2];
            o[3] = alphaLast ? in[channels - 1] : 255;
        }
    }
    return out;
}

struct Outcome {
    std::string relative;
    bool rendered = false;
    double mismatch = 1;  // share of differing pixels
    bool undefined = false;
};

// A pixel differs when one of its channels is off by more than this much.
constexpr int kChannelThreshold = 40;
// A case matches when at most this share of its pixels differ.
constexpr double kMismatchTolerance = 0.02;

Outcome renderCase(const fs::path& svgPath) {
    Outcome outcome;
    outcome.relative = fs::relative(svgPath, kSuite / "tests").replace_extension().string();
    std::vector<uint8_t> bytes = readFile(svgPath);
    std::string text(bytes.begin(), bytes.end());
    size_t title = text.find("<title>");
    outcome.undefined = title != std::string::npos && text.find("(UB)", title) < text.find("</title>", title);
    fs::path pngPath = svgPath;
    pngPath.replace_extension(".png");
    try {
        GXImage reference = GXImageDecodePNG(readFile(pngPath));
        DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(
            DKDataCreate(bytes.data(), static_cast<DKIndex>(bytes.size())));
        // Read as a file: relative image references resolve beside the case.
        scalvex::SVGReaderOptions options;
        options.securityLevel = 1;
        options.workingDir = DKURLCreateWithFileSystemPath(svgPath.parent_path().string().c_str(), true);
        auto* object = new scalvex::SVGDocument();
        DKRef<SCXDocumentRef> document;
        if (object->read(data.get(), &options)) {
            object->validateSizes();
            document = DKRef<SCXDocumentRef>::adopt(scalvex::RefFromObject<SCXDocumentRef>(object));
        } else {
            object->release();
        }
        size_t width = reference.width(), height = reference.height();
        std::unique_ptr<GXContext> context = GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
        if (document) {
            double canvasWidth = 0, canvasHeight = 0;
            SCXDocumentGetCanvasSize(document.get(), &canvasWidth, &canvasHeight);
            if (canvasWidth > 0 && canvasHeight > 0) context->scaleCTM(width / canvasWidth, height / canvasHeight);
            GXContextDrawSVGDocument(context.get(), document.get());
        }
        // Both over white, so transparent and white backgrounds compare equal. The
        // context's rows are tightly packed premultiplied B, G, R, A at this width.
        std::vector<uint8_t> theirs = straightRGBA(reference);
        const uint8_t* ours = context->data();
        size_t differing = 0;
        for (size_t i = 0; i < width * height; ++i) {
            const uint8_t* o = ours + i * 4;
            const uint8_t* t = theirs.data() + i * 4;
            for (int c = 0; c < 3; ++c) {
                int mine = o[2 - c] + (255 - o[3]);
                int expected = t[c] * t[3] / 255 + (255 - t[3]);
                if (std::abs(mine - expected) > kChannelThreshold) {
                    ++differing;
                    break;
                }
            }
        }
        outcome.rendered = true;
        outcome.mismatch = static_cast<double>(differing) / static_cast<double>(width * height);
    } catch (const DKError&) {
        outcome.rendered = false;
    }
    return outcome;
}

}  // namespace

TEST(ReferenceRendering, EveryCaseOutsideTheExpectedFailuresMatches) {
    ASSERT_TRUE(kSuiteFontsRegistered);
    std::vector<fs::path> cases;
    for (const auto& entry : fs::recursive_directory_iterator(kSuite / "tests"))
        if (entry.path().extension() == ".svg") cases.push_back(entry.path());
    std::sort(cases.begin(), cases.end());
    ASSERT_FALSE(cases.empty());

    // Cases are independent documents: render them in parallel, a share per worker.
    size_t workers = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::future<std::vector<Outcome>>> futures;
    for (size_t w = 0; w < workers; ++w) {
        futures.push_back(std::async(std::launch::async, [&cases, w, workers] {
            std::vector<Outcome> outcomes;
            for (size_t i = w; i < cases.size(); i += workers) outcomes.push_back(renderCase(cases[i]));
            return outcomes;
        }));
    }
    std::map<std::string, std::pair<int, int>> perArea;  // passed, total
    std::vector<std::string> unexpected;
    for (auto& future : futures) {
        for (const Outcome& outcome : future.get()) {
            bool passed = outcome.rendered && outcome.mismatch <= kMismatchTolerance;
            std::string area = outcome.relative.substr(0, outcome.relative.find('/'));
            perArea[area].second += 1;
            if (passed) perArea[area].first += 1;
            if (getenv("REFERENCE_DUMP") && !passed) std::printf("FAILCASE %s %d %.3f\n", outcome.relative.c_str(), outcome.undefined ? 1 : 0, outcome.rendered ? outcome.mismatch : 1.0);
            if (!passed && !outcome.undefined && !isExpectedFailure(outcome.relative)) {
                std::ostringstream line;
                line << outcome.relative << " (" << (outcome.rendered ? outcome.mismatch * 100 : 100) << "% differ)";
                unexpected.push_back(line.str());
            }
        }
    }
    int passed = 0, total = 0;
    for (const auto& [area, counts] : perArea) {
        std::printf("[ reference ] %-16s %3d / %3d\n", area.c_str(), counts.first, counts.second);
        passed += counts.first;
        total += counts.second;
    }
    std::printf("[ reference ] %-16s %3d / %3d\n", "all", passed, total);
    std::sort(unexpected.begin(), unexpected.end());
    for (const std::string& line : unexpected) ADD_FAILURE() << "unexpected mismatch: " << line;
}
