// Files as designers' tools write them, drawn at 100 x 100 over transparency
// and probed at pixels whose colour was worked out by hand: one table per area
// of behaviour. A probe names the pixel whose top-left corner is (x, y).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DrawingSupport.h"

namespace {

using scalvex::test::RGBA;

using scalvex::test::kBlack;
using scalvex::test::kBlue;
using scalvex::test::kClear;
using scalvex::test::kGreen;
using scalvex::test::kRed;

// Where a colour varies across a shape, the expected value is worked out for the pixel's centre,
// half a unit in from both numbers: pixel (79, 50) stands for the point (79.5, 50.5).
struct Probe {
    // Columns count from the left and rows from the top, as in SVG, so in a root of 100 x 100
    // these numbers compare directly with the coordinates in the markup. Both have to stay within
    // 0 to 99.
    int x, y;
    // The colour parts are not scaled by alpha: blue at half opacity is {0, 0, 255, 128}, where
    // 128 is 0.5 of 255 rounded up.
    RGBA expected;
};

// The two texts are held as bare pointers, so what they point to must outlive the table. The
// string literals used in the tables last as long as the program.
struct ProbedCase {
    // Becomes the trace of a failure, so it states the rule under test rather than the markup.
    const char* behaviour;
    // The content of a 100 x 100 root, or a whole document when it starts with "<svg xmlns".
    const char* svg;
    // Many cases pair a pixel that must be painted with one that must stay clear or keep another
    // colour, so that neither drawing too much nor too little passes. An empty list would still
    // draw the case but check nothing.
    std::vector<Probe> probes;
};

// Lets a case give only the elements it is about. A case that depends on the root itself, such as
// its size or font size, writes the whole document instead.
std::string documentOf(const char* text) {
    std::string svg(text);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The prefix has to include xmlns: a case may begin with a nested svg element, such as
    // one starting with an x attribute, and that one must still be wrapped. A whole document must
    // therefore write xmlns first, with no space before the tag.
    if (svg.rfind("<svg xmlns", 0) == 0) return svg;
    // The root is as large as the bitmap, so one user unit is one pixel and no scaling enters the
    // worked numbers.
    return scalvex::test::svg(svg, "width=\"100\" height=\"100\"");
}

// Draws each case once and checks its probes against that one bitmap. The two traces nest, so a
// failing colour is reported with both the behaviour and the pixel, which the shared loop's own
// position in the source could not tell.
void expectProbes(const std::vector<ProbedCase>& cases) {
    for (const ProbedCase& probed : cases) {
        SCOPED_TRACE(probed.behaviour);
        scalvex::test::Canvas canvas = scalvex::test::draw(documentOf(probed.svg));
        for (const Probe& probe : probed.probes) {
            SCOPED_TRACE(testing::Message() << "pixel " << probe.x << ", " << probe.y);
            // The 8 is the slack allowed for rounding and for differences in how colours are
            // blended. It is small enough to tell an opacity of 0.5, alpha 128, from 0.25, alpha
            // 64.
            scalvex::test::expectNear(canvas.at(probe.x, probe.y), probe.expected, 8);
        }
    }
}

} // namespace

