// Renders the reference SVG cases with Scalvex and with librsvg and prints, per
// area of the suite, how long Scalvex takes relative to it (below 1 means
// Scalvex is faster). Like for like:
// - only cases both draw correctly take part: each is first drawn at its
//   reference PNG's size by both and compared with that PNG;
// - both read each case from its file before timing (relative references
//   resolve beside it for both) and keep the document;
// - only drawing is timed: each draw, on either side, goes into the same
//   bytes (one ARGB32 bitmap of the case's size, rows of 4 x width bytes),
//   cleared to transparent and wrapped in a context (GXContext / cairo_t)
//   before its timing starts; the timing covers the whole document's drawing
//   and the flush of the surface, not the clearing, the making of the context
//   nor its release, which would otherwise be the same page faults and memset
//   on both sides (reading the clock around each draw costs both sides the
//   same few microseconds);
// - both draw at the same size, the case's aspect ratio kept, its longer side
//   kSide pixels, filters included at that resolution;
// - both use the suite's fonts, found through fontconfig;
// - CPU time, a warm-up draw of every case by both (fonts opened, caches such
//   as glyph coverage filled on both sides), then interleaved rounds (see
//   interleaved_ratio.h).
//
//   bench_svg_render [rounds] [area] [cases file]
// An area alone, e.g. to profile it. Two builds of Scalvex compare like for
// like over the same cases: given a cases file that does not exist yet, the
// cases drawn correctly are written to it, one name a line, and nothing is
// timed; given one that exists, only the cases it names and this build draws
// correctly take part (use "" for every area).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXImageCodecs.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDocumentEditing.h>
#include <Scalvex/SCXDraw.h>
#include <Scalvex/Scalvex.h>

#include "interleaved_ratio.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 1024;
// A pixel differs when a channel is off by more than this; a case is drawn
// correctly when at most kMismatch of its pixels differ.
constexpr int kChannelThreshold = 40;
constexpr double kMismatch = 0.02;

const fs::path kSuite = fs::path(FACETRY_SHARED_DIR) / "corpus/svg-reference";

// Both renderers find fonts through fontconfig: the suite's fonts join the
// system's before either makes its first lookup.
void useSuiteFonts() {
    const fs::path file = fs::temp_directory_path() / ("svg-render-fonts-" + std::to_string(getpid()) + ".conf");
    std::ofstream out(file);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
        << "<dir>" << (kSuite / "fonts").string() << "</dir>\n</fontconfig>\n";
    out.close();
    static const std::string path = file.string();
    std::atexit([] { std::remove(path.c_str()); });
    setenv("FONTCONFIG_FILE", path.c_str(), 1);
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Case {
    std::string area;
    std::string name; // its path in the suite, without extension
    DKRef<SCXDocumentRef> ours;
    RsvgHandle* theirs = nullptr;
    int width = 0, height = 0; // at kSide on the longer side
};

// Premultiplied B, G, R, A rows (both sides draw into that layout) over white.
bool matches(const uint8_t* bgra, size_t stride, const std::vector<uint8_t>& straightRGBA, size_t width,
             size_t height) {
    size_t differing = 0;
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* o = bgra + y * stride + x * 4;
            const uint8_t* t = straightRGBA.data() + (y * width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                const int mine = o[2 - c] + (255 - o[3]);
                const int expected = t[c] * t[3] / 255 + (255 - t[3]);
                if (std::abs(mine - expected) > kChannelThreshold) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return differing <= static_cast<size_t>(kMismatch * double(width * height));
}

// Draws the whole document over the context, the part of a draw that is timed.
void drawOursInto(GXContext& context, SCXDocumentRef document) {
    double canvasWidth = 0, canvasHeight = 0;
    SCXDocumentGetCanvasSize(document, &canvasWidth, &canvasHeight);
    if (canvasWidth > 0 && canvasHeight > 0)
        context.scaleCTM(double(context.width()) / canvasWidth, double(context.height()) / canvasHeight);
    GXContextDrawSVGDocument(&context, document);
    context.flush();
}

void drawTheirsInto(cairo_t* cr, RsvgHandle* handle) {
    cairo_surface_t* surface = cairo_get_target(cr);
    const RsvgRectangle viewport{0, 0, double(cairo_image_surface_get_width(surface)),
                                 double(cairo_image_surface_get_height(surface))};
    GError* error = nullptr;
    rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_surface_flush(surface);
}

// The cases both draw correctly, each sized for the timed runs.
std::string caseName(const fs::path& path) { return fs::relative(path, kSuite / "tests").replace_extension().string(); }

std::vector<Case> loadCases(const std::string& onlyArea, const std::set<std::string>* onlyNames, size_t& considered) {
    const fs::path tests = kSuite / "tests";
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(tests))
        if (entry.path().extension() == ".svg" &&
            (onlyArea.empty() || fs::relative(entry.path(), tests).begin()->string() == onlyArea) &&
            (!onlyNames || onlyNames->count(caseName(entry.path()))))
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    considered = paths.size();
    DKNumberRef level = DKNumberCreateWithInt64(1);
    DKTypeRef keys[] = {SCXDocumentOptionSecurityLevelKey};
    DKTypeRef values[] = {level};
    DKDictionaryRef readOptions = DKDictionaryCreate(keys, values, 1);
    DKRelease(level);
    std::vector<Case> cases;
    for (const fs::path& path : paths) {
        fs::path pngPath = path;
        pngPath.replace_extension(".png");
        Case c;
        c.area = fs::relative(path, tests).begin()->string();
        c.name = caseName(path);
        // Both read the case as a file, so references beside it resolve for both.
        DKURLRef url = DKURLCreateWithFileSystemPath(path.c_str(), false);
        c.ours = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromURL(url, readOptions));
        DKRelease(url);
        GError* error = nullptr;
        c.theirs = rsvg_handle_new_from_file(path.c_str(), &error);
        if (error) g_error_free(error);
        bool keep = c.ours && c.theirs;
        double canvasWidth = 0, canvasHeight = 0;
        if (keep) {
            SCXDocumentGetCanvasSize(c.ours.get(), &canvasWidth, &canvasHeight);
            keep = canvasWidth > 0 && canvasHeight > 0;
        }
        if (keep) {
            try {
                const GXImage reference = GXImageDecodePNG(readFile(pngPath));
                const std::vector<uint8_t> expected = reference.straightRGBA8();
                const int w = static_cast<int>(reference.width()), h = static_cast<int>(reference.height());
                std::unique_ptr<GXContext> ours = GXContext::makeBitmap(w, h, GXColorSpace::sRGB());
                drawOursInto(*ours, c.ours.get());
                cairo_surface_t* theirs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
                cairo_t* cr = cairo_create(theirs);
                drawTheirsInto(cr, c.theirs);
                cairo_destroy(cr);
                keep = matches(ours->data(), ours->bytesPerRow(), expected, w, h) &&
                       matches(cairo_image_surface_get_data(theirs), cairo_image_surface_get_stride(theirs), expected,
                               w, h);
                cairo_surface_destroy(theirs);
            } catch (const DKError&) {
                keep = false;
            }
        }
        if (keep) {
            const double scale = kSide / std::max(canvasWidth, canvasHeight);
            c.width = std::max(1, static_cast<int>(std::lround(canvasWidth * scale)));
            c.height = std::max(1, static_cast<int>(std::lround(canvasHeight * scale)));
            cases.push_back(c);
        } else if (c.theirs) {
            g_object_unref(c.theirs);
        }
    }
    DKRelease(readOptions);
    return cases;
}

