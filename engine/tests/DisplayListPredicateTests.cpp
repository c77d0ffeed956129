// Predicate and transform handles over whole finished lists: what a filter keeps, what a
// copy of a predicate matches, and transforms in place or on a copy.

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListPredicate.h>

#include "displaylist/Contents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const QXColor predicate_red = QXColorMake(1, 0, 0, 1);
const QXColor predicate_blue = QXColorMake(0, 0, 1, 1);
const QXColor predicate_green = QXColorMake(0, 1, 0, 1);

size_t word_count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

void draw_rect(QXDrawingStateRef state, double x, QXColor color) {
    QXFillRef fill = QXFillCreateColor(color, 1);
    QXShapeRef shape = QXShapeCreateRect({{x, 0}, {10, 10}}, 0);
    QXDrawingStateDrawShape(state, shape, fill, 1, 2);
    QXShapeRelease(shape);
    QXFillRelease(fill);
}

QXDisplayListPredicateRef color_predicate(QXColor color, bool inverted) {
    QXDisplayListPredicateRef predicate = QXDisplayListPredicateCreate();
    QXDisplayListPredicateAddConditionWithFillColor(predicate, color, 1);
    QXDisplayListPredicateSetInvertsResult(predicate, inverted);
    return predicate;
}

// One rectangle per colour, side by side.
QXDisplayListContentsRef record(const std::vector<QXColor>& colors) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    double x = 0;
    for (const QXColor& color : colors) {
        draw_rect(state, x, color);
        x += 20;
    }
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

std::string describe_predicates(QXDisplayListContentsRef contents) {
    char* text = QXDisplayListContentsCopyDescription(contents);
    std::string result(text);
    std::free(text);
    return result;
}

QXDisplayListContentsRef empty_contents() {
    return reinterpret_cast<QXDisplayListContentsRef>(&QX::DisplayList::Contents::empty_contents());
}

} // namespace