// Rules are set against one another so that a wrong winner paints a different colour. Where no
// rule matches and no fill is written, the default black remains, which is why black stands beside
// green in the selector cases. In the case with two sheets, the stroke is 10 wide and centred on
// the edge of a full-size square, so its inner half covers x from 0 to 5: pixel (2, 50) shows the
// stroke rule, the middle shows the fill rule.
TEST(DesignerFiles, StyleSheetsCascadeByImportanceSpecificityAndOrder) {
    // In the structural case the root's elements are style 1, rect 2, rect 3, g 4 and rect 5. The
    // formula 2n+1 selects 1, 3 and 5, so the first rectangle stays blue, and the third from the
    // end is element 3 again, which turns half transparent. In the case of the dropped rule, the
    // second rectangle starts at x = 60 with a stroke 20 wide, spanning 50 to 70: pixel 55 tests
    // the rule after the dropped one, pixel 75 the fill set before it.
    expectProbes({
        {"an important rule beats the element's style attribute",
         R"svg(<style>rect { fill: #0f0 !important }</style>
            <rect width="100" height="100" style="fill: #f00"/>)svg",
         {{50, 50, kGreen}}},
        {"an important declaration in the style attribute beats an important rule",
         R"svg(<style>#r { fill: #f00 !important }</style>
            <rect id="r" width="100" height="100" style="fill: #0f0 !important"/>)svg",
         {{50, 50, kGreen}}},
        {"an identifier rule beats later type and class rules",
         R"svg(<style>#r { fill: #0f0 } rect { fill: #f00 } .c { fill: #f00 }</style>
            <rect id="r" class="c" width="100" height="100"/>)svg",
         {{50, 50, kGreen}}},
        {"of two class rules the later in the sheet wins, whatever the order of the class names",
         R"svg(<style>.a { fill: #f00 } .b { fill: #0f0 }</style><rect class="b a" width="100" height="100"/>)svg",
         {{50, 50, kGreen}}},
        {"a rule beats a presentation attribute, and the style attribute beats the rule",
         R"svg(<style>rect { fill: #0f0 }</style><rect width="50" height="100" fill="#f00"/>
            <rect x="50" width="50" height="100" fill="#f00" style="fill: #00f"/>)svg",
         {{25, 50, kGreen}, {75, 50, kBlue}}},
        {"rules of one key from several sheets apply in the order written, the later sheet winning",
         R"svg(<style>.c { fill: #f00 } #r { stroke: #f00 } rect { opacity: 0.5 }</style>
            <style>.d { fill: #f00 } .c { fill: #0f0 } #r { stroke: #00f; stroke-width: 10 } rect { opacity: 1 }</style>
            <rect id="r" class="c d" width="100" height="100"/>)svg",
         {{50, 50, kGreen}, {2, 50, kBlue}}},
        {"a key only an other rule's key begins with, or of another kind, selects nothing",
         R"svg(<style>.ab { fill: #f00 } #a { fill: #f00 } rec { fill: #f00 }</style>
            <rect class="a" width="100" height="100" fill="#0f0"/>
            <rect id="ab" class="rect" x="40" width="20" height="100" fill="#0f0"/>)svg",
         {{20, 50, kGreen}, {50, 50, kGreen}}},
        {"a style sheet written after the element still styles it",
         R"svg(<rect class="c" width="100" height="100" fill="#f00"/><style>.c { fill: #0f0 }</style>)svg",
         {{50, 50, kGreen}}},
        {"a descendant selector matches at any depth and nowhere else",
         R"svg(<style>g rect { fill: #0f0 }</style><g><g><rect width="50" height="100"/></g></g>
            <rect x="50" width="50" height="100"/>)svg",
         {{25, 50, kGreen}, {75, 50, kBlack}}},
        {"a child selector matches only direct children",
         R"svg(<style>g > rect { fill: #0f0 }</style><g><rect width="50" height="100"/></g>
            <g><a><rect x="50" width="50" height="100"/></a></g>)svg",
         {{25, 50, kGreen}, {75, 50, kBlack}}},
        {"a selector of two classes needs both",
         R"svg(<style>.a.b { fill: #0f0 }</style><rect class="a b" width="50" height="100"/>
            <rect class="a" x="50" width="50" height="100"/>)svg",
         {{25, 50, kGreen}, {75, 50, kBlack}}},
        {"the universal selector matches everything and an attribute selector what has it",
         R"svg(<style>* { fill: #00f } [x] { fill: #0f0 }</style><rect width="50" height="100"/>
            <rect x="50" width="50" height="100"/>)svg",
         {{25, 50, kBlue}, {75, 50, kGreen}}},
        {"sibling combinators and :first-child look past the text between elements",
         R"svg(<style>rect:first-child, circle + rect { fill: #0f0 } circle ~ rect { stroke: #00f; stroke-width: 10 }
            </style>
            <g> a <rect width="50" height="50"/> <![CDATA[b]]> <rect x="50" width="50" height="50"/></g>
            <g> c <circle r="1"/> <![CDATA[d]]> e <rect y="50" width="50" height="50"/>
              <rect x="50" y="50" width="50" height="50"/></g>)svg",
         {{25, 25, kGreen}, {75, 25, kBlack}, {25, 75, kGreen}, {75, 75, kBlack}, {52, 75, kBlue}}},
        {"a selector with a state that a drawing never has matches nothing; the rest of its list still applies",
         R"svg(<style>rect:hover { fill: #f00 } g rect:focus, .a { fill: #0f0 }</style>
            <g><rect width="50" height="100" fill="#00f"/><rect class="a" x="50" width="50" height="100"/></g>)svg",
         {{25, 50, kBlue}, {75, 50, kGreen}}},
        {"at-rules are passed over: the rule after an import or a namespace still applies",
         R"svg(<style>@import url(other.css); @namespace svg url(http://www.w3.org/2000/svg);
              @media print { rect { fill: #f00 } } svg|rect { fill: #0f0 }</style>
            <rect width="100" height="100" fill="#00f"/>)svg",
         {{50, 50, kGreen}}},
        {"attribute selectors compare beginnings, ends, parts and dash-separated prefixes",
         R"svg(<style>[id^="ab"] { fill: #0f0 } [id$="yz"] { fill: #0f0 } [id*="mm"] { fill: #0f0 }
              [lang|="en"] { fill: #0f0 } [id^=""] { fill: #f00 }</style>
            <rect id="abc" width="25" height="100" fill="#00f"/><rect id="xyz" x="25" width="25" height="100" fill="#00f"/>
            <rect id="ammo" x="50" width="25" height="100" fill="#00f"/>
            <rect lang="en-GB" x="75" width="25" height="50" fill="#00f"/>
            <rect lang="eng" x="75" y="50" width="25" height="50" fill="#00f"/>)svg",
         {{12, 50, kGreen}, {37, 50, kGreen}, {62, 50, kGreen}, {87, 25, kGreen}, {87, 75, kBlue}}},
        {"a selector list splits at the commas outside quotes and brackets; an empty member drops the rule",
         R"svg(<style>[title="a, b"] , .c{ fill: #0f0 } .d, { fill: #f00 }</style>
            <rect title="a, b" width="50" height="100" fill="#00f"/>
            <rect class="c d" x="50" width="50" height="100" fill="#00f"/>)svg",
         {{25, 50, kGreen}, {75, 50, kGreen}}},
        {"a rule dropped after part of its list was read leaves the rules around it whole",
         R"svg(<style>g > rect { fill: #0f0 } g > circle, .x..y { fill: #f00 } g rect.z { custom: 1 }
              g > .y.w { stroke: #0f0; stroke-width: 20 }</style>
            <g><rect width="50" height="100" fill="#00f"/>
               <rect class="y w x z" x="60" y="10" width="30" height="80" fill="#00f"/></g>)svg",
         {{25, 50, kGreen}, {75, 50, kGreen}, {55, 50, kGreen}}},
        // The style element is the first of the root's elements.
        {"structural pseudo-classes count the elements among their siblings",
         R"svg(<style>rect:last-child { fill: #0f0 } rect:nth-child(2n+1) { fill: #0f0 }
              g rect:only-child { fill: #0f0 } rect:nth-last-child(3) { fill-opacity: 0.5 }</style>
            <rect width="25" height="100" fill="#00f"/><rect x="25" width="25" height="100" fill="#00f"/>
            <g><rect x="50" width="25" height="100" fill="#00f"/></g>
            <rect x="75" width="25" height="100" fill="#00f"/>)svg",
         {{12, 50, kBlue}, {37, 50, {0, 255, 0, 128}}, {62, 50, kGreen}, {87, 50, kGreen}}},
    });
}

