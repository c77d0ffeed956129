// Text in display lists: glyph runs recorded through the 2-D context's recorder, and glyph
// clips recorded through the drawing state, drawn on a bitmap without the GPU and compared
// with the same glyphs drawn straight onto a bitmap context, over several faces, sizes and
// clips; their archive form; glyph items as atoms; and their interpolation.

#include "displaylist/Builder.h"
#include "displaylist/Contents.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/DisplayListRender.h"
#include "displaylist/Identity.h"
#include "displaylist/Metadata.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"
#include "displaylist/styles/AlphaEffects.h"
#include "displaylist/styles/EffectStyles.h"
#include "path/Projection.h"

#include <Vantrel/QXArchive.h>
#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXDisplayListInterpolator.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXShape.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXFont.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

using namespace QX;
using QX::DisplayList::Contents;

namespace {

constexpr size_t width = 200, height = 56;
const GXColor ink = GXColor::sRGB(0.1, 0.25, 0.7);

using Bitmap = std::unique_ptr<::GXContext>;
using ContextDrawing = std::function<void(QXContext2D&)>;

Bitmap blank() { return ::GXContext::makeBitmap(width, height, GXColorSpace::sRGB()); }

// Premultiplied red, green, blue and alpha of the pixel at (x, y), y up.
std::array<int, 4> glyph_pixel(::GXContext& context, size_t x, size_t y) {
    const uint8_t* p = context.data() + (context.height() - 1 - y) * context.bytesPerRow() + 4 * x;
    return {p[2], p[1], p[0], p[3]};
}

int most_difference(const std::array<int, 4>& a, const std::array<int, 4>& b) {
    int most = 0;
    for (int i = 0; i < 4; ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

size_t covered_pixels(::GXContext& context) {
    size_t count = 0;
    for (size_t y = 0; y < context.height(); ++y)
        for (size_t x = 0; x < context.width(); ++x) count += glyph_pixel(context, x, y)[3] > 0;
    return count;
}

struct Differences {
    size_t near = 0; // pixels off by more than rounding
    size_t far = 0;  // pixels off by more than a quarter pixel's move of an edge can make
    int worst = 0;
};

Differences compare(::GXContext& drawn, ::GXContext& expected) {
    Differences d;
    for (size_t y = 0; y < drawn.height(); ++y)
        for (size_t x = 0; x < drawn.width(); ++x) {
            const int off = most_difference(glyph_pixel(drawn, x, y), glyph_pixel(expected, x, y));
            d.worst = std::max(d.worst, off);
            d.near += off > 3;
            d.far += off > 64;
        }
    return d;
}

// The same glyph masks at the same places: equal but for rounding.
void expect_same_text(::GXContext& drawn, ::GXContext& expected) {
    const Differences d = compare(drawn, expected);
    EXPECT_EQ(d.near, 0u) << "worst difference " << d.worst;
}

// Glyph masks are placed on a quarter of a device pixel, outlines where they fall: their
// antialiased edges differ a little, never more.
void expect_same_outlines(::GXContext& drawn, ::GXContext& expected) {
    const Differences d = compare(drawn, expected);
    EXPECT_EQ(d.far, 0u) << "worst difference " << d.worst;
    EXPECT_LE(d.near, covered_pixels(expected) / 2) << "worst difference " << d.worst;
}

// The recording's contents drawn by the processor renderer onto a new bitmap.
Bitmap rendered(QXDisplayListContentsRef contents) {
    Bitmap target = blank();
    if (contents) {
        QX::GXContext context(*target, ColorSpace(0x11), 1);
        DisplayList::render(*reinterpret_cast<const Contents*>(contents), context, nullptr);
    }
    return target;
}

// The engine's own 2-D context on a bitmap, which fills glyph outlines.
Bitmap drawn_by_context(const ContextDrawing& draw) {
    Bitmap target = blank();
    std::unique_ptr<QXContext2D> context = QXContext2D::makeWithGXContext(*target);
    draw(*context);
    return target;
}

// What the recorder makes of the drawing; flags as the recording context takes them.
QXDisplayListContentsRef recorded(const ContextDrawing& draw, uint32_t flags = 0) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXContext2D* context = QXDisplayListBeginGXContext(list, 1, flags);
    draw(*context);
    QXDisplayListEndGXContext(list);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

std::string describe_glyph_items(QXDisplayListContentsRef contents) {
    if (!contents) return "";
    char* text = QXDisplayListContentsCopyDescription(contents);
    std::string copy = text;
    std::free(text);
    return copy;
}

// A line of text shaped in a face; positions in points at the size.
struct Line {
    GXFont font;
    std::vector<uint16_t> glyphs;
    std::vector<GXPoint> positions;

    Line(const char* family, double weight, double size, const char* text)
        : Line(GXFont::named(family, size, weight), text) {}
    Line(GXFont face, const char* text) : font(std::move(face)) {
        for (const GXShapedGlyph& g : font.shape(text).glyphs) {
            glyphs.push_back(uint16_t(g.glyph));
            positions.push_back(g.position);
        }
    }
    // The line's glyphs filled straight onto a bitmap context at the baseline point.
    void fill(::GXContext& context, GXPoint at, double dx = 0) const {
        GXGlyphLine line;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            GXShapedGlyph g;
            g.glyph = glyphs[i];
            g.position = GXPoint(positions[i].x + at.x + dx, positions[i].y + at.y);
            line.glyphs.push_back(g);
        }
        context.setFillColor(ink);
        context.fillGlyphs(font, line, GXAffineTransform());
    }
    // The line drawn at the baseline point through a 2-D context.
    void show(QXContext2D& context, GXPoint at, double dx = 0) const {
        context.setFont(font);
        context.setFontSize(font.size());
        context.setFillColor(ink);
        std::vector<GXPoint> placed = positions;
        for (GXPoint& p : placed) p = GXPoint(p.x + at.x + dx, p.y + at.y);
        context.drawGlyphs(GXAffineTransform(), glyphs, placed);
    }
    // The positions in em units.
    std::vector<GXPoint> em_positions(GXPoint at) const {
        std::vector<GXPoint> em;
        for (const GXPoint& p : positions)
            em.push_back(GXPoint((p.x + at.x) / font.size(), (p.y + at.y) / font.size()));
        return em;
    }
    // All outlines at the baseline point, in points.
    GXPath outlines(GXPoint at) const {
        GXMutablePath path;
        for (size_t i = 0; i < glyphs.size(); ++i)
            path.addPath(font.glyphPath(glyphs[i]),
                         GXAffineTransform::makeTranslation(positions[i].x + at.x, positions[i].y + at.y));
        return path.copy();
    }
};

struct Face {
    const char* family;
    double weight;
};
const Face faces[] = {{"DejaVu Sans", 0}, {"DejaVu Sans", 0.75}, {"DejaVu Serif", 0}, {"DejaVu Sans Mono", 0}};
const double sizes[] = {9, 17, 31};

// Where the line is drawn: the context's clip and transform.
struct Setting {
    const char* name;
    std::optional<GXRect> clip;
    GXPoint translation;
    double rotation = 0;

    template <typename Context>
    void apply(Context& c) const {
        if (clip) c.clipToRect(*clip);
        c.translateCTM(translation.x, translation.y);
        c.rotateCTM(rotation);
    }
};
const Setting settings[] = {
    {"plain", std::nullopt, {0, 0}},
    {"clipped by a rect", GXRect{{37, 0}, {61, double(height)}}, {0, 0}},
    {"rotated", std::nullopt, {20, 8}, 0.12},
};

} // namespace

// Every face and size, alone, under a rectangle clip that cuts through the line, and under
// a rotation: the recorded text draws as the same glyphs filled straight onto the bitmap,
// and as the engine's 2-D context draws their outlines.
TEST(GlyphItems, RecordedTextDrawsAsTheGlyphsDrawnDirectly) {
    for (const Face& face : faces)
        for (const double size : sizes)
            for (const Setting& setting : settings) {
                SCOPED_TRACE(std::string(face.family) + (face.weight ? " bold " : " ") + std::to_string(int(size)) +
                             " " + setting.name);
                const Line line(face.family, face.weight, size, "Quartz jigs {fly}");
                const GXPoint at{6, 14};
                const ContextDrawing draw = [&](QXContext2D& c) {
                    setting.apply(c);
                    line.show(c, at);
                };
                const Bitmap expected = blank();
                setting.apply(*expected);
                line.fill(*expected, at);
                ASSERT_GT(covered_pixels(*expected), 40u);
                QXDisplayListContentsRef contents = recorded(draw);
                ASSERT_NE(describe_glyph_items(contents).find("draw"), std::string::npos)
                    << describe_glyph_items(contents);
                const Bitmap drawn = rendered(contents);
                expect_same_text(*drawn, *expected);
                expect_same_outlines(*drawn, *drawn_by_context(draw));
                QXDisplayListContentsRelease(contents);
            }
}

namespace {

// A glyph run (positions in em units) recorded through the drawing state at the scale: drawn
// in ink when asked, then made a clip of the mode, and a rectangle (in em units) filled in
// ink through that clip.
QXDisplayListContentsRef record_run(const Line& line, const std::vector<GXPoint>& em, double scale, bool draw_run,
                                    QXClipMode mode, GXRect fill) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    QXDrawingStateScaleCTM(state, scale, scale);
    QXShapeRef shape = QXShapeCreate();
    QXShapeSetGlyphs(shape, line.glyphs.data(), em.data(), em.size(), line.font, 0);
    QXFillRef color = QXFillCreate();
    QXFillSetGXColor(color, &ink);
    if (draw_run) QXDrawingStateDrawShape(state, shape, color, 1, 0);
    QXDrawingStateClipShape(state, shape, mode);
    QXShapeRef rect = QXShapeCreateRect(fill, 0);
    QXDrawingStateDrawShape(state, rect, color, 1, 0);
    QXFillRelease(color);
    QXShapeRelease(rect);
    QXShapeRelease(shape);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

// A glyph clip of the line at its size, then the rectangle (in points) filled through it.
QXDisplayListContentsRef fill_through_glyphs(const Line& line, GXPoint at, QXClipMode mode, GXRect fill) {
    const double size = line.font.size();
    return record_run(line, line.em_positions(at), size, false, mode,
                      {{fill.origin.x / size, fill.origin.y / size},
                       {fill.size.width / size, fill.size.height / size}});
}

} // namespace

// A glyph clip lets a fill through the glyph outlines only. An inverse one, which is drawn
// through a mask of the glyphs filled, lets it through where the filled glyphs do not
// cover.
TEST(GlyphItems, GlyphClipsClipAFill) {
    const GXRect fill{{20, 4}, {150, 44}};
    for (const Face& face : faces)
        for (const double size : sizes)
            for (const QXClipMode mode : {QXClipMode(0), QXClipMode(1)}) {
                SCOPED_TRACE(std::string(face.family) + (face.weight ? " bold " : " ") + std::to_string(int(size)) +
                             (mode ? " inverse" : ""));
                const Line line(face.family, face.weight, size, "Quartz jigs {fly}");
                const GXPoint at{6, 14};
                const Bitmap expected = blank();
                expected->saveGState();
                if (!mode) {
                    expected->beginPath();
                    expected->addPath(line.outlines(at));
                    expected->clip();
                }
                expected->setFillColor(ink);
                expected->fillRect(fill);
                if (mode) {
                    expected->setBlendMode(GXBlendMode::destinationOut);
                    line.fill(*expected, at);
                }
                expected->restoreGState();
                ASSERT_GT(covered_pixels(*expected), 40u);
                QXDisplayListContentsRef contents = fill_through_glyphs(line, at, mode, fill);
                const Bitmap drawn = rendered(contents);
                if (mode) {
                    // The mask blends its glyph edges in the working space, which shades
                    // partly covered pixels otherwise; covered and clear pixels agree.
                    size_t inside_differs = 0, edge_far = 0;
                    for (size_t y = 0; y < height; ++y)
                        for (size_t x = 0; x < width; ++x) {
                            const std::array<int, 4> e = glyph_pixel(*expected, x, y);
                            const int off = most_difference(glyph_pixel(*drawn, x, y), e);
                            const bool edge = e[3] != 0 && e[3] != 255;
                            inside_differs += !edge && off > 16;
                            edge_far += edge && off > 64;
                        }
                    EXPECT_EQ(inside_differs, 0u);
                    EXPECT_EQ(edge_far, 0u);
                } else {
                    // The clip's outlines are the same curves in em units: a rare edge
                    // pixel rounds otherwise.
                    const Differences d = compare(*drawn, *expected);
                    EXPECT_LE(d.near, 4u) << "worst difference " << d.worst;
                    EXPECT_LE(d.worst, 16) << d.near << " pixels differ";
                }
                QXDisplayListContentsRelease(contents);
            }
}

// Glyph items and glyph clips travel through the archive with their fonts and draw the same
// afterwards.
TEST(GlyphItems, ArchivedTextDrawsTheSame) {
    const Line line("DejaVu Serif", 0, 17, "Quartz jigs {fly}");
    QXDisplayListContentsRef sources[] = {
        recorded([&](QXContext2D& c) {
            c.clipToRect({37, 0, 61, double(height)});
            line.show(c, {6, 14});
        }),
        fill_through_glyphs(line, {6, 14}, QXClipMode(0), {{20, 4}, {150, 44}}),
    };
    for (QXDisplayListContentsRef source : sources) {
        std::optional<DKError> error;
        const auto bytes = QXDisplayListContentsCopyArchive(source, nullptr, &error);
        ASSERT_TRUE(bytes) << (error ? error->domain() : "");
        QXDisplayListContentsRef back = QXDisplayListContentsCreateWithArchive(*bytes, nullptr, &error);
        ASSERT_NE(back, nullptr) << (error ? error->domain() : "");
        EXPECT_EQ(describe_glyph_items(back), describe_glyph_items(source));
        const Bitmap before = rendered(source);
        ASSERT_GT(covered_pixels(*before), 40u);
        const Bitmap after = rendered(back);
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x)
                ASSERT_EQ(glyph_pixel(*after, x, y), glyph_pixel(*before, x, y)) << x << "," << y;
        QXDisplayListContentsRelease(back);
        QXDisplayListContentsRelease(source);
    }
}