TEST(DisplayListPredicate, FilterTable) {
    QXDisplayListContentsRef source = record({predicate_red, predicate_blue, predicate_red});
    const std::string all = describe_predicates(source);
    const std::string only_red = [] {
        QXDisplayListContentsRef reds = record({predicate_red});
        std::string text = describe_predicates(reds);
        QXDisplayListContentsRelease(reds);
        return text;
    }();

    struct Case {
        const char* name;
        void (*build)(QXDisplayListPredicateRef);
        int kept; // rectangles kept, -1: the shared empty list
    };
    const Case cases[] = {
        {"no terms", [](QXDisplayListPredicateRef) {}, 3},
        {"no terms, inverted", [](QXDisplayListPredicateRef p) { QXDisplayListPredicateSetInvertsResult(p, true); },
         -1},
        {"red",
         [](QXDisplayListPredicateRef p) { QXDisplayListPredicateAddConditionWithFillColor(p, predicate_red, 1); }, 2},
        {"not red",
         [](QXDisplayListPredicateRef p) {
             QXDisplayListPredicateAddConditionWithFillColor(p, predicate_red, 1);
             QXDisplayListPredicateSetInvertsResult(p, true);
         },
         1},
        {"green",
         [](QXDisplayListPredicateRef p) { QXDisplayListPredicateAddConditionWithFillColor(p, predicate_green, 1); },
         -1},
        {"single colour", [](QXDisplayListPredicateRef p) { QXDisplayListPredicateAddCondition(p, 0); }, 3},
        {"terms removed",
         [](QXDisplayListPredicateRef p) {
             QXDisplayListPredicateAddConditionWithFillColor(p, predicate_green, 1);
             QXDisplayListPredicateRemoveAll(p);
         },
         3},
        {"nested inverted red",
         [](QXDisplayListPredicateRef p) {
             QXDisplayListPredicateRef inner = QXDisplayListPredicateCreate();
             QXDisplayListPredicateAddConditionWithFillColor(inner, predicate_red, 1);
             QXDisplayListPredicateSetInvertsResult(inner, true);
             QXDisplayListPredicateAddPredicate(p, inner);
             QXDisplayListPredicateRelease(inner);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXDisplayListPredicateRef predicate = QXDisplayListPredicateCreate();
        c.build(predicate);
        for (bool copied : {false, true}) {
            SCOPED_TRACE(copied ? "through a copy" : "as made");
            QXDisplayListPredicateRef used = copied ? QXDisplayListPredicateCopy(predicate) : predicate;
            // A copy holds the original nested: its own flag is clear, what it keeps the same.
            if (copied) EXPECT_FALSE(QXDisplayListPredicateGetInvertsResult(used));
            QXDisplayListContentsRef filtered = QXDisplayListPredicateCopyFilteredDisplayList(used, source);
            if (c.kept < 0) {
                EXPECT_EQ(filtered, empty_contents());
            } else {
                const std::string text = describe_predicates(filtered);
                EXPECT_EQ(word_count(text, "(rect "), size_t(c.kept)) << text;
                if (c.kept == 3) EXPECT_EQ(text, all);
            }
            QXDisplayListContentsRelease(filtered);
            if (copied) QXDisplayListPredicateRelease(used);
        }
        QXDisplayListPredicateRelease(predicate);
    }
    // The source is never changed by filtering.
    EXPECT_EQ(describe_predicates(source), all);
    QXDisplayListContentsRelease(source);
    EXPECT_NE(only_red, all);
}

TEST(DisplayListPredicate, EmptyAndMissingContentsFilterToTheSharedEmptyList) {
    QXDisplayListPredicateRef predicate = QXDisplayListPredicateCreate();
    for (QXDisplayListContentsRef source : {QXDisplayListContentsRef(nullptr), empty_contents()}) {
        QXDisplayListContentsRef filtered = QXDisplayListPredicateCopyFilteredDisplayList(predicate, source);
        EXPECT_EQ(filtered, empty_contents());
        // Released as often as handed out, the shared list stays.
        QXDisplayListContentsRelease(filtered);
    }
    EXPECT_GE(QX::DisplayList::Contents::empty_contents().retain_count(), 1u);
    QXDisplayListPredicateRelease(predicate);
}

TEST(DisplayListTransform, InPlaceAndOnACopy) {
    QXDisplayListContentsRef expected_blue = record({predicate_blue, predicate_blue, predicate_green});
    const std::string recoloured = describe_predicates(expected_blue);
    QXDisplayListContentsRelease(expected_blue);

    QXDisplayListTransformRef transform = QXDisplayListTransformCreate();
    QXDisplayListTransformAddColorReplacement(transform, predicate_red, predicate_blue, 1);
    QXDisplayListTransformRef copy = QXDisplayListTransformCopy(transform);
    // The copy is independent: a term added to it later does not reach the original.
    QXDisplayListTransformAddColorReplacementTo(copy, predicate_green, 1);

    QXDisplayListContentsRef source = record({predicate_red, predicate_red, predicate_green});
    const std::string before = describe_predicates(source);
    QXDisplayListContentsRef rewritten = QXDisplayListTransformCopyApplyingToDisplayList(transform, source);
    EXPECT_EQ(describe_predicates(rewritten), recoloured);
    EXPECT_EQ(describe_predicates(source), before);

    QXDisplayListContentsRef all_green = QXDisplayListTransformCopyApplyingToDisplayList(copy, source);
    QXDisplayListContentsRef expected_green = record({predicate_green, predicate_green, predicate_green});
    EXPECT_EQ(describe_predicates(all_green), describe_predicates(expected_green));

    QXDisplayListTransformApplyToDisplayList(transform, source);
    EXPECT_EQ(describe_predicates(source), recoloured);

    QXDisplayListTransformRemoveAll(copy);
    QXDisplayListContentsRef unchanged = QXDisplayListTransformCopyApplyingToDisplayList(copy, source);
    EXPECT_EQ(describe_predicates(unchanged), recoloured);
    EXPECT_EQ(QXDisplayListTransformCopyApplyingToDisplayList(copy, nullptr), nullptr);
    QXDisplayListTransformApplyToDisplayList(copy, nullptr);

    for (QXDisplayListContentsRef c : {source, rewritten, all_green, expected_green, unchanged})
        QXDisplayListContentsRelease(c);
    QXDisplayListTransformRelease(copy);
    QXDisplayListTransformRelease(transform);
}

// A shadow and an alpha multiply paint a colour of their own, so they answer a colour
// predicate themselves: an item refused by its content is kept for such a style (a shadow
// then draws alone), and a style that answers against the predicate is left out of the
// filtered copy.
TEST(DisplayListPredicate, StylesAnswerByTheirOwnColour) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef base = QXDisplayListGetState(list);
    QXDrawingStateRef shadowed = QXDrawingStateInit(base);
    QXDrawingStateAddShadowStyle(shadowed, 2, {4, 4}, predicate_red, 0, 0);
    // Both items share one style chain: the blue one is kept for its shadow, the red one
    // for itself, and each must get its own copy of the chain.
    draw_rect(shadowed, 0, predicate_blue);
    draw_rect(shadowed, 20, predicate_red);
    QXDrawingStateDestroy(shadowed);
    QXDrawingStateRef multiplied = QXDrawingStateInit(base);
    QXDrawingStateAddAlphaMultiplyFilter(multiplied, predicate_green, 0);
    draw_rect(multiplied, 40, predicate_blue);
    QXDrawingStateDestroy(multiplied);
    draw_rect(base, 60, predicate_blue);
    QXDisplayListContentsRef source = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);

    struct Case {
        QXColor color;
        bool inverted;
        size_t rects, shadows, shadows_only, multiplies;
    };
    const Case cases[] = {
        {predicate_red, false, 2, 2, 1, 0},   // blue for its shadow (alone), red with its shadow
        {predicate_red, true, 3, 0, 0, 1},    // the red shadow left out; the red rect refused
        {predicate_green, false, 1, 0, 0, 1}, // kept for its green alpha multiply, drawn whole
        // The blue rects without the shadow; the one its alpha multiply shows green is not
        // blue content, and is not drawn blue either.
        {predicate_blue, false, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.color.red << c.color.green << c.color.blue
                                        << (c.inverted ? " inverted" : ""));
        QXDisplayListPredicateRef predicate = color_predicate(c.color, c.inverted);
        QXDisplayListContentsRef filtered = QXDisplayListPredicateCopyFilteredDisplayList(predicate, source);
        const std::string text = describe_predicates(filtered);
        EXPECT_EQ(word_count(text, "(rect "), c.rects) << text;
        EXPECT_EQ(word_count(text, "(shadow"), c.shadows) << text;
        EXPECT_EQ(word_count(text, " only"), c.shadows_only) << text;
        EXPECT_EQ(word_count(text, "alpha-multiply"), c.multiplies) << text;
        QXDisplayListContentsRelease(filtered);
        QXDisplayListPredicateRelease(predicate);
    }
    QXDisplayListContentsRelease(source);
}