// The angles are one hue in three units: 0.3333 turn, 2.0944 radians and 133.33 gradians all come
// to about 120 degrees, pure green. In the nested groups, multiplying the opacities would give
// 0.25, or alpha 64, where inheriting gives 128. The outlined rectangle there has its top edge at
// y = 60 and a stroke 20 wide, covering 50 to 70, so row 60 is stroke and row 75 is the unfilled
// inside.
TEST(DesignerFiles, ColourAndOpacityValues) {
    // The raw strings in these tables need a delimiter of their own, because a closing bracket
    // followed by a quote, as after a colour function, would end a plain raw string too early.
    expectProbes({
        {"colour components with thirty fractional digits",
         R"svg(<rect width="100" height="100"
              fill="rgb(0.000000000000000000000000000001, 254.999999999999999999999999999999, 0.4)"/>)svg",
         {{50, 50, kGreen}}},
        {"a hue takes its angle unit, and an ICC colour after an sRGB one leaves the sRGB one",
         R"svg(<rect width="25" height="100" fill="hsl(0.3333turn, 100%, 50%)"/>
            <rect x="25" width="25" height="100" fill="hsl(2.0944rad 100% 50%)"/>
            <rect x="50" width="25" height="100" fill="hsl(133.33grad, 100%, 50%)"/>
            <rect x="75" width="25" height="100" fill="#0f0 icc-color(acmecmyk, 0.1, 0.5, 0.8, 0)"/>)svg",
         {{12, 50, kGreen}, {37, 50, kGreen}, {62, 50, kGreen}, {87, 50, kGreen}}},
        {"a currentColor paint is inherited as the keyword: a descendant's own color paints it",
         R"svg(<g color="#f00" fill="currentColor" stroke="currentColor" stroke-width="10">
              <rect x="5" y="5" width="40" height="90" color="#0f0"/><rect x="55" y="5" width="40" height="90"/></g>)svg",
         {{25, 50, kGreen}, {25, 2, kGreen}, {75, 50, kRed}}},
        {"an opacity that is not a number or a percentage is the initial one",
         R"svg(<rect width="50" height="100" fill="#0f0" opacity="half"/>
            <rect x="50" width="50" height="100" fill="#0f0" opacity="0.5px"/>)svg",
         {{25, 50, kGreen}, {75, 50, kGreen}}},
        {"fill and stroke opacities of nested groups are inherited, not multiplied",
         R"svg(<g fill-opacity="0.5" stroke-opacity="0.5"><g fill-opacity="0.5" stroke-opacity="0.5">
              <rect width="100" height="40" fill="#00f"/>
              <rect y="60" width="100" height="30" fill="none" stroke="#00f" stroke-width="20"/></g></g>)svg",
         {{50, 20, {0, 0, 255, 128}}, {50, 60, {0, 0, 255, 128}}, {50, 75, kClear}}},
        {"an element's own fill opacity replaces its group's",
         R"svg(<g fill-opacity="0.5"><rect width="100" height="100" fill="#00f" fill-opacity="1"/></g>)svg",
         {{50, 50, kBlue}}},
    });
}