// The face of a run comes back from the archive as it went in: bold, italic and instances of a
// variable face are not read back as their family's regular face, by the engine's delegate
// naming the installed face or carrying a subset of it.
TEST(GlyphItems, ArchivedRunsKeepTheirFace) {
    constexpr uint32_t wght = 0x77676874;
    const auto variable = [](double weight) -> std::optional<GXFont> {
        const GXFont face = GXFont::named("Inter", 21);
        if (!face.matchesRequestedFamily() || !face.hasVariationAxes()) return std::nullopt;
        const GXFontVariation value{wght, weight};
        return face.withVariations(std::span(&value, 1));
    };
    const struct {
        const char* name;
        std::optional<GXFont> font;
    } faces[] = {
        {"regular", GXFont::named("DejaVu Serif", 21)},
        {"bold", GXFont::named("DejaVu Serif", 21, 0.75)},
        {"italic", GXFont::named("DejaVu Serif", 21, 0, true)},
        {"bold italic", GXFont::named("DejaVu Sans", 21, 0.75, true)},
        {"variable at 300", variable(300)},
        {"variable at 500", variable(500)},
        {"variable at 700", variable(700)},
    };
    QXArchiveDelegateRef subsets = QXArchiveDelegateCreate(2);
    for (const auto& face : faces) {
        SCOPED_TRACE(face.name);
        if (!face.font || !face.font->matchesRequestedFamily()) {
            ADD_FAILURE() << "the face is not installed";
            continue;
        }
        const Line line(*face.font, "Hamburg");
        QXDisplayListContentsRef source = recorded([&](QXContext2D& c) { line.show(c, {6, 16}); });
        const Bitmap before = rendered(source);
        ASSERT_GT(covered_pixels(*before), 200u);
        for (QXArchiveDelegateRef delegate : {QXArchiveDelegateRef(nullptr), subsets}) {
            SCOPED_TRACE(delegate ? "as a subset" : "by reference");
            std::optional<DKError> error;
            const auto bytes = QXDisplayListContentsCopyArchive(source, delegate, &error);
            ASSERT_TRUE(bytes);
            QXDisplayListContentsRef back = QXDisplayListContentsCreateWithArchive(*bytes, delegate, &error);
            ASSERT_NE(back, nullptr);
            // Variable instances share their file, so the pixels tell them apart.
            EXPECT_EQ(describe_glyph_items(back), describe_glyph_items(source));
            const Bitmap after = rendered(back);
            size_t differing = 0;
            for (size_t y = 0; y < height; ++y)
                for (size_t x = 0; x < width; ++x) differing += glyph_pixel(*after, x, y) != glyph_pixel(*before, x, y);
            EXPECT_EQ(differing, 0u);
            QXDisplayListContentsRelease(back);
        }
        QXDisplayListContentsRelease(source);
    }
    QXArchiveDelegateRelease(subsets);

    // Archives that name only a family still read, as the family's regular face.
    const std::string only_family = R"({"postscriptName":"DejaVu Serif"})";
    const std::optional<GXFont> regular = DefaultArchiveDelegate(0).decode_font(
        {reinterpret_cast<const uint8_t*>(only_family.data()), only_family.size()});
    ASSERT_TRUE(regular);
    EXPECT_EQ(regular->filePath(), GXFont::named("DejaVu Serif", 1).filePath());
    // A reference with values out of range or of the wrong kind names no face.
    for (const char* hostile : {R"({"family":"DejaVu Serif","weight":7})", R"({"family":"DejaVu Serif","italic":1})",
                                R"({"family":"DejaVu Serif","variations":[{"axis":"wg","value":1}]})",
                                R"({"family":"DejaVu Serif","variations":{"axis":"wght"}})", R"({"family":""})"}) {
        const std::string text = hostile;
        EXPECT_FALSE(
            DefaultArchiveDelegate(0).decode_font({reinterpret_cast<const uint8_t*>(text.data()), text.size()}))
            << hostile;
    }
}

