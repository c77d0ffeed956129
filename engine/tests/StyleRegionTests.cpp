// The region of an item's input that its styles read: each kind mapped alone, a chain
// walked outermost first, and the crop a recording applies widened by the state's styles
// so that items whose styled output reaches into it are kept.

#include "displaylist/filters/Distance.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/styles/ColorStyles.h"
#include "displaylist/styles/FilterStyle.h"
#include "displaylist/styles/GeometryStyles.h"
#include "displaylist/styles/PathProjectionStyle.h"
#include "displaylist/styles/ShadowStyle.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace QX::DisplayList;
using QX::AffineTransform;
using QX::Rect;

namespace {

using BlurStyle = FilterStyle<QX::Filter::GaussianBlur>;

// A blur of radius 5 reaches ceil(5 × 2.8) = 14 units out.
std::unique_ptr<Style> blur_style(float radius) {
    // The region cases pass radius 5, so a 10-unit box must grow by 14 on each side: it starts at
    // -14 and is 10 + 28 = 38 wide.
    return std::make_unique<BlurStyle>(QX::Filter::GaussianBlur(radius, nullptr, nullptr, 0));
}

// Midpoint and colour are fixed here, so the cases differ only in radius, offset and flags, the
// values that decide which part of the input a shadow reads.
std::unique_ptr<Style> shadow(float radius, QX::Point2f offset, uint32_t flags = 0) {
    const QX::Fill::Color region_black{QX::half(0.0f), QX::half(0.0f), QX::half(0.0f), QX::half(1.0f),
                                       QX::half(0.0f), QX::half(0.0f), std::nullopt};
    return std::make_unique<ShadowStyle>(radius, 0.5f, offset, region_black, QX::BlendMode::source_over, flags);
}

// The style type is deduced from the function passed in, so one helper covers translation, scale
// and projection.
template <typename Function>
std::unique_ptr<Style> geometry(const Function& function) {
    return std::make_unique<GeometryMatrixStyle<Function>>(function);
}

QX::ProjectionMatrix region_perspective() {
    // w = 1 + x / 100: the plane's horizon lies at x = 100 of the output.
    QX::ProjectionMatrix p;
    // A source point lands at x / (1 + x / 100), which nears 100 but never reaches it for positive
    // x. Solving backwards, an output x of 10 comes from 10 / (1 - 0.1) = 10 / 0.9, and the output
    // corner (10, 10) has the same value in y. An output rect reaching to x = 200 crosses the
    // horizon and has no finite source.
    p.m[2] = 0.01f;
    return p;
}

// The region the chain reads for the rect, in identity space.
Rect region(const Style& chain, Rect rect) {
    // The chain updates the rect in place and may leave part of the mapping in m, so the rect
    // alone is not yet the answer. Moving it to identity by m gives plain coordinates to compare.
    // The rect is a copy, so the case's own input stays as it was.
    AffineTransform m = AffineTransform::identity();
    chain.roi(rect, m);
    rect.move_identity(m);
    return rect;
}

// A small tolerance is needed because some expected values, such as 10 / 0.9, have no exact float.
// Infinite regions are not sent here; the caller checks them with is_infinite.
void expect_near(const Rect& got, const Rect& want, const std::string& what) {
    EXPECT_NEAR(got.origin.x, want.origin.x, 1e-3f) << what << ": " << got.description();
    EXPECT_NEAR(got.origin.y, want.origin.y, 1e-3f) << what << ": " << got.description();
    EXPECT_NEAR(got.size.x, want.size.x, 1e-3f) << what << ": " << got.description();
    EXPECT_NEAR(got.size.y, want.size.y, 1e-3f) << what << ": " << got.description();
}

} // namespace