// A use moves its copy by x and y, so the probes look where the copy lands: the original q at the
// top right is drawn again 50 lower, at (75, 75). The later q has opacity 0 and would leave that
// pixel clear if it were taken. The copy that inherits from its use must lose both the red and the
// half opacity of the group around the original, hence opaque green beside half-transparent red.
TEST(DesignerFiles, UseElements) {
    // The circle is written without r and the line without x2, so neither has an extent until the
    // use supplies it. With r = 25 around (50, 50), pixel (90, 50) lies 40 away and stays clear.
    // The line at y = 90 with a width of 20 covers rows 80 to 100 across the whole root.
    expectProbes({
        {"a use that is not displayed draws nothing, also when a rule hides it",
         R"svg(<style>.h { display: none }</style><defs><rect id="r" width="50" height="100" fill="#f00"/></defs>
            <use href="#r" display="none"/><use href="#r" x="50" class="h"/>)svg",
         {{25, 50, kClear}, {75, 50, kClear}}},
        {"of duplicated identifiers the first in the document is used",
         R"svg(<defs><rect id="r" width="50" height="50" fill="#0f0"/></defs>
            <defs><rect id="r" width="50" height="50" fill="#f00"/></defs>
            <g><rect id="q" x="50" width="50" height="50" fill="#00f"/></g>
            <rect id="q" x="50" width="50" height="50" fill="#f00" opacity="0"/>
            <use href="#r" y="50"/><use href="#q" y="50"/>)svg",
         {{25, 75, kGreen}, {75, 75, kBlue}}},
        {"of duplicated identifiers among many the first in the document is used",
         R"svg(<defs><rect id="z" width="50" height="50" fill="#0f0"/>
            <g id="p1"/><g id="p2"/><g id="p3"/><g id="p4"/><g id="p5"/><g id="p6"/><g id="p7"/><g id="p8"/>
            <g id="p9"/><g id="p10"/><g id="p11"/><g id="p12"/><g id="p13"/><g id="p14"/><g id="p15"/><g id="p16"/>
            <rect id="z" width="50" height="50" fill="#f00"/><rect id="a" width="50" height="50" fill="#00f"/>
            <rect id="a" width="50" height="50" fill="#f00"/><rect id="m" width="50" height="50" fill="#00f"/></defs>
            <use href="#z"/><use href="#a" x="50"/><use href="#m" y="50"/>)svg",
         {{25, 25, kGreen}, {75, 25, kBlue}, {25, 75, kBlue}, {75, 75, kClear}}},
        {"a shape's geometry that only the use writes reaches the copy",
         R"svg(<defs><circle id="c" cx="50" cy="50" fill="#0f0"/>
            <line id="l" y1="90" y2="90" stroke="#00f" stroke-width="20"/></defs>
            <use href="#c" r="25"/><use href="#l" x2="100"/>)svg",
         {{50, 50, kGreen}, {50, 90, {0, 0, 255, 255}}, {5, 5, kClear}, {90, 50, kClear}}},
        {"the copy inherits from the use, not from where the original is written",
         R"svg(<g fill="#f00" fill-opacity="0.5"><rect id="r" width="50" height="100"/></g>
            <use href="#r" x="50" fill="#0f0"/>)svg",
         {{75, 50, kGreen}, {25, 50, {255, 0, 0, 128}}}},
        {"a use of an element inside an element of no known kind draws nothing",
         R"svg(<random><rect id="r" width="100" height="100" fill="#f00"/></random>
            <x:g xmlns:x="http://example.com/other"><rect id="q" width="100" height="100" fill="#f00"/></x:g>
            <use href="#r"/><use href="#q"/>)svg",
         {{50, 50, kClear}}},
    });
}