// Halfway between a line and the same line moved, the interpolated text draws as the line
// drawn at the middle place.
TEST(GlyphItems, InterpolatedTextMovesGlyphByGlyph) {
    const Line line("DejaVu Sans", 0, 17, "Quartz jigs");
    const uint32_t unquantised = 4;
    QXDisplayListContentsRef from = recorded([&](QXContext2D& c) { line.show(c, {6, 14}); }, unquantised);
    QXDisplayListContentsRef to = recorded([&](QXContext2D& c) { line.show(c, {6, 14}, 36); }, unquantised);
    QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);
    QXInterpolatedDisplayListContentsRef halfway =
        QXDisplayListInterpolatorCopyInterpolatedContents(interpolator, 0.5f);
    QXDisplayListContentsRef middle = QXInterpolatedDisplayListContentsCopyContents(halfway, 1);
    const Bitmap expected = blank();
    line.fill(*expected, {6, 14}, 18);
    const Bitmap drawn = rendered(middle);
    expect_same_text(*drawn, *expected);
    QXDisplayListContentsRelease(middle);
    QXInterpolatedDisplayListContentsRelease(halfway);
    QXDisplayListInterpolatorRelease(interpolator);
    QXDisplayListContentsRelease(from);
    QXDisplayListContentsRelease(to);
}