// A layer item answers by the first filter that recolours its layer, else by its items,
// their styles included: a shadow beside an item, a colour filter for the item's content.
TEST(DisplayListPredicate, LayersAnswerByTheirRecolouringFilterOrTheirItems) {
    // An optimising list turns the luminance curve into a filter of the rect's layer.
    QXDisplayListRef tinted = QXDisplayListCreate(true);
    const float curve[4] = {0, 0.3f, 0.6f, 1};
    QXDrawingStateAddLuminanceCurveFilter(QXDisplayListGetState(tinted), curve, predicate_blue, 0);
    draw_rect(QXDisplayListGetState(tinted), 0, predicate_red);
    QXDisplayListContentsRef tinted_source = QXDisplayListMoveContents(tinted);
    QXDisplayListRelease(tinted);
    ASSERT_NE(describe_predicates(tinted_source).find("luminance"), std::string::npos)
        << describe_predicates(tinted_source);

    QXDisplayListRef grouped = QXDisplayListCreate(false);
    QXDrawingStateRef base = QXDisplayListGetState(grouped);
    QXDrawingStateRef layer = QXDrawingStateBeginLayer(base, 0);
    QXDrawingStateAddShadowStyle(layer, 2, {4, 4}, predicate_red, 0, 0);
    draw_rect(layer, 0, predicate_blue);
    QXDrawingStateDrawLayer(base, layer, 1, 2);
    QXDisplayListContentsRef grouped_source = QXDisplayListMoveContents(grouped);
    QXDisplayListRelease(grouped);

    QXDisplayListRef multiplied = QXDisplayListCreate(false);
    base = QXDisplayListGetState(multiplied);
    layer = QXDrawingStateBeginLayer(base, 0);
    QXDrawingStateAddAlphaMultiplyFilter(layer, predicate_green, 0);
    draw_rect(layer, 0, predicate_blue);
    QXDrawingStateDrawLayer(base, layer, 1, 2);
    QXDisplayListContentsRef multiplied_source = QXDisplayListMoveContents(multiplied);
    QXDisplayListRelease(multiplied);

    struct Case {
        const char* name;
        QXDisplayListContentsRef source;
        QXColor color;
        bool kept;
    };
    const Case cases[] = {
        {"tinted blue, asked for blue", tinted_source, predicate_blue, true},
        {"tinted blue, asked for red", tinted_source, predicate_red, false},
        {"blue under a red shadow, asked for red", grouped_source, predicate_red, true},
        {"blue under a red shadow, asked for green", grouped_source, predicate_green, false},
        {"blue multiplied green, asked for green", multiplied_source, predicate_green, true},
        {"blue multiplied green, asked for blue", multiplied_source, predicate_blue, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXDisplayListPredicateRef predicate = color_predicate(c.color, false);
        QXDisplayListContentsRef filtered = QXDisplayListPredicateCopyFilteredDisplayList(predicate, c.source);
        EXPECT_EQ(filtered != empty_contents(), c.kept) << describe_predicates(filtered);
        QXDisplayListContentsRelease(filtered);
        QXDisplayListPredicateRelease(predicate);
    }
    QXDisplayListContentsRelease(tinted_source);
    QXDisplayListContentsRelease(grouped_source);
    QXDisplayListContentsRelease(multiplied_source);
}

TEST(DisplayListPredicateDeathTest, FilteredDrawsArePrintedWhenAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QX_PRINT_TREE", "2", 1);
            QXDisplayListContentsRef source = record({predicate_red, predicate_blue});
            QXDisplayListPredicateRef predicate = color_predicate(predicate_red, false);
            QXDisplayListContentsRelease(QXDisplayListPredicateCopyFilteredDisplayList(predicate, source));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "\\(draw\\s+\\(predicate\\s+\\(color .*\\)\\)\\s+\\(display-list");
}
