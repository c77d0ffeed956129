// One-line documents that designers' tools export, each drawn and probed at a
// pixel whose colour the SVG rules fix: clip spaces, gradient units and href
// chains, filter regions, structure elements, colour syntax, hidden elements,
// percentages, units, ellipse radii, nested viewports, stops and mask units.

#include <gtest/gtest.h>

#include "DrawingSupport.h"

using namespace scalvex;
using namespace scalvex::test;

namespace {

// The keyword lime is full green, whereas the keyword green is half as bright at 128. Two kinds of
// row lean on it. A hue of 480 degrees wraps to 480 - 360 = 120, which is this colour. The
// blending rows use it as a backdrop because it shares no channel with red: multiply gives 0 in
// each colour channel, so black, and screen gives 255 in red and green, so yellow. Plain painting
// over the backdrop would show red in both cases.
const RGBA kLime{0, 255, 0, 255};

// One pixel to read and the colour it must have. A useful probe lands where the right reading and
// a likely wrong one differ. The curve from (0,100) with control points at y 0 rises only to y 25,
// so its box is 25 to 100 and a clip to the upper half ends at 62.5: (50,55) is red and (50,70)
// clear. A box around the control points would be 0 to 100, end the clip at 50 and leave (50,55)
// clear.
struct FidelityProbe {
    // Whole canvas pixels counted from the top left, y downwards, not user units. Pixel n covers n
    // to n + 1, so a shape from 20 to 80 has 20 as its first full pixel and 79 as its last, which
    // the row with a ten-unit view box checks along with 19 being clear. Elsewhere, keep a few
    // pixels away from edges, where antialiasing or a curve's flattening could mix colours.
    int x, y;
    // Red, green, blue, then alpha, with the colour not multiplied by the alpha: red at half
    // opacity is {255, 0, 0, 128}, not {128, 0, 0, 128}. Fractions are rounded to the nearest
    // whole number. Half of 255 is 127.5, written 128, and two nested halves give 63.75, written
    // 64.
    RGBA expected;
};

// An aggregate filled by position, so the order of the members is part of how the table is
// written: moving or inserting one changes the meaning of each row. Members that a row may leave
// out have to come last.
struct Row {
    // A bare pointer is enough because the rows name themselves with string literals, which live
    // as long as the program. A name built at run time would dangle here. It states the rule under
    // test, since it is what a failure report shows.
    const char* name;
    // The markup inside the root element, which the test adds. It is a std::string rather than a
    // literal because many rows are joined from gradient() or filterOn() and further markup. Later
    // elements paint over earlier ones, so where shapes overlap the probe sees the last one,
    // unless a blend mode mixes them.
    std::string body;
    // Several probes for one drawing, commonly one inside the painted area and one just outside,
    // so that neither painting nothing nor painting everything passes. An empty list would draw
    // the document and check nothing. Some rows work in pairs instead: the bent line of width 10
    // has a miter ratio of about 5.8. The default limit of 4 cuts its corner near x 61, so (75,50)
    // is clear, while a limit of 20 lets the tip reach about x 89, so the same pixel is red.
    std::vector<FidelityProbe> probes;
    // Last and with a default, so that a row whose root is a plain 100 by 100 can end after its
    // probes. A row that gives its own value replaces the whole string and has to repeat the width
    // and height if it wants them. With font-size='2em' here, the root size is 2 x 16 = 32, so
    // 2rem is 64 wide: x 60 is red and x 68 clear.
    std::string rootAttributes = "width='100' height='100'";
};

// Two stops share the offset 0.5, which makes a hard step instead of a blend. Probes at a quarter
// and three quarters therefore see pure red and pure blue, and swapped ends show up as swapped
// colours. A plain red to blue ramp would give about {191, 0, 64} at a quarter, a value that
// depends on how the ramp is interpolated. As a plain pointer it has to be wrapped in std::string
// before it can be joined to a literal with +.
const char* kRedToBlueAtHalf = "<stop offset='0' stop-color='red'/><stop offset='0.5' stop-color='red'/>"
                               "<stop offset='0.5' stop-color='blue'/><stop offset='1' stop-color='blue'/>";

// Builds one linear gradient whose id is fixed as g, so a document can call this once and its
// shapes refer to url(#g); rows that need a chain of gradients write their own markup. Both
// parameters are strings, so swapping them compiles and yields a broken document. Passing two
// equal stops, as the gradient stroke row does, keeps the paint one flat colour while still going
// through a gradient.
std::string gradient(const std::string& attributes, const std::string& stops = kRedToBlueAtHalf) {
    // The attributes are pasted in unchanged. An empty string leaves only a space before the
    // closing bracket, which XML allows, and the gradient then has the default geometry: left to
    // right across the bounding box of the shape it paints. With x1='1' x2='0' the direction turns
    // round and blue comes first.
    return "<defs><linearGradient id='g' " + attributes + ">" + stops + "</linearGradient></defs>";
}

// Builds one filter whose id is fixed as f, followed by the markup that uses it. The shape has to
// carry filter='url(#f)' itself, since nothing here adds it, and it may hold several elements: one
// row puts an unfiltered rectangle after the filtered one to see that drawing goes on. A second
// filter in the same document needs another id, as the convolution row does with g. All three
// parameters are strings, so a wrong order still compiles.
std::string filterOn(const std::string& filterAttributes, const std::string& primitives, const std::string& shape) {
    // With no filter attributes the region is the shape's box grown by a tenth on each side, so a
    // rectangle from 20 to 80 gets 14 to 86. Rows that move pixels further widen it, or the result
    // would be cut off. The primitives run in the order written, each taking the previous result
    // when it names no input: a flood from 20 to 50, then an offset of 10 cropped to that same
    // span, leaves 30 to 50, so x 40 is blue and 25 and 55 are clear.
    return "<defs><filter id='f' " + filterAttributes + ">" + primitives + "</filter></defs>" + shape;
}

// The documents and their probes, in groups by feature. Each row is drawn as a document of its
// own, so ids such as c, f, g and m can repeat between rows and the order of rows has no effect.
// To add a case, append a row to its group; the test needs no change.
const std::vector<Row>& rows() {
    // A local static is built on the first call, when a test is running, so the colour constants
    // it copies from elsewhere are initialised by then; at namespace scope that order could not be
    // relied on between source files. Expected positions come from arithmetic worth redoing when a
    // row changes. For dashes of 10mm and 0.25in, the dash is 28.35 units and the gap 18, so the
    // next dash begins at 46.35: x 27 is red, 30 and 45 are clear, and 47 is red again.
    static const std::vector<Row> table = {
        // Clip paths live in the clipped element's own user space.
        {"clip after the element's transform",
         "<clipPath id='c'><rect width='25' height='100'/></clipPath>"
         "<rect transform='translate(50,0)' width='50' height='100' fill='red' clip-path='url(#c)'/>",
         {{60, 50, kRed}, {85, 50, kClear}}},
        {"bounding-box clip inside a transformed group",
         "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/></clipPath>"
         "<g transform='translate(50,0)'><rect width='50' height='100' fill='red' clip-path='url(#c)'/></g>",
         {{60, 50, kRed}, {85, 50, kClear}, {10, 50, kClear}}},
        {"percentages in a bounding-box clip are of the box",
         "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='50%' height='100%'/></clipPath>"
         "<rect x='20' width='60' height='100' fill='red' clip-path='url(#c)'/>",
         {{30, 50, kRed}, {60, 50, kClear}}},
        {"clip path with its own transform",
         "<clipPath id='c' transform='translate(50,0)'><rect width='25' height='100'/></clipPath>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{60, 50, kRed}, {10, 50, kClear}, {85, 50, kClear}}},
        {"clip child with a transform",
         "<clipPath id='c'><rect transform='translate(50,0)' width='25' height='100'/></clipPath>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{60, 50, kRed}, {10, 50, kClear}}},
        {"even-odd clip rule leaves the hole of a compound outline open",
         "<g clip-rule='evenodd'><clipPath id='c'><path d='M0 0H100V100H0Z M25 25H75V75H25Z'/></clipPath></g>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{10, 10, kRed}, {50, 50, kClear}}},
        {"even-odd clip children that overlap clip to their union",
         "<clipPath id='c'><rect width='60' height='60' clip-rule='evenodd'/>"
         "<rect x='40' y='40' width='60' height='60' clip-rule='evenodd'/></clipPath>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{20, 20, kRed}, {50, 50, kRed}, {80, 80, kRed}, {80, 20, kClear}}},
        // A clip-path on a clip path or on one of its children intersects.
        {"clip path's own clip path intersects with its content",
         "<clipPath id='outer'><rect width='60' height='100'/></clipPath>"
         "<clipPath id='c' clip-path='url(#outer)'><rect x='40' width='60' height='100'/></clipPath>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{50, 50, kRed}, {20, 50, kClear}, {80, 50, kClear}}},
        {"clip child clipped by its own clip path",
         "<clipPath id='top'><rect width='100' height='50'/></clipPath>"
         "<clipPath id='c'><rect width='50' height='100' clip-path='url(#top)'/><rect x='50' width='50' height='100'/>"
         "</clipPath><rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{25, 25, kRed}, {25, 75, kClear}, {75, 75, kRed}}},
        {"clip child's bounding-box clip is of the child's own box",
         "<clipPath id='half' clipPathUnits='objectBoundingBox'><rect width='1' height='0.5'/></clipPath>"
         "<clipPath id='c'><rect x='50' y='20' width='40' height='60' clip-path='url(#half)'/></clipPath>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{70, 30, kRed}, {70, 70, kClear}, {25, 30, kClear}}},
        {"bounding-box clip of a curve is of its drawn extent, not its control points",
         "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='1' height='0.5'/></clipPath>"
         "<path d='M0 100C0 0 100 0 100 100Z' fill='red' clip-path='url(#c)'/>",
         {{50, 55, kRed}, {50, 70, kClear}}},
        {"clip path clipped by an empty clip path clips everything",
         "<clipPath id='empty'/><clipPath id='c' clip-path='url(#empty)'><rect width='100' height='100'/></clipPath>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{50, 50, kClear}}},
        {"clip children keep their own clip rules",
         "<clipPath id='c'><path clip-rule='evenodd' d='M0 0H50V100H0Z M10 40H40V60H10Z'/>"
         "<path d='M50 0H100V100H50Z M60 40H90V60H60Z'/></clipPath>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{5, 50, kRed}, {25, 50, kClear}, {75, 50, kRed}}},
        {"transformed clip path with a clipped child",
         "<clipPath id='top'><rect width='100' height='25'/></clipPath>"
         "<clipPath id='c' transform='translate(0,50)'><rect width='50' height='50' clip-path='url(#top)'/></clipPath>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{25, 60, kRed}, {25, 90, kClear}, {25, 10, kClear}}},
        {"invisible clip children add nothing",
         "<clipPath id='c'><rect width='50' height='100' display='none'/>"
         "<rect x='50' width='50' height='50' visibility='hidden'/><rect x='50' y='50' width='50' height='50'/></clipPath>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{25, 50, kClear}, {75, 25, kClear}, {75, 75, kRed}}},

        // Gradients.
        {"user-space gradient percentages are of the viewport",
         gradient("gradientUnits='userSpaceOnUse' x1='0%' x2='100%'") +
             "<rect width='100' height='100' fill='url(#g)'/>",
         {{25, 50, kRed}, {75, 50, kBlue}}},
        {"gradient href chain reaches the stops",
         "<defs><linearGradient id='a' xlink:href='#b'/><linearGradient id='b' xlink:href='#c' x1='1' x2='0'/>"
         "<linearGradient id='c'>" +
             std::string(kRedToBlueAtHalf) +
             "</linearGradient></defs>"
             "<rect width='100' height='100' fill='url(#a)'/>",
         {{25, 50, kBlue}, {75, 50, kRed}}},
        {"stop offsets out of order are raised to the previous one",
         gradient("", "<stop offset='0.6' stop-color='red'/><stop offset='0.2' stop-color='blue'/>"
                      "<stop offset='1' stop-color='blue'/>") +
             "<rect width='100' height='100' fill='url(#g)'/>",
         {{20, 50, kRed}, {50, 50, kRed}, {80, 50, kBlue}}},
        {"invalid and out-of-range stop offsets",
         gradient("", "<stop offset='-1' stop-color='red'/><stop offset='abc' stop-color='red'/>"
                      "<stop offset='50%' stop-color='red'/><stop offset='50%' stop-color='blue'/>"
                      "<stop offset='7' stop-color='blue'/>") +
             "<rect width='100' height='100' fill='url(#g)'/>",
         {{20, 50, kRed}, {80, 50, kBlue}}},
        {"stop colour's own alpha",
         gradient(
             "", "<stop offset='0' stop-color='rgba(255,0,0,0.5)'/><stop offset='1' stop-color='rgba(255,0,0,0.5)'/>") +
             "<rect width='100' height='100' fill='url(#g)'/>",
         {{50, 50, {255, 0, 0, 128}}}},
        {"paint falls back when its reference finds nothing",
         "<rect width='100' height='100' fill='url(#missing) red'/>",
         {{50, 50, kRed}}},
        {"context paint without a context element paints nothing",
         "<g fill='red' stroke='red'><rect x='20' y='20' width='60' height='60' stroke-width='10' fill='context-fill' "
         "stroke='context-stroke'/></g>",
         {{50, 50, kClear}, {20, 50, kClear}}},
        {"paint referring to a missing element or a shape paints nothing",
         "<defs><rect id='r' width='1' height='1'/></defs><rect width='50' height='100' fill='url(#missing)'/>"
         "<rect x='50' width='50' height='100' fill='url(#r)'/>",
         {{25, 50, kClear}, {75, 50, kClear}}},
        {"stop colour currentColor is the colour where the gradient is written",
         "<g color='red'><defs>" +
             gradient("", "<stop offset='0' stop-color='currentColor'/><stop offset='1' stop-color='currentColor'/>") +
             "</defs></g><rect width='100' height='100' fill='url(#g)' color='blue'/>",
         {{50, 50, kRed}}},
        {"stop-opacity percentage",
         gradient("", "<stop offset='0' stop-color='red' stop-opacity='50%'/>"
                      "<stop offset='1' stop-color='red' stop-opacity='50%'/>") +
             "<rect width='100' height='100' fill='url(#g)'/>",
         {{50, 50, {255, 0, 0, 128}}}},

        // Filter regions.
        {"default filter region in user space",
         filterOn("filterUnits='userSpaceOnUse'", "<feFlood flood-color='blue'/>",
                  "<rect x='40' y='40' width='20' height='20' fill='red' filter='url(#f)'/>"),
         {{50, 50, kBlue}, {5, 5, kBlue}}},
        {"filter region percentages",
         filterOn("x='0%' y='0%' width='100%' height='100%'", "<feFlood flood-color='blue'/>",
                  "<rect x='20' y='20' width='60' height='60' fill='red' filter='url(#f)'/>"),
         {{50, 50, kBlue}, {25, 25, kBlue}, {15, 15, kClear}}},
        {"rotated filtered element stays rotated",
         filterOn("", "<feOffset dx='0' dy='0'/>",
                  "<rect x='30' y='30' width='40' height='40' fill='red' transform='rotate(45 50 50)' "
                  "filter='url(#f)'/>"),
         {{50, 25, kRed}, {33, 33, kClear}}},
        {"flood of a rotated element fills its turned region",
         filterOn("x='0' y='0' width='1' height='1'", "<feFlood flood-color='blue'/>",
                  "<rect x='30' y='30' width='40' height='40' fill='red' transform='rotate(45 50 50)' "
                  "filter='url(#f)'/>"),
         {{50, 25, kBlue}, {33, 33, kClear}, {67, 67, kClear}}},
        {"offset follows the element's user space",
         filterOn("x='-1' y='-1' width='3' height='3'", "<feOffset dx='20'/>",
                  "<rect x='30' y='30' width='40' height='40' fill='red' transform='rotate(90 50 50)' "
                  "filter='url(#f)'/>"),
         {{50, 80, kRed}, {50, 40, kClear}, {80, 60, kClear}}},
        {"offset of a skewed element",
         filterOn("x='-1' y='-1' width='3' height='3'", "<feOffset dy='20'/>",
                  "<rect width='20' height='20' fill='red' transform='translate(20,20) skewX(45)' filter='url(#f)'/>"),
         {{65, 50, kRed}, {45, 50, kClear}, {35, 30, kClear}}},
        {"filtered element stays sharp when the document is drawn large",
         filterOn("", "<feOffset dx='0' dy='0'/>",
                  "<rect x='2' y='2' width='6' height='6' fill='red' filter='url(#f)'/>"),
         {{20, 50, kRed}, {79, 50, kRed}, {19, 50, kClear}},
         "width='100' height='100' viewBox='0 0 10 10'"},
        {"offset written as a percentage is invalid",
         filterOn("", "<feOffset dx='20%' dy='20'/>",
                  "<rect x='20' y='20' width='60' height='40' fill='red' filter='url(#f)'/>"),
         {{25, 45, kRed}, {85, 45, kClear}, {25, 30, kClear}}},
        {"primitive subregion crops its result",
         filterOn("x='0' y='0' width='1' height='1'",
                  "<feFlood flood-color='blue' x='20' y='20' width='30' height='60'/>",
                  "<rect x='20' y='20' width='60' height='60' fill='red' filter='url(#f)'/>"),
         {{30, 50, kBlue}, {70, 50, kClear}}},
        {"primitive without a subregion covers its input's",
         filterOn("x='0' y='0' width='1' height='1'",
                  "<feFlood flood-color='blue' x='20' y='20' width='30' height='60'/><feOffset dx='10'/>",
                  "<rect x='20' y='20' width='60' height='60' fill='red' filter='url(#f)'/>"),
         {{40, 50, kBlue}, {25, 50, kClear}, {55, 50, kClear}}},
        {"subregion in bounding-box units",
         filterOn("x='0' y='0' width='1' height='1' primitiveUnits='objectBoundingBox'",
                  "<feFlood flood-color='blue' width='0.5'/>",
                  "<rect x='20' y='20' width='60' height='60' fill='red' filter='url(#f)'/>"),
         {{40, 50, kBlue}, {60, 50, kClear}}},
        {"the element's clip applies to its filtered result",
         "<clipPath id='c'><rect width='50' height='100'/></clipPath>" +
             filterOn("x='-1' y='0' width='3' height='1'", "<feOffset dx='-20'/>",
                      "<rect x='20' y='20' width='60' height='60' fill='red' clip-path='url(#c)' filter='url(#f)'/>"),
         {{40, 50, kRed}, {5, 50, kRed}, {60, 50, kClear}}},
        {"opacity of a filtered element and its group apply once",
         "<g opacity='0.5'>" +
             filterOn("", "<feOffset dx='0'/>",
                      "<rect x='20' y='20' width='60' height='60' fill='red' opacity='0.5' filter='url(#f)'/>") +
             "</g>",
         {{50, 50, {255, 0, 0, 64}}}},
        {"filter takes what it does not write through its href",
         "<defs><filter id='a' x='0' y='0' width='1' height='1'><feFlood flood-color='blue'/></filter>"
         "<filter id='b' width='0.5' xlink:href='#a'/><filter id='c' xlink:href='#c'/></defs>"
         "<rect x='20' y='20' width='60' height='60' fill='red' filter='url(#b)'/>"
         "<rect x='0' y='90' width='10' height='10' fill='red' filter='url(#c)'/>",
         {{30, 50, kBlue}, {70, 50, kClear}, {30, 15, kClear}, {5, 95, kClear}}},
        {"drop-shadow shorthand",
         "<rect x='20' y='20' width='40' height='40' fill='red' filter='drop-shadow(20 20 0 blue)'/>",
         {{30, 30, kRed}, {70, 70, kBlue}, {55, 55, kRed}, {90, 90, kClear}, {70, 30, kClear}}},
        {"drop-shadow shorthand in em with the current colour",
         "<rect x='20' y='20' width='40' height='40' fill='red' color='blue' font-size='10' "
         "filter='drop-shadow(2em 2em)'/>",
         {{70, 70, kBlue}, {30, 30, kRed}}},
        {"drop-shadow with commas between its arguments is invalid and draws unfiltered",
         "<rect x='20' y='20' width='40' height='40' fill='red' filter='drop-shadow(20, 20, 0, blue)'/>",
         {{30, 30, kRed}, {70, 70, kClear}}},
        {"commas inside a drop-shadow's colour function",
         "<rect x='20' y='20' width='40' height='40' fill='red' filter='drop-shadow(20 20 0 rgb(0, 0, 255))'/>",
         {{30, 30, kRed}, {70, 70, kBlue}}},
        {"shorthand list with a function that has no primitive draws unfiltered",
         "<rect x='20' y='20' width='40' height='40' fill='red' filter='drop-shadow(20 20 blue) grayscale(1)'/>",
         {{30, 30, kRed}, {70, 70, kClear}}},
        {"convolution whose target lies outside the kernel gives transparent black",
         filterOn("", "<feConvolveMatrix order='3' kernelMatrix='0 0 0 0 1 0 0 0 0' targetX='3'/>",
                  "<rect x='20' y='20' width='30' height='60' fill='red' filter='url(#f)'/>") +
             "<filter id='g'><feConvolveMatrix order='3' kernelMatrix='0 0 0 0 1 0 0 0 0' targetY='2'/></filter>"
             "<rect x='50' y='20' width='30' height='60' fill='red' filter='url(#g)'/>",
         {{35, 50, kClear}, {65, 50, kRed}}},
        {"filter region without area hides its element, and what follows draws",
         filterOn("width='-1'", "<feFlood flood-color='blue'/>",
                  "<rect width='40' height='40' fill='red' filter='url(#f)'/>"
                  "<rect x='50' y='50' width='40' height='40' fill='red'/>"),
         {{20, 20, kClear}, {70, 70, kRed}}},
        {"fractional convolution kernel",
         filterOn("", "<feConvolveMatrix order='3' kernelMatrix='0.1 0.1 0.1 0.1 0.2 0.1 0.1 0.1 0.1'/>",
                  "<rect x='20' y='20' width='60' height='60' fill='red' filter='url(#f)'/>"),
         {{50, 50, kRed}}},
        {"flood colour's own alpha",
         filterOn("", "<feFlood flood-color='rgba(0,0,255,0.5)'/>",
                  "<rect x='20' y='20' width='60' height='60' fill='red' filter='url(#f)'/>"),
         {{50, 50, {0, 0, 255, 128}}}},
        {"flood-opacity percentage",
         filterOn("", "<feFlood flood-color='blue' flood-opacity='50%'/>",
                  "<rect x='20' y='20' width='60' height='60' fill='red' filter='url(#f)'/>"),
         {{50, 50, {0, 0, 255, 128}}}},

        // Structure.
        {"symbol is not drawn in place",
         "<symbol id='s'><rect width='100' height='100' fill='red'/></symbol>",
         {{50, 50, kClear}}},
        {"symbol drawn through use with its view box",
         "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10' fill='red'/></symbol>"
         "<use xlink:href='#s' x='50' y='50' width='50' height='50'/>",
         {{75, 75, kRed}, {25, 25, kClear}}},
        {"children of a", "<a href='#x'><rect width='100' height='100' fill='red'/></a>", {{50, 50, kRed}}},
        {"switch draws its first child",
         "<switch><rect width='100' height='100' fill='red'/><rect width='100' height='100' fill='blue'/></switch>",
         {{50, 50, kRed}}},
        {"switch whose first child is not displayed draws nothing",
         "<switch><rect width='100' height='100' fill='blue' display='none'/>"
         "<rect width='100' height='100' fill='red'/></switch>",
         {{50, 50, kClear}}},
        {"switch passes over a child that requires an extension",
         "<switch><foreignObject requiredExtensions='http://example.org/x' width='100' height='100'/>"
         "<rect width='100' height='100' fill='red'/></switch>",
         {{50, 50, kRed}}},
        {"switch passes over elements of another vocabulary",
         "<switch><unknown/><rect width='100' height='100' fill='red'/></switch>",
         {{50, 50, kRed}}},
        {"transform about a transform-origin keyword",
         "<rect x='80' y='40' width='20' height='20' fill='red' transform='rotate(90)' transform-origin='right'/>",
         {{95, 40, kRed}, {85, 55, kClear}}},
        {"transform about a transform-origin in lengths and percentages",
         "<rect width='20' height='20' fill='red' transform='scale(2)' transform-origin='10 10%'/>"
         "<rect x='70' y='70' width='10' height='10' fill='red' transform='scale(2)' transform-origin='75 75'/>",
         {{25, 5, kRed}, {25, 25, kRed}, {66, 66, kRed}, {84, 84, kRed}, {60, 60, kClear}}},
        {"clip path's transform about its transform-origin",
         "<clipPath id='c' transform='rotate(180)' transform-origin='center'><rect width='25' height='100'/></clipPath>"
         "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>",
         {{90, 50, kRed}, {10, 50, kClear}}},
        {"use composes its transform with the target's",
         "<defs><rect id='r' transform='translate(50,0)' width='20' height='20' fill='red'/></defs>"
         "<use xlink:href='#r' transform='translate(0,50)'/>",
         {{60, 60, kRed}, {10, 60, kClear}, {60, 10, kClear}}},
        {"use composes its opacity with the target's",
         "<defs><rect id='r' width='100' height='100' fill='red' opacity='0.5'/></defs>"
         "<use xlink:href='#r' opacity='0.5'/>",
         {{50, 50, {255, 0, 0, 64}}}},
        {"use of a shape ignores width and height",
         "<defs><rect id='r' width='20' height='20' fill='red'/></defs><use xlink:href='#r' width='100' height='100'/>",
         {{10, 10, kRed}, {50, 50, kClear}}},
        {"use of a use",
         "<defs><rect id='r' width='50' height='50' fill='red'/></defs>"
         "<use id='u' xlink:href='#r'/><use xlink:href='#u' x='50' y='50'/>",
         {{25, 25, kRed}, {75, 75, kRed}, {75, 25, kClear}}},
        {"use of a use defined later",
         "<use xlink:href='#u' x='50' y='50'/><use id='u' xlink:href='#r'/>"
         "<defs><rect id='r' width='50' height='50' fill='red'/></defs>",
         {{25, 25, kRed}, {75, 75, kRed}}},
        {"style inherits through use but the target's own wins",
         "<defs><rect id='r' width='50' height='100'/><rect id='b' x='50' width='50' height='100' fill='blue'/></defs>"
         "<use xlink:href='#r' fill='red'/><use xlink:href='#b' fill='red'/>",
         {{25, 50, kRed}, {75, 50, kBlue}}},
        {"nested svg is a viewport",
         "<svg x='50' y='50' width='50' height='50' viewBox='0 0 10 10'><rect width='20' height='20' fill='red'/></svg>",
         {{75, 75, kRed}, {25, 25, kClear}, {45, 75, kClear}}},
        {"percentages of shapes and nested svg elements are of their viewport",
         "<svg x='50%' width='50%' height='50%' viewBox='0 0 10 10'><rect width='100%' height='50%' fill='red'/></svg>",
         {{75, 10, kRed}, {75, 40, kClear}, {25, 10, kClear}},
         "viewBox='0 0 100 100'"},
        {"use of a symbol without a size fills the nearest viewport",
         "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='5' fill='red'/></symbol>"
         "<svg x='50' width='50' height='50' viewBox='0 0 20 20'><use xlink:href='#s'/></svg>",
         {{75, 10, kRed}, {75, 40, kClear}, {25, 10, kClear}}},
        {"use of a symbol without a size in a root with a view box",
         "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='5' fill='red'/></symbol><use xlink:href='#s'/>",
         {{90, 40, kRed}, {90, 60, kClear}},
         "width='100' height='100' viewBox='0 0 50 50'"},
        {"nested svg without a size fills its viewport",
         "<svg viewBox='0 0 10 10'><rect width='10' height='5' fill='red'/></svg>",
         {{90, 40, kRed}, {90, 60, kClear}}},
        {"use of an svg element without sizes fills the viewport",
         "<defs><svg id='s' viewBox='0 0 10 10'><rect width='10' height='5' fill='red'/></svg></defs>"
         "<use xlink:href='#s'/>",
         {{90, 40, kRed}, {90, 60, kClear}}},
        {"use of an svg element takes the use's size",
         "<defs><svg id='s' width='10' height='10' viewBox='0 0 10 10'><rect width='10' height='10' fill='red'/></svg></defs>"
         "<use xlink:href='#s' width='50' height='50' x='50'/>",
         {{75, 25, kRed}, {25, 25, kClear}, {75, 75, kClear}}},

        // Colours.
        {"rgba with a whole alpha", "<rect width='100' height='100' fill='rgba(255,0,0,1)'/>", {{50, 50, kRed}}},
        {"hsla with a whole alpha", "<rect width='100' height='100' fill='hsla(0,100%,50%,1)'/>", {{50, 50, kRed}}},
        {"hue wraps around", "<rect width='100' height='100' fill='hsl(480,100%,50%)'/>", {{50, 50, kLime}}},
        {"rgb with decimals and spaces",
         "<rect width='100' height='100' fill='rgb( 255.0 , 0.4 ,0 )'/>",
         {{50, 50, kRed}}},
        {"transparent and hexadecimal alpha",
         "<rect width='50' height='100' fill='red'/><rect width='50' height='100' fill='transparent'/>"
         "<rect x='50' width='50' height='100' fill='#ff000080'/>",
         {{25, 50, kRed}, {75, 50, {255, 0, 0, 128}}}},
        {"inherited colour with currentColor",
         "<g color='red'><rect width='100' height='100' fill='currentColor' color='inherit'/></g>",
         {{50, 50, kRed}}},

        // Syntax designers' tools write.
        {"comments in a style attribute",
         "<rect width='100' height='100' style='/*a*/fill:red/*b*/;opacity:1'/>",
         {{50, 50, kRed}}},
        {"comments in a style sheet",
         "<style>/* rect { fill: blue } */ rect { fill: red } /* open</style><rect width='100' height='100'/>",
         {{50, 50, kRed}}},
        {"quoted references",
         gradient("") + "<clipPath id='c'><rect width='50' height='100'/></clipPath>"
                        "<rect width='100' height='100' fill=\"url('#g')\" clip-path='url( \"#c\" )'/>",
         {{20, 50, kRed}, {75, 50, kClear}}},
        {"miter limit written as a percentage is invalid",
         "<path d='M10 41.2 L60 50 L10 58.8' fill='none' stroke='red' stroke-width='10' stroke-miterlimit='20%'/>",
         {{75, 50, kClear}, {40, 50, kRed}}},
        {"miter limit as a number",
         "<path d='M10 41.2 L60 50 L10 58.8' fill='none' stroke='red' stroke-width='10' "
         "stroke-miterlimit='20'/>",
         {{75, 50, kRed}}},

        // Blending with what lies beneath.
        {"mix-blend-mode on a shape",
         "<rect width='100' height='100' fill='lime'/><rect x='50' width='50' height='100' fill='red' "
         "style='mix-blend-mode:multiply'/>",
         {{25, 50, kLime}, {75, 50, {0, 0, 0, 255}}}},
        {"mix-blend-mode on a group blends it as a whole",
         "<rect width='100' height='100' fill='lime'/><g mix-blend-mode='screen'>"
         "<rect x='50' width='50' height='100' fill='red'/><rect x='50' y='50' width='50' height='50' fill='blue'/></g>",
         {{75, 25, {255, 255, 0, 255}}, {75, 75, {0, 255, 255, 255}}}},

        {"blending inside an isolated group sees only the group's content",
         "<rect width='100' height='100' fill='lime'/><g style='isolation:isolate'>"
         "<rect x='50' width='50' height='100' fill='red' style='mix-blend-mode:multiply'/></g>",
         {{25, 50, kLime}, {75, 50, kRed}}},
        {"masked and clipped groups isolate the blending inside them",
         "<mask id='m'><rect width='100' height='100' fill='white'/></mask>"
         "<clipPath id='c'><rect width='100' height='100'/></clipPath><rect width='100' height='100' fill='lime'/>"
         "<g mask='url(#m)'><rect x='50' width='50' height='50' fill='red' style='mix-blend-mode:multiply'/></g>"
         "<g clip-path='url(#c)'><rect x='50' y='50' width='50' height='50' fill='red' "
         "style='mix-blend-mode:multiply'/></g>",
         {{25, 50, kLime}, {75, 25, kRed}, {75, 75, kRed}}},

        // Hidden layers.
        {"display none on a shape", "<rect width='100' height='100' fill='red' display='none'/>", {{50, 50, kClear}}},
        {"hidden shape, and a visible child of a hidden group",
         "<rect width='50' height='100' fill='red' visibility='hidden'/>"
         "<g visibility='hidden'><rect x='50' width='50' height='50' fill='red'/>"
         "<rect x='50' y='50' width='50' height='50' fill='red' visibility='visible'/></g>",
         {{25, 50, kClear}, {75, 25, kClear}, {75, 75, kRed}}},
        {"display none on a group in style",
         "<g style='display:none'><rect width='100' height='100' fill='red'/></g>",
         {{50, 50, kClear}}},

        // Percentages of opacities.
        {"opacity percentage",
         "<rect width='100' height='100' fill='red' opacity='50%'/>",
         {{50, 50, {255, 0, 0, 128}}}},
        {"fill-opacity percentage",
         "<rect width='100' height='100' fill='red' fill-opacity='50%'/>",
         {{50, 50, {255, 0, 0, 128}}}},
        {"stroke-opacity percentage",
         "<rect x='20' y='20' width='60' height='60' fill='none' stroke='red' stroke-width='20' "
         "stroke-opacity='50%'/>",
         {{20, 50, {255, 0, 0, 128}}}},

        // Units.
        // A user unit is a point: 10 mm are 28.35 units, 2.5 pc are 30 and 0.5 in 36.
        {"millimetres", "<rect width='10mm' height='10mm' fill='red'/>", {{27, 27, kRed}, {30, 30, kClear}}},
        {"points, picas and inches",
         "<rect width='30pt' height='10' fill='red'/><rect y='10' width='2.5pc' height='10' fill='red'/>"
         "<rect y='20' width='0.5in' height='10' fill='red'/>",
         {{28, 5, kRed}, {31, 5, kClear}, {28, 15, kRed}, {31, 15, kClear}, {34, 25, kRed}, {37, 25, kClear}}},
        {"em and ex from the font size",
         "<g font-size='10'><rect width='5em' height='10ex' fill='red'/></g>",
         {{45, 45, kRed}, {55, 45, kClear}, {45, 55, kClear}}},
        {"rem and ch", "<rect width='2rem' height='4ch' fill='red'/>", {{30, 15, kRed}, {34, 15, kClear}}},
        {"rem of a root font size written in em",
         "<rect width='2rem' height='1rem' fill='red'/>",
         {{60, 20, kRed}, {68, 20, kClear}, {20, 36, kClear}},
         "width='100' height='100' font-size='2em'"},
        {"em and rem of a root font size written in rem",
         "<rect width='1em' height='10' fill='red'/><rect y='10' width='1rem' height='10' fill='red'/>",
         {{30, 5, kRed}, {34, 5, kClear}, {30, 15, kRed}, {34, 15, kClear}},
         "width='100' height='100' font-size='2rem'"},
        {"vmin and vmax",
         "<rect width='50vmin' height='50vmax' fill='red'/>",
         {{45, 45, kRed}, {55, 55, kClear}},
         "width='100' height='100'"},
        {"quarter millimetres", "<rect width='40Q' height='10' fill='red'/>", {{27, 5, kRed}, {30, 5, kClear}}},
        {"font-size keywords size em lengths",
         "<rect font-size='x-large' width='2em' height='10' fill='red'/>"
         "<g font-size='20'><rect y='10' font-size='larger' width='2em' height='10' fill='red'/></g>",
         {{46, 5, kRed}, {50, 5, kClear}, {46, 15, kRed}, {50, 15, kClear}}},
        {"stroke width in millimetres",
         "<line x1='0' y1='50' x2='100' y2='50' stroke='red' stroke-width='5mm'/>",
         {{50, 44, kRed}, {50, 41, kClear}}},
        {"dashes in millimetres and inches",
         "<line x1='0' y1='50' x2='100' y2='50' stroke='red' stroke-width='10' stroke-dasharray='10mm 0.25in'/>",
         {{27, 50, kRed}, {30, 50, kClear}, {45, 50, kClear}, {47, 50, kRed}}},
        {"dashes in em",
         "<line x1='0' y1='50' x2='100' y2='50' stroke='red' stroke-width='10' font-size='10' "
         "stroke-dasharray='2em 2em'/>",
         {{10, 50, kRed}, {30, 50, kClear}}},

        // Ellipse radii.
        {"ellipse with one radius missing",
         "<ellipse cx='50' cy='50' rx='40' fill='red'/>",
         {{50, 15, kRed}, {50, 5, kClear}}},
        {"ellipse with an auto radius",
         "<ellipse cx='50' cy='50' ry='40' rx='auto' fill='red'/>",
         {{15, 50, kRed}, {5, 50, kClear}}},
        {"ellipse with a negative radius", "<ellipse cx='50' cy='50' rx='-5' ry='40' fill='red'/>", {{15, 50, kRed}}},

        // Masks.
        {"user-space mask percentages",
         "<mask id='m' maskUnits='userSpaceOnUse' x='0%' y='0%' width='50%' height='100%'>"
         "<rect width='100' height='100' fill='white'/></mask>"
         "<rect width='100' height='100' fill='red' mask='url(#m)'/>",
         {{25, 50, kRed}, {75, 50, kClear}}},
        {"mask used inside itself gives no mask for the inner use",
         "<mask id='m'><rect width='100' height='100' fill='white' mask='url(#m)'/></mask>"
         "<rect width='100' height='100' fill='red' mask='url(#m)'/>",
         {{50, 50, kRed}}},

        {"alpha mask-type masks by opacity",
         "<mask id='m' style='mask-type:alpha'><rect width='100' height='100' fill='black' opacity='0.5'/></mask>"
         "<rect width='100' height='100' fill='red' mask='url(#m)'/>",
         {{50, 50, {255, 0, 0, 128}}}},
        {"mask of a mask element",
         "<mask id='a' maskUnits='userSpaceOnUse' x='0' y='0' width='100' height='100'>"
         "<rect width='50' height='100' fill='white'/></mask>"
         "<mask id='b' mask='url(#a)' maskUnits='userSpaceOnUse' x='0' y='0' width='100' height='100'>"
         "<rect width='100' height='100' fill='white'/></mask>"
         "<rect width='100' height='100' fill='red' mask='url(#b)'/>",
         {{25, 50, kRed}, {75, 50, kClear}}},
        {"masks of masks that lead back count as absent",
         "<mask id='a' mask='url(#b)'><rect width='50' height='100' fill='white'/></mask>"
         "<mask id='b' mask='url(#a)' maskUnits='userSpaceOnUse' x='0' y='0' width='100' height='100'>"
         "<rect width='100' height='100' fill='white'/></mask>"
         "<rect width='100' height='100' fill='red' mask='url(#b)'/>",
         {{25, 50, kRed}, {75, 50, kRed}}},

        // The fill rule is the fill's: a gradient stroke crossing itself covers the crossing.
        {"even-odd shape's gradient stroke where it crosses itself",
         gradient("", "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='red'/>") +
             "<path d='M 10 50 L 90 50 M 50 10 L 50 90' fill='none' fill-rule='evenodd' stroke='url(#g)' "
             "stroke-width='20'/>",
         {{50, 50, kRed}, {20, 50, kRed}, {50, 20, kRed}, {20, 20, kClear}}},

        // Patterns.
        {"pattern size percentages",
         "<defs><pattern id='p' width='50%' height='50%'><rect width='25' height='25' fill='red'/></pattern></defs>"
         "<rect width='100' height='100' fill='url(#p)'/>",
         {{10, 10, kRed}, {35, 35, kClear}, {60, 60, kRed}}},
    };
    // Returned by reference to the static, so later calls give the same rows without building the
    // strings again, and references to rows stay valid until the program ends.
    return table;
}

} // namespace

// Draws each row once and reads all its probes from that one canvas. The loops have no early exit,
// so one wrong pixel does not keep the remaining probes and rows from being checked, and a single
// run shows how far a change in the renderer reaches.
TEST(DrawingFidelity, DesignersDocumentsDrawAsWritten) {
    // Bound by reference: a copy would duplicate the row's strings and probe list on each turn.
    for (const Row& row : rows()) {
        // Every check below reports from the same source line, so without this trace a failure
        // would not tell which document it belongs to. The trace lasts until the end of this turn
        // of the loop and so covers the drawing as well as the probes.
        SCOPED_TRACE(row.name);
        // The body comes first and the root's attributes second; both are strings, so the compiler
        // would not notice them swapped. No size is passed to draw here, and the probes count on a
        // canvas that shows the default root at one pixel per user unit and reaches at least to
        // pixel 95. A root with viewBox='0 0 10 10' is shown at ten pixels per unit, so its
        // rectangle from 2 to 8 covers 20 to 80.
        Canvas canvas = draw(svg(row.body, row.rootAttributes));
        // Reading pixels leaves the drawing as it is, so probes are independent of each other and
        // their order within a row is free.
        for (const FidelityProbe& probe : row.probes) {
            // Nested in the row's trace, so a failure shows both the row's name and a position
            // such as "at 60, 50". The Message object is needed because the text is streamed
            // together from two integers.
            SCOPED_TRACE(testing::Message() << "at " << probe.x << ", " << probe.y);
            // The 4 is given here explicitly, where other callers leave this argument out. Colours
            // cannot be expected to match to the last unit: half opacity is 127.5 before rounding,
            // and filters, masks and layers each round again on the way.
            expectNear(canvas.at(probe.x, probe.y), probe.expected, 4);
        }
    }
}

// Values far outside any sensible range give a defined picture: nothing is
// converted out of range or overflows on the way.
TEST(DrawingFidelity, FilterPrimitivesWithHugeValues) {
    // One shape shared by the cases, so that only the primitive differs between them. It spans 20
    // to 80 both ways, and with the default filter region of 14 to 86 its centre lies well inside
    // the shape and the region alike.
    const std::string shape = "<rect x='20' y='20' width='60' height='60' fill='red' filter='url(#f)'/>";
    // Local to this test because its rows need less than the fidelity table's: the shape, the root
    // and the probed pixel are the same for each, which leaves a name, the primitives and one
    // colour.
    struct Case {
        // Shown in the trace, the one thing that tells the cases apart when a check fails.
        const char* name;
        // Goes between the filter tags unchanged. The numbers stay as text because reading them is
        // part of what is tested: 1e400 is beyond the largest double, about 1.8e308, and could not
        // be written as a finite value in C++ either.
        std::string primitives;
        // The colour at the centre of the shape once the filter has run.
        RGBA expected;
    };
    // The expected colours follow from clamping. An offset of 1e308 is finite and carries the
    // shape out of the region, leaving nothing, while 1e400 is not finite and leaves the centre
    // red. Nine kernel values of 1e308 add up to 9e308, past the range of a double, and give
    // nothing. A divisor of 1e-308 multiplies by 1e308: red and alpha stop at 255, and green and
    // blue stay 0. A bias of 1e308 lifts all four channels to 255, opaque white.
    const Case cases[] = {
        {"offset beyond the region", "<feOffset dx='1e308' dy='-1e308'/>", kClear},
        {"offset by infinity", "<feOffset dx='1e400'/>", kRed},
        {"kernel values that overflow",
         "<feConvolveMatrix order='3' kernelMatrix='1e308 1e308 1e308 1e308 1e308 1e308 "
         "1e308 1e308 1e308'/>",
         kClear},
        {"tiny divisor", "<feConvolveMatrix order='3' kernelMatrix='0 0 0 0 1 0 0 0 0' divisor='1e-308'/>", kRed},
        {"huge bias",
         "<feConvolveMatrix order='3' kernelMatrix='0 0 0 0 1 0 0 0 0' bias='1e308'/>",
         {255, 255, 255, 255}},
    };
    // Each case gets a fresh document and canvas, so an extreme value in one cannot colour the
    // result of the next.
    for (const Case& c : cases) {
        // Names the case in failure reports, since all of them are checked by the same line.
        SCOPED_TRACE(c.name);
        // The empty first argument keeps the default filter region. That matters for the offset
        // cases: the region is finite, so a shape moved by 1e308 has to come out as nothing rather
        // than be followed to its new place.
        Canvas canvas = draw(svg(filterOn("", c.primitives, shape), "width='100' height='100'"));
        // The centre is 30 pixels from each side of the shape, so a 3 by 3 kernel reads pixels 49
        // to 51 and meets nothing but solid red. The result then depends on the extreme number
        // alone and not on how edges are treated.
        expectNear(canvas.at(50, 50), c.expected, 4);
    }
}