namespace {

// Finished contents of one run of five glyphs, one em apart, drawn in colour under a
// translation by (10, 20).
struct FiveGlyphs {
    GXFont font = GXFont::named("DejaVu Sans", 1);
    std::vector<uint16_t> glyphs;
    QXDisplayListContentsRef contents = nullptr;

    explicit FiveGlyphs(uint32_t style = 0, double second_x = 1, size_t count = 5) {
        for (const GXShapedGlyph& g : font.shape("Hello").glyphs) glyphs.push_back(uint16_t(g.glyph));
        std::vector<GXPoint> positions;
        for (size_t i = 0; i < count; ++i) positions.push_back(GXPoint(i == 1 ? second_x : 2.0 * double(i), 0));
        QXDisplayListRef list = QXDisplayListCreate(false);
        QXDrawingStateRef state = QXDisplayListGetState(list);
        QXDrawingStateTranslateCTM(state, 10, 20);
        QXShapeRef shape = QXShapeCreate();
        QXShapeSetGlyphs(shape, glyphs.data(), positions.data(), count, font, style);
        QXFillRef fill = QXFillCreateColor(QXColorMake(0.2f, 0.4f, 0.8f, 1), 1);
        QXDrawingStateDrawShape(state, shape, fill, 0.5f, 0);
        QXFillRelease(fill);
        QXShapeRelease(shape);
        contents = QXDisplayListMoveContents(list);
        QXDisplayListRelease(list);
    }
    ~FiveGlyphs() { QXDisplayListContentsRelease(contents); }
    DisplayList::GlyphsColorItem& item() const {
        DisplayList::Item* first = reinterpret_cast<const Contents*>(contents)->root.items;
        return *dynamic_cast<DisplayList::GlyphsColorItem*>(first);
    }
};

using DisplayList::Item;

} // namespace