// A switch draws one child at most, the first that matches. In the first case the blue rectangle
// has no language and would match as well, but drawing it too would cover the green one. Tags
// compare without regard to case and only by the part before the dash, so EN-gb matches an
// American English locale.
TEST(DesignerFiles, SwitchChoosesByTheProcessLanguage) {
    // Must come before the drawing and stay in scope until it is done, since the expected child
    // depends on the locale. Without it the result would vary with the machine that runs the test.
    scalvex::test::LocaleOverride locale("en_US.UTF-8");
    expectProbes({
        {"the first child whose language matches is drawn",
         R"svg(<switch><rect width="100" height="100" fill="#f00" systemLanguage="ru"/>
              <rect width="100" height="100" fill="#0f0" systemLanguage="de, en"/>
              <rect width="100" height="100" fill="#00f"/></switch>)svg",
         {{50, 50, kGreen}}},
        {"a child with no language is the fallback",
         R"svg(<switch><rect width="100" height="100" fill="#f00" systemLanguage="fr-FR"/>
              <rect width="100" height="100" fill="#0f0"/></switch>)svg",
         {{50, 50, kGreen}}},
        {"a language matches by its primary tag",
         R"svg(<switch><rect width="100" height="100" fill="#0f0" systemLanguage="EN-gb"/>
              <rect width="100" height="100" fill="#f00"/></switch>)svg",
         {{50, 50, kGreen}}},
        {"outside a switch an element of another language or an empty list is not drawn",
         R"svg(<rect width="50" height="100" fill="#f00" systemLanguage="ja"/>
            <rect x="50" width="50" height="100" fill="#f00" systemLanguage=""/>)svg",
         {{25, 50, kClear}, {75, 50, kClear}}},
    });
}