// Each style stands alone with no previous style, so the result is that one kind's mapping and
// nothing else. The question runs backwards: given a rect of the output, which part of the input
// can affect it.
TEST(StyleRegion, EachKindMapsTheRegionBackToItsInput) {
    const AffineTransform doubled{2, 0, 0, 2, 0, 0};
    const Rect box(0, 0, 10, 10);
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Style>()> make;
        // Null leaves the style without a transform. With doubled, one style unit is two units of
        // the rect's space, so the blur's reach of 14 becomes 28 and its box grows to 10 + 56 =
        // 66.
        const AffineTransform* style_space;
        Rect in, out;
    };
    const Case cases[] = {
        {"a blur reads its reach around", [] { return blur_style(5); }, nullptr, box, Rect(-14, -14, 38, 38)},
        {"a blur's reach is in its own units", [] { return blur_style(5); }, &doubled, box, Rect(-28, -28, 66, 66)},
        {"a distance field reads its range around",
         [] { return std::make_unique<FilterStyle<QX::Filter::Distance>>(QX::Filter::Distance(4, -4, 1, 0)); }, nullptr,
         box, Rect(-4, -4, 18, 18)},
        {"a distance field of the alpha edge reads what it draws",
         [] {
             // The edge mode is packed into the filter's flags at its own shift. The range is the
             // same 4 to -4 as in the case above, yet with this mode the region must not grow by
             // 4.
             const uint32_t edges = QX::GXContext::distance_edges_alpha_is_distance
                                    << QX::GXContext::distance_edges_shift;
             return std::make_unique<FilterStyle<QX::Filter::Distance>>(QX::Filter::Distance(4, -4, 1, edges));
         },
         nullptr, box, box},
        {"a shadow reads the content and where it is cast from",
         [] {
             // The shadow seen in 0 to 10 was cast from -20 to -10. Joined with the content
             // itself, that gives -20 to 10, 30 wide, with the gap between the two included.
             return shadow(0, {20, 0});
         },
         nullptr, box, Rect(-20, 0, 30, 10)},
        {"a shadow alone reads only its source",
         [] {
             // Here the item itself is not drawn, so its own box drops out of the union and only
             // -20 to -10 is left.
             return shadow(0, {20, 0}, ShadowStyle::only);
         },
         nullptr, box, Rect(-20, 0, 10, 10)},
        {"a blurred shadow",
         [] {
             // The box shifted back by 2 is -2 to 8; widened by 14 it runs from -16 to 22, which
             // is 38 wide and already holds the content's 0 to 10.
             return shadow(5, {2, 2});
         },
         nullptr, box, Rect(-16, -16, 38, 38)},
        {"a translation reads where the item came from",
         [] {
             // The region moves against the translation: what ends up at 0 to 10 after a move of
             // +30 started at -30 to -20.
             return geometry(QX::GeometryStyle::Translation{{30, 0}});
         },
         nullptr, box, Rect(-30, 0, 10, 10)},
        {"a translation in the style's units",
         [] {
             // The offset of 30 is in style units, so it counts as 60 here, while the rect keeps
             // its width of 10 because it is not given in those units.
             return geometry(QX::GeometryStyle::Translation{{30, 0}});
         },
         &doubled, box, Rect(-60, 0, 10, 10)},
        {"a scale reads the smaller source",
         [] {
             // Scaling by 2 about the origin spreads 0 to 5 over 0 to 10, so half the width and
             // height is enough.
             return geometry(QX::GeometryStyle::Scale{{2, 2}, {0, 0}});
         },
         nullptr, box, Rect(0, 0, 5, 5)},
        {"a projection maps back through the plane",
         [] { return geometry(QX::GeometryStyle::Projection{region_perspective()}); }, nullptr, box,
         Rect(0, 0, 10 / 0.9f, 10 / 0.9f)},
        {"past the projection's horizon everything is read",
         [] { return geometry(QX::GeometryStyle::Projection{region_perspective()}); }, nullptr, Rect(0, 0, 200, 10),
         Rect::infinite()},
        {"a path projection may bring anything in", [] { return std::make_unique<PathProjectionStyle>(); }, nullptr,
         box, Rect::infinite()},
        {"a colour filter reads what it draws",
         [] {
             // The colour does not matter to this case: a colour function moves no pixels, so the
             // region stays equal to the box.
             return std::make_unique<ColorFilterStyle<QX::ColorStyle::ColorMultiply>>(QX::ColorStyle::ColorMultiply{},
                                                                                      0);
         },
         nullptr, box, box},
        {"a colour matrix reads what it draws", [] { return std::make_unique<ColorMatrixStyle>(QX::ColorMatrix{}, 0); },
         nullptr, box, box},
        {"an infinite region stays infinite through a blur", [] { return blur_style(5); }, nullptr, Rect::infinite(),
         Rect::infinite()},
        {"and through a shadow",
         [] {
             // Widening and shifting must leave an infinite rect infinite. Arithmetic that turned
             // it into a merely huge finite rect would fail the is_infinite check below.
             return shadow(5, {2, 2});
         },
         nullptr, Rect::infinite(), Rect::infinite()},
        {"and through a translation",
         [] {
             return geometry(QX::GeometryStyle::Translation{{30, 0}});
         },
         nullptr, Rect::infinite(), Rect::infinite()},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Style> style = c.make();
        // This must be set before the region is asked for. The style holds a plain pointer, and
        // doubled lives outside the loop, so it outlasts each style.
        style->transform = c.style_space;
        const Rect got = region(*style, c.in);
        if (c.out.is_infinite()) {
            EXPECT_TRUE(got.is_infinite()) << c.what << ": " << got.description();
        } else {
            expect_near(got, c.out, c.what);
        }
    }
}