TEST(GlyphItems, GlyphsAreAtoms) {
    const FiveGlyphs run;
    const auto& item = run.item();
    EXPECT_EQ(item.type_id(), 0x405001u);
    EXPECT_EQ(item.atom_count(), 5u);
    // The third glyph sits at (4, 0) before the translation.
    const std::optional<Point2f> third = item.atom_position(2);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, (Point2f{14, 20}));
    // A range's bounds are its glyph boxes moved by the transform.
    const GXRect box = run.font.glyphBoundingBox(run.glyphs[1]);
    const Rect second = item.atom_bounds(1, 1);
    EXPECT_FLOAT_EQ(second.origin.x, float(11 + box.origin.x));
    EXPECT_FLOAT_EQ(second.size.y, float(box.size.height));

    DisplayList::Builder builder;
    builder.reset_contents();
    const auto* whole = dynamic_cast<const DisplayList::GlyphsColorItem*>(item.copy_atoms(builder, 0, 5, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->atom_count(), 5u);
    const auto* part = dynamic_cast<const DisplayList::GlyphsColorItem*>(item.copy_atoms(builder, 1, 3, 0));
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->atom_count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(part->coverage.glyphs()[i], run.glyphs[i + 1]);
        EXPECT_EQ(part->atom_position(i), item.atom_position(i + 1));
    }
    EXPECT_EQ(part->coverage.font(), item.coverage.font());
    EXPECT_EQ(part->transform, item.transform);
    EXPECT_EQ(float(part->alpha), 0.5f);
    EXPECT_EQ(part->blend_mode(), item.blend_mode());
    EXPECT_EQ(float(part->fill.b), float(item.fill.b));
    Contents* copies = builder.move_contents();
    copies->release();

    // A rectangle is one atom, placed at its centre.
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXShapeRef rect = QXShapeCreateRect({{2, 4}, {6, 10}}, 0);
    QXFillRef fill = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), rect, fill, 1, 0);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    const Item& plain = *reinterpret_cast<const Contents*>(contents)->root.items;
    EXPECT_EQ(plain.atom_count(), Item::not_divisible);
    EXPECT_EQ(plain.atom_position(0), (Point2f{5, 9}));
    QXDisplayListContentsRelease(contents);
    QXFillRelease(fill);
    QXShapeRelease(rect);
    QXDisplayListRelease(list);
}