// The inner rectangle runs from -10 to 30 in its viewport, so with the box at (10, 10) it covers 0
// to 40 in the root. Pixel (2, 2) lies outside the 20 x 20 box and is green only if nothing clips.
// In the third viewport the same spot, (2, 52), must be clear, while (15, 65) inside the box shows
// that the content was drawn at all.
TEST(DesignerFiles, NestedViewportsClipOnlyWhenTheirOverflowHides) {
    // The symbol's view box of 10 units is fitted to 50, a scale of 5. Its rectangle from -5 to 15
    // then reaches from 25 - 25 = 0 to 25 + 75 = 100, so both corner probes lie well outside the
    // box of 25 to 75.
    expectProbes({
        {"a nested svg with overflow visible or auto draws beyond its box; hidden clips",
         R"svg(<svg x="10" y="10" width="20" height="20" overflow="visible">
              <rect x="-10" y="-10" width="40" height="40" fill="#0f0"/></svg>
            <svg x="60" y="10" width="20" height="20" style="overflow: auto">
              <rect x="-10" y="-10" width="40" height="40" fill="#0f0"/></svg>
            <svg x="10" y="60" width="20" height="20" overflow="hidden">
              <rect x="-10" y="-10" width="40" height="40" fill="#0f0"/></svg>)svg",
         {{2, 2, kGreen}, {52, 2, kGreen}, {2, 52, kClear}, {15, 65, kGreen}}},
        {"a symbol with overflow visible draws beyond its view box",
         R"svg(<symbol id="s" viewBox="0 0 10 10" overflow="visible">
              <rect x="-5" y="-5" width="20" height="20" fill="#0f0"/></symbol>
            <use href="#s" x="25" y="25" width="50" height="50"/>)svg",
         {{5, 5, kGreen}, {95, 95, kGreen}}},
    });
}