// The rect is 0 to 10. With the blur oldest, it first widens to -14 to 24 and the scale then
// halves that to -7 to 12, 19 wide. With the scale oldest, it first shrinks to 0 to 5 and the blur
// then widens it to -14 to 19, 33 wide.
TEST(StyleRegion, ChainIsWalkedFromTheOutermostStyle) {
    // The style added first applies last, to everything the later ones drew: its region is
    // mapped first. A blur of reach 14 and a scale by 2 differ by order.
    struct Case {
        const char* what;
        bool blur_first;
        Rect out;
    };
    const Case cases[] = {
        {"scaled, then blurred: the blur reads around the scaled output", true, Rect(-7, -7, 19, 19)},
        {"blurred, then scaled: the blur reads around the unscaled source", false, Rect(-14, -14, 33, 33)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Style> b = blur_style(5);
        std::unique_ptr<Style> s = geometry(QX::GeometryStyle::Scale{{2, 2}, {0, 0}});
        Style& oldest = c.blur_first ? *b : *s;
        Style& newest = c.blur_first ? *s : *b;
        // The link runs from newest to oldest, and the newest style is the handle for the whole
        // chain. The link does not own its target, so b and s must both live until the region has
        // been read.
        newest.previous = &oldest;
        expect_near(region(newest, Rect(0, 0, 10, 10)), c.out, c.what);
    }
}

namespace {

// A display list cropped to (0, 0) - (100, 100) with one style on its state.
struct CroppedList {
    // The list is declared before state because members are initialised in declaration order and
    // state is fetched from it.
    QXDisplayListRef list = QXDisplayListCreate(true);
    QXDrawingStateRef state = QXDisplayListGetState(list);

    // The crop is set before the style is added, so the style meets a state that is already
    // cropped and can widen that crop.
    explicit CroppedList(const std::function<void(QXDrawingStateRef)>& style) {
        QXDisplayListSetContentRect(list, {{0, 0}, {100, 100}});
        style(state);
    }
    ~CroppedList() { QXDisplayListRelease(list); }

    // Whether a filled rect drawn through the state is kept.
    bool records(GXRect rect) {
        QXShapeRef shape = QXShapeCreateRect(rect, 0);
        QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
        QXDrawingStateDrawShape(state, shape, red, 1, 0);
        QXFillRelease(red);
        QXShapeRelease(shape);
        // Moving the contents out takes them from the list, so each fixture is asked only once.
        // Null and empty contents both count as nothing kept.
        QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
        const bool kept = contents && !QXDisplayListContentsIsEmpty(contents);
        if (contents) QXDisplayListContentsRelease(contents);
        return kept;
    }
};

const QXColor region_black = QXColorMake(0, 0, 0, 1);

void add_blur(QXDrawingStateRef state) { QXDrawingStateAddBlurFilter(state, 5, GXRect::null(), 0); }

} // namespace

// The crop ends at x = 100. With a reach of 14, a blurred item starting at 105 touches 91 and is
// kept, while one at 200 gets no nearer than 186 and is dropped.
TEST(StyleRegion, ItemsWhoseStyledOutputReachesTheCropAreKept) {
    struct Case {
        const char* what;
        std::function<void(QXDrawingStateRef)> style;
        GXRect rect;
        bool kept;
    };
    const Case cases[] = {
        {"blurred just outside, its blur reaches in", add_blur, {{105, 0}, {5, 5}}, true},
        {"blurred far outside", add_blur, {{200, 0}, {5, 5}}, false},
        {"a shadow cast into the crop",
         [](QXDrawingStateRef s) {
             // The item at 110 to 115 is itself outside, but its shadow falls on 90 to 95, inside
             // the crop.
             QXDrawingStateAddShadowStyle(s, 0, {-20, 0}, region_black, 0, 0);
         },
         {{110, 0}, {5, 5}},
         true},
        {"a shadow cast short of the crop",
         [](QXDrawingStateRef s) {
             // From 130 to 135 the shadow falls on 110 to 115, still past 100, so neither the item
             // nor its shadow shows.
             QXDrawingStateAddShadowStyle(s, 0, {-20, 0}, region_black, 0, 0);
         },
         {{130, 0}, {5, 5}},
         false},
        {"moved into the crop by a translation style",
         [](QXDrawingStateRef s) {
             // The translation carries 120 to 125 onto 70 to 75, so the drawn position must not
             // decide alone.
             QXDrawingStateAddTranslationStyle(s, {-50, 0});
         },
         {{120, 0}, {5, 5}},
         true},
        {"a colour filter reaches nowhere",
         [](QXDrawingStateRef s) { QXDrawingStateAddColorMultiplyFilter(s, region_black, 0); },
         {{105, 0}, {5, 5}},
         false},
    };
    for (const Case& c : cases) {
        CroppedList cropped(c.style);
        EXPECT_EQ(cropped.records(c.rect), c.kept) << c.what;
    }
}

TEST(StyleRegion, ClipBoxShowsTheCropWidenedByTheStyles) {
    struct Case {
        const char* what;
        std::function<void(QXDrawingStateRef)> style;
        GXRect box;
    };
    // With an offset of 20, the crop 0 to 100 also needs the source at -20 to 80. The union is -20
    // to 100, 120 wide, and y is unchanged.
    const GXRect shadow_box = {{-20, 0}, {120, 100}};
    const Case cases[] = {
        {"no style", [](QXDrawingStateRef) {}, {{0, 0}, {100, 100}}},
        {"a blur", add_blur, {{-14, -14}, {128, 128}}},
        {"a shadow",
         [](QXDrawingStateRef s) {
             QXDrawingStateAddShadowStyle(s, 0, {20, 0}, region_black, 0, 0);
         },
         shadow_box},
        {"a translation",
         [](QXDrawingStateRef s) {
             QXDrawingStateAddTranslationStyle(s, {30, 0});
         },
         {{-30, 0}, {100, 100}}},
        {"a blur added under a scale, in user units",
         [](QXDrawingStateRef s) {
             // Scaled by 2, the crop is 0 to 50 in user units. The blur is added after the scale,
             // so its 14 is in the same units: -14 to 64, 78 wide.
             QXDrawingStateScaleCTM(s, 2, 2);
             add_blur(s);
         },
         {{-14, -14}, {78, 78}}},
        {"a clip taken over by the blur bounds what it reads",
         [](QXDrawingStateRef s) {
             // This clip comes before the blur and so limits the blurred output. The blur still
             // reads 14 beyond it, giving 50 + 28 = 78.
             QXShapeRef box = QXShapeCreateRect({{0, 0}, {50, 50}}, 0);
             QXDrawingStateClipShape(s, box, 0);
             QXShapeRelease(box);
             add_blur(s);
         },
         {{-14, -14}, {78, 78}}},
        {"a clip after the blur cuts the region",
         [](QXDrawingStateRef s) {
             // With the order reversed, the clip applies to what is drawn into the blur, so it
             // cuts the widened region back to 0 to 50.
             add_blur(s);
             QXShapeRef box = QXShapeCreateRect({{0, 0}, {50, 50}}, 0);
             QXDrawingStateClipShape(s, box, 0);
             QXShapeRelease(box);
         },
         {{0, 0}, {50, 50}}},
    };
    for (const Case& c : cases) {
        CroppedList cropped(c.style);
        const GXRect got = QXDrawingStateGetClipBoundingBox(cropped.state);
        EXPECT_NEAR(got.origin.x, c.box.origin.x, 1e-3) << c.what;
        EXPECT_NEAR(got.origin.y, c.box.origin.y, 1e-3) << c.what;
        EXPECT_NEAR(got.size.width, c.box.size.width, 1e-3) << c.what;
        EXPECT_NEAR(got.size.height, c.box.size.height, 1e-3) << c.what;
    }
}

TEST(StyleRegion, LayerBegunUnderABlurIsCroppedToWhatTheBlurReads) {
    CroppedList cropped(add_blur);
    // The group's own clip starts from the region the parent's blur reads, -14 to 114, and not
    // from the bare crop.
    QXDrawingStateRef group = QXDrawingStateBeginLayer(cropped.state, 0);
    const GXRect box = QXDrawingStateGetClipBoundingBox(group);
    EXPECT_EQ(box.origin.x, -14);
    EXPECT_EQ(box.size.width, 128);
    // A dot just outside the list's content rect is kept inside the blurred group.
    QXShapeRef dot = QXShapeCreateRect({{105, 0}, {5, 5}}, 0);
    QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXDrawingStateDrawShape(group, dot, red, 1, 0);
    // The group has to be drawn into its parent before the contents are moved out, or the dot
    // would not be part of them.
    QXDrawingStateDrawLayer(cropped.state, group, 1, 0);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(cropped.list);
    ASSERT_NE(contents, nullptr);
    EXPECT_FALSE(QXDisplayListContentsIsEmpty(contents));
    // The dot starts at 105, so bounds that begin below 100 show the blur's reach is counted in
    // them: 105 - 14 = 91.
    EXPECT_LT(QXDisplayListContentsGetBounds(contents).origin.x, 100);
    QXDisplayListContentsRelease(contents);
    QXFillRelease(red);
    QXShapeRelease(dot);
}