TEST(GlyphItems, QuantisationIsDroppedOnlyWhereItIsOn) {
    const FiveGlyphs plain(0), quantised(8, 1.1);
    const AffineTransform scale{13, 0, 0, -13, 0.3, 40};
    auto& a = plain.item();
    const std::vector<Point2f> before(a.coverage.positions(), a.coverage.positions() + 5);
    a.disable_subpixel_quantization(scale);
    EXPECT_EQ(std::vector<Point2f>(a.coverage.positions(), a.coverage.positions() + 5), before);

    auto& b = quantised.item();
    b.disable_subpixel_quantization(scale);
    EXPECT_EQ(b.coverage.rendering_style() & 8, 0u);
    // The second glyph lands on a quarter device pixel: 13 units of the item's scale each.
    const double device_x = (b.coverage.positions()[1].x + 10) * 13 + 0.3;
    EXPECT_NEAR(device_x * 4, std::round(device_x * 4), 1e-3);
}

TEST(GlyphItems, RunsMixOverTheirMatchedGlyphs) {
    const FiveGlyphs a, same, moved(0, 1.5), shorter(0, 1, 4);
    const auto type = [&](const FiveGlyphs& other, uint32_t count) {
        DisplayList::Interpolator::Contents context;
        DisplayList::Interpolator::Op op;
        op.set_count(count);
        a.item().prepare_mix(context, op, other.item());
        return op.type();
    };
    using Op = DisplayList::Interpolator::Op;
    EXPECT_EQ(type(same, 5), Op::blend_equal);
    EXPECT_EQ(type(moved, 5), Op::blend);
    // Only the matched glyphs count: the moved glyph is outside the first one.
    EXPECT_EQ(type(moved, 1), Op::blend_equal);
    EXPECT_EQ(type(shorter, 5), Op::remove) << "a run of four does not mix with a run of five";
}

// Glyph items made into clips, and the clips' mixability.
TEST(GlyphItems, ColourGlyphItemsBecomeGlyphClips) {
    const FiveGlyphs run;
    DisplayList::Builder builder;
    builder.reset_contents();
    Item* copy = run.item().copy(builder, 0);
    ASSERT_TRUE(copy->can_make_clip());
    DisplayList::ClipVector clips;
    copy->make_clip(builder, 0.5f, ClipMode::normal, clips);
    ASSERT_EQ(clips.size(), 1u);
    const auto* clip = dynamic_cast<const DisplayList::GenericClip<Coverage::Glyphs>*>(clips.data()[0]);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->type_id(), 0x5002u);
    EXPECT_FLOAT_EQ(clip->alpha, 0.25f);
    EXPECT_EQ(clip->coverage.count(), 5u);
    EXPECT_FALSE(clip->contains(Rect(12, 20, 1, 1)));
    DisplayList::Interpolator::Contents context;
    EXPECT_EQ(clip->can_mix(context, *clip), Mixable::equal);
    Contents* made = builder.move_contents();
    made->release();
}

// Runs placed at positions no drawing can reach, or at no position at all, draw nothing
// and are measured without harm, also as clips.
TEST(GlyphItems, RunsOutOfReachDrawNothing) {
    const Line line("DejaVu Sans", 0, 1, "Hi");
    const double far = 1e30;
    for (const GXPoint at : {GXPoint(NAN, 0), GXPoint(0, INFINITY), GXPoint(far, far), GXPoint(-far, 3)}) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        const std::vector<GXPoint> positions(line.glyphs.size(), at);
        QXDisplayListContentsRef contents = record_run(line, positions, 20, true, QXClipMode(1), {{0, 0}, {4, 2}});
        const Bitmap drawn = rendered(contents);
        // Only the rectangle shows: the glyphs are nowhere on the bitmap.
        EXPECT_EQ(glyph_pixel(*drawn, 100, 20)[3], 0);
        EXPECT_EQ(glyph_pixel(*drawn, 40, 20)[3], 255);
        QXDisplayListContentsRelease(contents);
    }
}