// Being ignored covers the whole subtree: a rectangle in the SVG namespace is not drawn when its
// parent belongs to another one. The green strip at the bottom shows that drawing goes on after
// the ignored elements, so that clear pixels cannot come from a document that failed as a whole.
TEST(DesignerFiles, ElementsOfOtherNamespacesAreIgnored) {
    expectProbes({
        {"an element of another namespace and its SVG children draw nothing",
         R"svg(<x:g xmlns:x="http://example.com/other"><rect width="50" height="100" fill="#f00"/></x:g>
            <rect xmlns="http://example.com/other" x="50" width="50" height="100" fill="#f00"/>
            <rect y="90" width="100" height="10" fill="#0f0"/>)svg",
         {{25, 50, kClear}, {75, 50, kClear}, {50, 95, kGreen}}},
    });
    // The namespace matters more at the root than further down: an inner element of another
    // namespace is skipped, but as the root it makes reading fail, and the returned reference
    // tests as false.
    EXPECT_FALSE(scalvex::test::readDocument(
        R"svg(<svg xmlns="http://example.com/other" width="10" height="10"><rect width="10" height="10"/></svg>)svg"));
    // A root in no namespace at all is still read: files written by hand often omit it.
    EXPECT_TRUE(
        scalvex::test::readDocument(R"svg(<svg width="10" height="10"><rect width="10" height="10"/></svg>)svg"));
}

// The centre of pixel (79, 50) is about 29.5 from (50, 50). Between the focal radius 20 and the
// outer radius 40 that gives f = 9.5 / 20 = 0.475, hence red 134 and blue 121. Pixel 55 is only
// 5.5 away, inside the focal circle, and keeps the first stop. The second case reaches the same
// numbers in box units, as 0.2 and 0.4 of a box of 100. A horizontal line has a box of height 0,
// which leaves box units nothing to scale by.
TEST(DesignerFiles, GradientReferencesRadiiStopsAndEmptyBoxes) {
    // A red-to-blue ramp at a fraction f is (255 (1 - f), 0, 255 f).
    expectProbes({
        {"a radial gradient's focal radius holds the first stop inside it",
         R"svg(<radialGradient id="g" gradientUnits="userSpaceOnUse" cx="50" cy="50" r="40" fr="20">
              <stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></radialGradient>
            <rect width="100" height="100" fill="url(#g)"/>)svg",
         {{55, 50, kRed}, {79, 50, {134, 0, 121, 255}}}},
        {"a radial gradient takes its focal radius through href",
         R"svg(<radialGradient id="a" fr="0.2"/>
            <radialGradient id="g" href="#a" r="0.4">
              <stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></radialGradient>
            <rect width="100" height="100" fill="url(#g)"/>)svg",
         {{55, 50, kRed}, {79, 50, {134, 0, 121, 255}}}},
        {"a stop colour of inherit takes the gradient's",
         R"svg(<linearGradient id="g" stop-color="#0f0"><stop offset="0" stop-color="inherit"/>
              <stop offset="1" style="stop-color: inherit"/></linearGradient>
            <rect width="100" height="100" fill="url(#g)"/>)svg",
         {{5, 50, kGreen}, {95, 50, kGreen}}},
        {"a box-unit paint on a shape without a box takes the fallback colour, or paints nothing",
         R"svg(<linearGradient id="g"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/>
            </linearGradient>
            <pattern id="p" width="1" height="1"><rect width="100" height="100" fill="#f00"/></pattern>
            <line x1="0" y1="20" x2="100" y2="20" stroke="url(#g) #0f0" stroke-width="20"/>
            <line x1="0" y1="50" x2="100" y2="50" stroke="url(#g)" stroke-width="20"/>
            <line x1="0" y1="80" x2="100" y2="80" stroke="url(#p) #0f0" stroke-width="20"/>)svg",
         {{50, 20, kGreen}, {10, 20, kGreen}, {50, 50, kClear}, {50, 80, kGreen}}},
    });
}

// Pixel 55 lies within the first 10 units of the second rectangle, so reading 10abc as 10 would
// turn it red. In the root of 50 x 50, 50vi is 25 and 40vb is 20. That root fills rows 50 to 100
// of the bitmap, so the rectangle covers rows 50 to 70 and columns 0 to 25. For rlh, 25 x 1.2 =
// 30, and twice that is 60, between the probes at 58 and 62.
TEST(DesignerFiles, LengthsAndUnits) {
    // The dash probes fit 72 units to the inch: 5mm is about 14.2 units and 2.5mm about 7.1, so
    // the dashes cover 0 to 14.2 and 21.3 to 35.4. At 96 to the inch the first dash would reach
    // 18.9 and pixel 17 would be green. Read as bare numbers, 5 and 2.5 would paint it too.
    expectProbes({
        {"an unreadable rectangle position is 0 and an unreadable size draws nothing",
         R"svg(<rect x="left" width="50" height="100" fill="#0f0"/>
            <rect x="50" width="10abc" height="100" fill="#f00"/>)svg",
         {{25, 50, kGreen}, {55, 50, kClear}}},
        {"vi and vb are hundredths of the viewport's inline and block sizes",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="50" height="50">
              <rect width="50vi" height="40vb" fill="#0f0"/></svg>)svg",
         // A root smaller than the bitmap is drawn at its bottom edge.
         {{20, 65, kGreen}, {30, 65, kClear}, {20, 75, kClear}}},
        {"rlh is the root's normal line height, 1.2 of its font size",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" font-size="25">
              <rect width="2rlh" height="100" fill="#0f0"/></svg>)svg",
         {{58, 50, kGreen}, {62, 50, kClear}}},
        {"dashes written in millimetres are lengths",
         R"svg(<line x1="0" y1="50" x2="100" y2="50" stroke="#0f0" stroke-width="20"
              stroke-dasharray="5mm 2.5mm"/>)svg",
         {{10, 50, kGreen}, {17, 50, kClear}, {28, 50, kGreen}, {38, 50, kClear}}},
    });
}