// The bytes every timed draw of both sides lands in, cleared before each.
class Canvas {
public:
    Canvas() : bytes_(size_t(kSide) * kSide * 4) {}
    static size_t bytesPerRow(const Case& c) { return size_t(c.width) * 4; }
    uint8_t* cleared(const Case& c) {
        std::fill_n(bytes_.begin(), bytesPerRow(c) * size_t(c.height), uint8_t(0));
        return bytes_.data();
    }

private:
    std::vector<uint8_t> bytes_;
};

// CPU seconds of drawing the cases with Scalvex.
double drawAllOurs(const std::vector<const Case*>& cases, Canvas& canvas) {
    double seconds = 0;
    for (const Case* c : cases) {
        std::unique_ptr<GXContext> context = GXContext::makeBitmap(canvas.cleared(*c), c->width, c->height,
                                                                   Canvas::bytesPerRow(*c), GXColorSpace::sRGB());
        const double start = bench::cpuSeconds();
        drawOursInto(*context, c->ours.get());
        seconds += bench::cpuSeconds() - start;
        benchmark::DoNotOptimize(context->data());
    }
    return seconds;
}

// CPU seconds of drawing the cases with librsvg.
double drawAllTheirs(const std::vector<const Case*>& cases, Canvas& canvas) {
    double seconds = 0;
    for (const Case* c : cases) {
        cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.cleared(*c), CAIRO_FORMAT_ARGB32,
                                                                       c->width, c->height,
                                                                       static_cast<int>(Canvas::bytesPerRow(*c)));
        cairo_t* cr = cairo_create(surface);
        const double start = bench::cpuSeconds();
        drawTheirsInto(cr, c->theirs);
        seconds += bench::cpuSeconds() - start;
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    useSuiteFonts();
    const std::string onlyArea = argc > 2 ? argv[2] : "";
    const std::string casesFile = argc > 3 ? argv[3] : "";
    std::set<std::string> listed;
    const bool restricted = !casesFile.empty() && fs::exists(casesFile);
    if (restricted) {
        std::ifstream in(casesFile);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) listed.insert(line);
    }
    size_t considered = 0;
    const std::vector<Case> cases = loadCases(onlyArea, restricted ? &listed : nullptr, considered);
    if (!casesFile.empty() && !restricted) {
        std::ofstream out(casesFile);
        for (const Case& c : cases) out << c.name << "\n";
        std::printf("%zu cases drawn correctly by both written to %s\n", cases.size(), casesFile.c_str());
        for (const Case& c : cases) g_object_unref(c.theirs);
        return 0;
    }
    std::map<std::string, std::vector<const Case*>> areas;
    std::vector<const Case*> all;
    for (const Case& c : cases) {
        areas[c.area].push_back(&c);
        all.push_back(&c);
    }
    std::printf("%zu of %zu cases drawn correctly by both; longer side %d px\n", cases.size(), considered, kSide);
    const bench::Comparison settings = bench::comparisonFromArguments(argc, argv, {5, 0.05});
    Canvas canvas;
    const auto compare = [&](const std::vector<const Case*>& members) {
        return bench::compareSelfTimed([&] { return drawAllOurs(members, canvas); },
                                       [&] { return drawAllTheirs(members, canvas); }, settings);
    };
    for (const auto& [area, members] : areas)
        bench::printSpread("Scalvex / librsvg " + area + " (" + std::to_string(members.size()) + ")", compare(members));
    bench::printSpread("Scalvex / librsvg all", compare(all));
    for (const Case& c : cases) g_object_unref(c.theirs);
    return 0;
}