// A gradient fills the glyphs and nothing else: the glyph item clips to its run and paints
// the gradient over the run's bounds.
TEST(GlyphItems, GradientTextPaintsInsideItsGlyphs) {
    const Line line("DejaVu Sans", 0.75, 31, "Quartz jigs");
    const GXPoint at{6, 14};
    const double size = line.font.size();
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    QXDrawingStateScaleCTM(state, size, size);
    QXShapeRef shape = QXShapeCreate();
    const std::vector<GXPoint> em = line.em_positions(at);
    QXShapeSetGlyphs(shape, line.glyphs.data(), em.data(), em.size(), line.font, 0);
    QXFillRef gradient = QXFillCreate();
    const QXColor stops[] = {QXColorMake(1, 0, 0, 1), QXColorMake(0, 0, 1, 1)};
    const double locations[] = {0, 1};
    QXFillSetAxialGradient(gradient, {0, 0}, {double(width) / size, 0}, 2, stops, 1, locations, 0);
    QXDrawingStateDrawShape(state, shape, gradient, 1, 0);
    QXFillRelease(gradient);
    QXShapeRelease(shape);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    ASSERT_NE(describe_glyph_items(contents).find("glyphs"), std::string::npos);
    const Bitmap drawn = rendered(contents);
    QXDisplayListContentsRelease(contents);

    const Bitmap outlines = blank();
    outlines->beginPath();
    outlines->addPath(line.outlines(at));
    outlines->fillPath();
    size_t differs = 0;
    int worst = 0;
    std::optional<std::array<int, 4>> leftmost, rightmost;
    for (size_t x = 0; x < width; ++x)
        for (size_t y = 0; y < height; ++y) {
            const std::array<int, 4> p = glyph_pixel(*drawn, x, y);
            const int off = std::abs(p[3] - glyph_pixel(*outlines, x, y)[3]);
            worst = std::max(worst, off);
            differs += off > 3;
            if (p[3] == 255) {
                if (!leftmost) leftmost = p;
                rightmost = p;
            }
        }
    EXPECT_LE(differs, 4u) << "worst difference " << worst;
    EXPECT_LE(worst, 16);
    ASSERT_TRUE(leftmost && rightmost);
    EXPECT_GT((*leftmost)[0], (*leftmost)[2]) << "red at the start of the line";
    EXPECT_GT((*rightmost)[2], (*rightmost)[0]) << "blue at its end";
}

// Along a path that runs parallel to the baseline, a colour glyph item bent point by point
// becomes one path item of its outlines moved onto the path; a gradient one is bent glyph
// by glyph.
TEST(GlyphItems, ColourTextBendsItsOutlinesAlongAPath) {
    const FiveGlyphs run;
    const Rect before = run.item().bounds(0);
    auto bend = [&](uint32_t mode, Item& item, DisplayList::Builder& builder) {
        Path::Projection projection({0, 0}, {100, 0}, mode);
        projection.moveto({0, 6});
        projection.lineto({100, 6});
        projection.endpath();
        return item.project(builder, projection, AffineTransform::identity());
    };
    DisplayList::Builder builder;
    builder.reset_contents();
    Item* bent = bend(Path::Projection::mode_control_points, *run.item().copy(builder, 0), builder);
    ASSERT_NE(bent, nullptr);
    EXPECT_EQ(bent->type_id(), 0x402001u);
    EXPECT_EQ(bent->next, nullptr);
    const Rect after = bent->bounds(0);
    // Distances along the path are measured to the projection's half-unit tolerance;
    // across it, offsets are exact.
    EXPECT_NEAR(after.origin.x, before.origin.x, 0.5);
    EXPECT_NEAR(after.size.x, before.size.x, 0.5);
    EXPECT_NEAR(after.size.y, before.size.y, 0.05);
    EXPECT_NEAR(std::abs(after.origin.y - before.origin.y), 6, 0.05);

    // Without bitmap runs, runs that must stay whole are bent glyph by glyph.
    Item* atoms = bend(Path::Projection::mode_control_points_of_atomic_runs, *run.item().copy(builder, 0), builder);
    int count = 0;
    for (const Item* item = atoms; item; item = item->next, ++count) EXPECT_EQ(item->type_id(), 0x405001u);
    EXPECT_EQ(count, 5);
    // The items were never handed to a layer, whose end would end them: their paths go here.
    bent->~Item();
    for (Item* item = atoms; item;) {
        Item* next = item->next;
        item->~Item();
        item = next;
    }
    Contents* made = builder.move_contents();
    made->release();
}

// A display-list transform's font term gives the run its font, which the contents keep.
TEST(GlyphItems, FontTermsReplaceTheRunsFont) {
    const FiveGlyphs run;
    auto& item = run.item();
    refcounted_ptr<const Font> other = refcounted_ptr<const Font>::adopt(new Font(GXFont::named("DejaVu Sans", 1)));
    DisplayList::Transform transform;
    transform.add_font_mix_to(other.get(), 1, 0);
    item.apply_transform(transform, const_cast<Contents&>(*reinterpret_cast<const Contents*>(run.contents)));
    EXPECT_EQ(item.coverage.font(), other.get());
    other.reset();
    EXPECT_EQ(item.coverage.font()->font().familyName(), "DejaVu Sans");
    EXPECT_EQ(item.atom_count(), 5u);
}