// The regions of 0, 0, 1, 1 fit the filter exactly to the shape's box, so neighbouring shapes do
// not spill into each other's probes. The flood that does not ask to inherit falls back to black,
// not to the filter's red. An offset of the empty background yields nothing, so the lower left
// shows the red behind the filtered shape.
TEST(DesignerFiles, FilterRegionsInputsAndPrimitiveEdges) {
    // The kernel has a single 2 at its centre. Dividing by the kernel's sum, also 2, would give
    // the half-transparent grey back, so a clear middle pixel shows that the written 0 is not
    // replaced by that sum. The probe at (21, 21) checks the same just inside the shape's corner.
    expectProbes({
        {"a flood colour of inherit takes the filter's, which a primitive does not inherit otherwise",
         R"svg(<filter id="f" x="0" y="0" width="1" height="1" flood-color="#0f0"><feFlood flood-color="inherit"/>
            </filter>
            <filter id="b" x="0" y="0" width="1" height="1" flood-color="#f00"><feFlood/></filter>
            <rect width="50" height="100" filter="url(#f)"/><rect x="50" width="50" height="100" filter="url(#b)"/>)svg",
         {{25, 50, kGreen}, {75, 50, kBlack}}},
        {"BackgroundImage is an empty input: the source still shows over it",
         R"svg(<g enable-background="new"><rect width="100" height="100" fill="#f00"/>
            <filter id="f" x="0" y="0" width="1" height="1"><feBlend in="SourceGraphic" in2="BackgroundImage"/></filter>
            <filter id="c" x="0" y="0" width="1" height="1">
              <feComposite in="SourceGraphic" in2="BackgroundAlpha" operator="over"/></filter>
            <filter id="o" x="0" y="0" width="1" height="1"><feOffset in="BackgroundImage" dx="5"/></filter>
            <rect width="50" height="50" fill="#0f0" filter="url(#f)"/>
            <rect x="50" width="50" height="50" fill="#0f0" filter="url(#c)"/>
            <rect y="50" width="50" height="50" fill="#0f0" filter="url(#o)"/></g>)svg",
         {{25, 25, kGreen}, {75, 25, kGreen}, {25, 75, kRed}}},
        {"a convolution whose divisor is written as 0 gives transparent black",
         R"svg(<filter id="f"><feConvolveMatrix order="3" kernelMatrix="0 0 0 0 2 0 0 0 0" divisor="0"/></filter>
            <rect x="20" y="20" width="60" height="60" fill="#808080" fill-opacity="0.5" filter="url(#f)"/>)svg",
         {{50, 50, {0, 0, 0, 0}}, {21, 21, {0, 0, 0, 0}}}},
    });
}

// Multiplying red by blue leaves no component above 0, so the unisolated square is black. In the
// isolated group the red square has only transparency beneath it and stays red, and the finished
// group is then laid over the blue normally.
TEST(DesignerFiles, IsolationAndBlendingFromStyleSheets) {
    // Both properties are set through classes alone, so the case also fails if rules do not reach
    // them.
    expectProbes({
        {"mix-blend-mode and isolation set by rules",
         R"svg(<style>.m { mix-blend-mode: multiply } .i { isolation: isolate }</style>
            <rect width="100" height="100" fill="#00f"/>
            <g class="i"><rect x="10" y="10" width="30" height="30" fill="#f00" class="m"/></g>
            <rect x="60" y="10" width="30" height="30" fill="#f00" class="m"/>)svg",
         {{25, 25, kRed}, {75, 25, kBlack}, {50, 80, kBlue}}},
    });
}