// A cut of a run keeps the characters of its own glyphs, except in an optimised builder,
// which keeps the metadata as it is.
TEST(GlyphItems, CutsOfARunKeepTheirCharacters) {
    const FiveGlyphs run;
    auto& item = run.item();
    Contents& source = const_cast<Contents&>(*reinterpret_cast<const Contents*>(run.contents));
    TextIdentity* text = TextIdentity::make(source.heap, 5, 0);
    for (uint32_t i = 0; i < 5; ++i) text->indices()[i] = 10 + i;
    DisplayList::Metadata::push(source.heap, item.metadata, DisplayList::Metadata::text_identity,
                                reinterpret_cast<uintptr_t>(text));
    for (const bool optimized : {false, true}) {
        SCOPED_TRACE(optimized);
        DisplayList::Builder builder;
        builder.set_optimized(optimized);
        builder.reset_contents();
        const Item* part = item.copy_atoms(builder, 1, 3, 0);
        const TextIdentity* kept = DisplayList::Metadata::find_text_identity(part->metadata);
        ASSERT_NE(kept, nullptr);
        if (optimized) {
            EXPECT_EQ(part->metadata, item.metadata);
        } else {
            ASSERT_EQ(kept->count(), 3u);
            EXPECT_EQ(kept->indices()[0], 11u);
            EXPECT_EQ(kept->indices()[2], 13u);
        }
        Contents* made = builder.move_contents();
        made->release();
    }
}

// Halfway between two glyph clips, the fill shows through the glyphs at the middle place.
TEST(GlyphItems, InterpolatedGlyphClipsMoveTheirGlyphs) {
    const Line line("DejaVu Serif", 0, 31, "Quartz");
    const GXRect fill{{4, 4}, {190, 44}};
    QXDisplayListContentsRef from = fill_through_glyphs(line, {6, 14}, QXClipMode(0), fill);
    QXDisplayListContentsRef to = fill_through_glyphs(line, {42, 14}, QXClipMode(0), fill);
    QXDisplayListContentsRef middle_by_hand = fill_through_glyphs(line, {24, 14}, QXClipMode(0), fill);
    QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);
    QXInterpolatedDisplayListContentsRef halfway =
        QXDisplayListInterpolatorCopyInterpolatedContents(interpolator, 0.5f);
    QXDisplayListContentsRef middle = QXInterpolatedDisplayListContentsCopyContents(halfway, 1);
    const Bitmap expected = rendered(middle_by_hand);
    ASSERT_GT(covered_pixels(*expected), 40u);
    const Bitmap drawn = rendered(middle);
    const Differences d = compare(*drawn, *expected);
    EXPECT_LE(d.near, 4u) << "worst difference " << d.worst << "\n" << describe_glyph_items(middle);
    EXPECT_LE(d.worst, 16);
    QXDisplayListContentsRelease(middle);
    QXInterpolatedDisplayListContentsRelease(halfway);
    QXDisplayListInterpolatorRelease(interpolator);
    for (QXDisplayListContentsRef contents : {from, to, middle_by_hand}) QXDisplayListContentsRelease(contents);
}

// An alpha gradient map over the whole alpha range turns a colour glyph item into a
// gradient glyph item over the same run, at the colour's alpha times the item's.
TEST(GlyphItems, AlphaGradientMapsBecomeGradientGlyphItems) {
    const FiveGlyphs run;
    DisplayList::Builder builder;
    builder.reset_contents();
    Heap& heap = builder.contents()->heap;
    const QXColor colors[2] = {{0, 0, 0, 0}, {0, 0, 1, 1}};
    auto* effect = heap.emplace<DisplayList::GenericEffect<AlphaGradientEffect>>();
    effect->effect.range = {0, 1};
    effect->effect.gradient = Fill::Gradient(heap, Fill::Gradient::Type::alpha, 2, colors, ColorSpace(1), 0, nullptr,
                                             {0, 0}, {0, 0}, 0, 0, 0);
    const Item* made = DisplayList::apply_alpha_gradient(builder, run.item().copy(builder, 0), effect);
    const auto* gradient = dynamic_cast<const DisplayList::GenericItem<Coverage::Glyphs, Fill::Gradient>*>(made);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->type_id(), 0x805001u);
    EXPECT_EQ(gradient->atom_count(), 5u);
    EXPECT_EQ(float(gradient->alpha), 0.5f);
    effect->~GenericEffect();
    Contents* contents = builder.move_contents();
    contents->release();
}
