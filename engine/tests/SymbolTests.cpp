// Symbol files, the glyphs and layers built from them, the symbol model, and symbols drawn
// into display lists against the same SVG drawn straight by Scalvex.

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXSymbol.h>

#include <DKFoundation/Base64.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImageCodecs.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDraw.h>

#include "PixelProbes.h"
#include "SymbolGlyphDrawing.h"
#include "displaylist/List.h"
#include "path/Storage.h"
#include "symbols/GlyphCache.h"
#include "symbols/SymbolDrawing.h"
#include "symbols/SymbolLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace QX::Symbol;
using QX::refcounted_ptr;

// Builds small symbol files as text and follows them from reading to drawing. The helpers header,
// layer and symbol compose a file, and read turns it into a VectorGlyph. A GlyphCache or a Model
// then resolves that for one rendering mode into a Glyph whose layers are measured, mixed or
// drawn. Drawings are recorded in a display list and replayed into a bitmap whose pixels are
// probed. A glyph taken with ref is given back with unref, and contents moved out of a list are
// released by the test. The later tests run the symbols in the source tree's Resources folder.
const std::string header =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" symbol-alignment="0 0 40 40" )"
    R"(symbol-cap-height="28" symbol-baseline="34" symbol-point-size="40")";
// The shape a layer gets unless told otherwise. Several tests depend on its numbers: x 4 to 20 and
// y 4 to 36 in a 40-unit glyph, off centre so that mirroring it shows.
const std::string rect_layer = R"(<rect x="4" y="4" width="16" height="32" fill="#000"/>)";

// The header ends right after an attribute's closing quote, so extra root attributes have to bring
// their own leading space. With none, the tag is simply closed.
std::string symbol(const std::string& root_attributes, const std::string& body) {
    return header + root_attributes + ">" + body + "</svg>";
}

// The form for files that may be refused: the result is then null and the error says why. The text
// is copied nowhere here, so it has to live until the call returns.
refcounted_ptr<VectorGlyph> read(const std::string& text, std::string& error) {
    return VectorGlyph::read({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
}

// The form for files that must read. A refusal fails the test with the message but still returns
// null, so tests that go on to use the glyph assert it first.
refcounted_ptr<VectorGlyph> read(const std::string& text) {
    std::string error;
    auto glyph = read(text, error);
    EXPECT_TRUE(glyph) << error;
    return glyph;
}

// The attributes go in as they stand, so a caller can pass none at all and get a group the reader
// does not accept as a layer.
std::string layer(const std::string& attributes, const std::string& shape = rect_layer) {
    return "<g " + attributes + ">" + shape + "</g>";
}

// A fill image attribute holding the bytes as a PNG data URL.
std::string fill_image(const std::vector<uint8_t>& bytes) {
    // Starts with a space so that it can be added directly after another attribute.
    return R"( symbol-fill-image="data:image/png;base64,)" + dk::base64Encode(bytes.data(), bytes.size()) + "\"";
}

// Each case breaks one rule and names a piece of the message that rule gives. Matching the message
// matters: a file refused for some other reason would otherwise pass unnoticed.
TEST(SymbolFile, HostileFilesAreRefusedWithTheRuleTheyBreak) {
    std::string million;
    million.reserve(36'000'000);
    // Each of these layers is 61 characters, so the file comes to about 61 million bytes. That is
    // far over the limit of 1024 KiB, and the size is what it is refused for, not the number of
    // layers.
    for (int i = 0; i < 1'000'000; ++i) million += R"(<g symbol-modes="monochrome"><rect width="1" height="1"/></g>)";
    std::string many;
    // Three hundred layers of 87 characters are about 26,000 bytes, well inside the size limit, so
    // this file gets as far as the rule of 256 layers.
    for (int i = 0; i < 300; ++i) many += layer(R"(symbol-modes="monochrome")");
    std::string deep = rect_layer;
    for (int i = 0; i < 40; ++i) deep = "<g>" + deep + "</g>";
    std::string deeper = rect_layer;
    // Five thousand levels add just 35,000 bytes, so the size limit does not stop this file. It
    // has to be refused without the nesting exhausting the stack.
    for (int i = 0; i < 5000; ++i) deeper = "<g>" + deeper + "</g>";
    const std::string mono = R"(symbol-modes="monochrome")";
    // A PNG header that claims a huge image, and one that claims a small image it does not hold.
    const std::vector<uint8_t> huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                       0,    1,   0,   0,   0,    1,    0,    0,    8, 6, 0, 0,  0,   0,   0,   0};
    std::vector<uint8_t> truncated = huge;
    // Rewrites the bytes that hold the sides, so that the header claims an image within the size
    // limit. The refusal then has to come from decoding it, not from the limit.
    truncated[17] = 0, truncated[19] = 4, truncated[21] = 0, truncated[23] = 4;
    // Goes through the same Base64 encoding as the PNG cases, so the data URL itself is well
    // formed and it is the content that gets refused.
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0,
                                      0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0};
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"unknown fill style", symbol(R"( symbol-fill-style="glossy")", layer(mono)), "not flat or gradient"},
        {"unknown gradient", symbol("", layer(mono + R"( symbol-gradient="radial")")), "not auto or flat"},
        {"unknown fill frame", symbol("", layer(mono + R"( symbol-fill-frame="page")")), "not glyph or layer"},
        {"image by address", symbol("", layer(mono + R"( symbol-fill-image="https://example.invalid/a.png")")),
         "not a data URL of a PNG image"},
        {"image not Base64", symbol("", layer(mono + R"( symbol-fill-image="data:image/png;base64,@@@@")")),
         "does not hold Base64"},
        {"image not PNG", symbol("", layer(mono + fill_image(gif))), "is not a PNG image"},
        {"huge image", symbol("", layer(mono + fill_image(huge))), "larger than 1024 pixels a side"},
        {"truncated image", symbol("", layer(mono + fill_image(truncated))), "does not decode"},
        {"no alignment",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" symbol-cap-height="28" )"
         R"(symbol-baseline="34" symbol-point-size="40">)" +
             layer(mono) + "</svg>",
         "missing attribute \"symbol-alignment\""},
        {"layer without modes", symbol("", layer("")), "a layer group has no attribute \"symbol-modes\""},
        {"unknown mode", symbol("", layer(R"(symbol-modes="sepia")")), "names no rendering mode: \"sepia\""},
        {"a million layers", symbol("", million), "the file is larger than 1024 KiB"},
        {"too many layers", symbol("", many), "the file has more than 256 layers"},
        {"deep nesting", symbol("", layer(mono, deep)), "elements are nested too deeply"},
        {"deeper nesting", symbol("", layer(mono, deeper)), ""},
        {"infinite cap height",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" symbol-alignment="0 0 40 40" )"
         R"(symbol-cap-height="inf" symbol-baseline="34" symbol-point-size="40">)" +
             layer(mono) + "</svg>",
         "\"inf\", not a finite number"},
        {"NaN alignment",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" symbol-alignment="0 0 NaN 40" )"
         R"(symbol-cap-height="28" symbol-baseline="34" symbol-point-size="40">)" +
             layer(mono) + "</svg>",
         "\"NaN\", not a finite number"},
        {"overflowing point size",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" symbol-alignment="0 0 40 40" )"
         R"(symbol-cap-height="28" symbol-baseline="34" symbol-point-size="1e999">)" +
             layer(mono) + "</svg>",
         "\"1e999\", not a finite number"},
        // Beyond the float range the glyph keeps its numbers in.
        {"overflowing alignment",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" symbol-alignment="0 0 1e39 30" )"
         R"(symbol-cap-height="28" symbol-baseline="34" symbol-point-size="40">)" +
             layer(mono) + "</svg>",
         "\"1e39\", not a finite number"},
        {"overflowing threshold", symbol("", layer(mono + R"( symbol-threshold="-4e38")")), "not a finite number"},
        {"infinite threshold", symbol("", layer(mono + R"( symbol-threshold="-inf")")), "not a finite number"},
        {"short alignment",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" symbol-alignment="0 0 40" )"
         R"(symbol-cap-height="28" symbol-baseline="34" symbol-point-size="40">)" +
             layer(mono) + "</svg>",
         "has 3 values, expected 4"},
        {"empty layer", symbol("", "<g " + mono + "/>"), "a layer draws nothing"},
        {"shape outside a layer", symbol("", rect_layer + layer(mono)), "something is drawn outside a layer"},
        {"no monochrome layer", symbol("", layer(R"(symbol-modes="palette")")),
         "no layer is listed for the monochrome"},
        {"gradient paint",
         symbol("", R"(<defs><linearGradient id="g"><stop offset="0"/></linearGradient></defs>)" +
                        layer(mono, R"x(<rect width="4" height="4" fill="url(#g)"/>)x")),
         "painted with something other than a colour"},
        {"not SVG", "this is not a symbol", "does not read as SVG"},
        {"partial keyframe", symbol("", layer(mono + R"( symbol-stroke-keyframes="0 0 0.5")")), "expected 4 to 1024"},
        {"split keyframes", symbol("", layer(mono + R"( symbol-stroke-keyframes="0 0 0 0.5 1 1 0.2")")),
         "whole keyframes of four numbers"},
        {"keyframe flags", symbol("", layer(mono + R"( symbol-stroke-keyframes="4 0 0 0.5")")), "without 4"},
        {"keyframe position", symbol("", layer(mono + R"( symbol-stroke-keyframes="0 0 -1 0.5")")),
         "not from 0 to 65536"},
        {"infinite keyframe", symbol("", layer(mono + R"( symbol-stroke-keyframes="0 inf 0 0.5")")),
         "not a finite number"},
        {"keyframes on a stroke",
         symbol("", layer(mono + R"( symbol-stroke-keyframes="0 0 0 0.5")",
                          R"(<path d="M4 20 L36 20" stroke="#000" fill="none"/>)")),
         "a stroked layer has stroke keyframes"},
        {"keyframes on sublayers",
         symbol("", layer(mono + R"( symbol-stroke-keyframes="0 0 0 0.5")",
                          R"(<g symbol-sublayer="layer"><rect width="4" height="4"/></g>)")),
         "a layer of sublayers has stroke keyframes"},
        {"short attachment", symbol("", layer(mono + R"( symbol-attachments="0 0 0 1 0 36 20")")), "expected 8 to 23"},
        {"attachment to no layer", symbol("", layer(mono + R"( symbol-attachments="7 0 0 1 0 36 20 0")")),
         "names layer 7"},
        {"attachment flags", symbol("", layer(mono + R"( symbol-attachments="0 0 9 1 0 36 20 0")")),
         "not whole numbers in range"},
        {"attachment figure", symbol("", layer(mono + R"( symbol-attachments="0 0 0 1 0 36 20 0.5")")),
         "figure is not a whole number"},
        {"too many attachments",
         symbol("", layer(mono + " symbol-attachments=\"" +
                          [] {
                              std::string list;
                              // Each entry is a complete attachment of eight numbers, and 17 of
                              // them are one more than the limit of 16.
                              for (int i = 0; i < 17; ++i) list += "0 0 0 1 0 36 20 0;";
                              return list;
                          }() +
                          "\"")),
         "more than 16 attachments"},
    };
    for (const auto& c : cases) {
        std::string error;
        // Three checks per case: no glyph comes back, an error is given, and the error contains
        // the expected piece. The case's name is printed with a failure, since they all share
        // these lines.
        EXPECT_FALSE(read(c.text, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

// The first layer is listed for monochrome and hierarchical, the second for multicolor alone. Each
// check below therefore also shows that a mode receives just the layers that name it.
TEST(SymbolFile, AttributesAndMetricsReadAsWritten) {
    auto glyph =
        read(symbol(R"( symbol-sizes="16 20" symbol-centre="10 20" symbol-preferred-mode="hierarchical")",
                    layer(R"(symbol-modes="monochrome hierarchical" symbol-level="1" symbol-tags="_badge dot" )"
                          R"(symbol-group="3" symbol-threshold="0.5" symbol-variable-draw="0.25 0.5" )"
                          R"(opacity="0.5" symbol-always-pulses="true")") +
                        layer(R"(symbol-modes="multicolor" symbol-color="tintColor")",
                              R"(<path d="M0 0 L10 10" stroke="#ff0000" stroke-width="2" fill="none" )"
                              R"(stroke-linecap="round" stroke-linejoin="bevel"/>)")));
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->preferred_rendering_mode(), kQXSymbolRenderingModeHierarchical);
    EXPECT_EQ(glyph->available_sizes(), (std::vector<float>{16, 20}));
    // Provider space: y up from the baseline at 34, the alignment rectangle's bottom at 40.
    EXPECT_EQ(glyph->alignment_rect(), GXRect(0, -6, 40, 40));
    EXPECT_FLOAT_EQ(glyph->baseline_offset(), 6);
    ASSERT_TRUE(glyph->metric_centre());
    // The centre stays in the file's own coordinates. Turned over about the baseline like the
    // rectangle, its y would be 34 - 20 = 14.
    EXPECT_EQ(*glyph->metric_centre(), GXPoint(10, 20));
    ASSERT_EQ(glyph->layers(kQXSymbolRenderingModeMonochrome)->size(), 1u);
    const VectorGlyph::Layer& first = glyph->layers(kQXSymbolRenderingModeHierarchical)->front();
    EXPECT_EQ(first.hierarchy_level, 1u);
    EXPECT_EQ(first.tags, (std::vector<std::string>{"_badge", "dot"}));
    EXPECT_EQ(first.motion_group, 3u);
    EXPECT_FLOAT_EQ(first.value_threshold, 0.5f);
    // The file has no flag for this: giving the range 0.25 to 0.5 is what turns variable drawing
    // on.
    EXPECT_TRUE(first.variable_draw);
    EXPECT_FLOAT_EQ(first.opacity, 0.5f);
    EXPECT_TRUE(first.always_pulses);
    const VectorGlyph::Layer& line = glyph->layers(kQXSymbolRenderingModeMulticolor)->front();
    // The colour is kept by name and separately from the stroke's own paint, which is read as
    // plain red below.
    EXPECT_EQ(line.color_name, "tintColor");
    EXPECT_FLOAT_EQ(line.stroke_width, 2);
    EXPECT_EQ(line.line_cap, kQXLineCapRound);
    EXPECT_EQ(line.line_join, kQXLineJoinBevel);
    EXPECT_FLOAT_EQ(line.stroke_color.red, 1);
    // A mode that no layer names has an empty list, not a null one, so it can be asked without a
    // check.
    EXPECT_TRUE(glyph->layers(kQXSymbolRenderingModePalette)->empty());
}

// A glyph with layers of the given thresholds (NAN: none) and motion groups.
refcounted_ptr<VectorGlyph> thresholds_glyph(std::initializer_list<std::pair<float, int>> layers) {
    // Each layer is listed for two modes, so that a test can resolve the same source in either.
    std::string body;
    for (const auto& [threshold, group] : layers) {
        std::string attributes =
            R"(symbol-modes="monochrome hierarchical" symbol-group=")" + std::to_string(group) + "\"";
        // A layer without a threshold gets no attribute at all. Writing NAN out as text would give
        // a number that is not finite, which the reader refuses.
        if (!std::isnan(threshold)) attributes += " symbol-threshold=\"" + std::to_string(threshold) + "\"";
        body += layer(attributes);
    }
    return read(symbol("", body));
}

// The distinct thresholds are ranked from the lowest: 0.25 gets index 1 and 0.5 gets 2, so the
// layers read 2, 1, 2 and none. The motion groups 3 and 7 are renumbered to 0 and 1.
TEST(SymbolGlyph, ValueIndicesStepAtEachNewThresholdAndGroupsAreCompacted) {
    GlyphCache cache;
    auto source = thresholds_glyph({{0.5f, 3}, {0.25f, 7}, {0.5f, 3}, {NAN, 7}});
    Glyph* glyph = cache.ref(source.get(), kQXSymbolRenderingModeMonochrome, false);
    ASSERT_EQ(glyph->layers.size(), 4u);
    EXPECT_EQ(glyph->layers[0].value_index, 2u);
    EXPECT_EQ(glyph->layers[1].value_index, 1u);
    EXPECT_EQ(glyph->layers[2].value_index, 2u);
    EXPECT_EQ(glyph->layers[3].value_index, Glyph::Layer::no_value_index);
    EXPECT_EQ(glyph->value_index_count, 2u);
    EXPECT_EQ(glyph->group_count, 2u);
    EXPECT_EQ(glyph->layers[0].motion_group, 0u);
    EXPECT_EQ(glyph->layers[1].motion_group, 1u);
    // Gives back the reference that ref took. The layers are not to be touched after this, since
    // the cache drops a glyph whose last use has ended.
    cache.unref(glyph);

    // Groups that already run from 0 without gaps keep their numbers.
    auto kept = thresholds_glyph({{NAN, 0}, {NAN, 1}});
    Glyph* same = cache.ref(kept.get(), kQXSymbolRenderingModeMonochrome, false);
    EXPECT_EQ(same->layers[1].motion_group, 1u);
    cache.unref(same);
}

// Source, mode and direction together make the key. Two requests that agree in all three get one
// glyph with a use count of 2, while a change of direction or of mode gets another.
TEST(SymbolGlyph, CacheSharesOneGlyphPerModeAndDirection) {
    GlyphCache cache;
    auto source = thresholds_glyph({{NAN, 0}});
    Glyph* a = cache.ref(source.get(), kQXSymbolRenderingModeMonochrome, false);
    Glyph* b = cache.ref(source.get(), kQXSymbolRenderingModeMonochrome, false);
    Glyph* flipped = cache.ref(source.get(), kQXSymbolRenderingModeMonochrome, true);
    Glyph* other = cache.ref(source.get(), kQXSymbolRenderingModeHierarchical, false);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, flipped);
    EXPECT_NE(a, other);
    EXPECT_EQ(a->use_count, 2u);
    EXPECT_EQ(cache.size(), 3u);
    // The list names a and b although they are the same pointer: ref was called twice for it, so
    // unref has to be as well. After that the cache is empty.
    for (Glyph* glyph : {a, b, flipped, other}) cache.unref(glyph);
    EXPECT_EQ(cache.size(), 0u);
    // Asking again after the last use makes a new entry, whose count starts at 1 rather than
    // carrying on from the old one.
    Glyph* fresh = cache.ref(source.get(), kQXSymbolRenderingModeMonochrome, false);
    EXPECT_EQ(fresh->use_count, 1u);
    cache.unref(fresh);
}

// The source lists one layer for monochrome and two for hierarchical and palette, with none for
// multicolor. That last gap is what makes the fallback visible.
TEST(SymbolGlyph, RenderingModesChooseTheirLayersAndFallBack) {
    GlyphCache cache;
    auto source = read(symbol(R"( symbol-preferred-mode="palette")",
                              layer(R"(symbol-modes="monochrome")") +
                                  layer(R"(symbol-modes="hierarchical palette" symbol-level="1")") +
                                  layer(R"(symbol-modes="hierarchical palette" symbol-tags="_slash")",
                                        R"(<path d="M0 0 L9 9" stroke="#000" stroke-width="2" fill="none"/>)")));
    Glyph* preferred = cache.ref(source.get(), kQXSymbolRenderingModePreferred, false);
    // Asking for the preferred mode resolves to the one the file names, and the glyph records the
    // resolved mode, not the request.
    EXPECT_EQ(preferred->rendering_mode, kQXSymbolRenderingModePalette);
    // In palette mode the hierarchy level chooses the style, so level 1 takes the secondary
    // colour.
    EXPECT_EQ(preferred->layers[0].style(), kQXSymbolStyleSecondary);
    Glyph* multicolor = cache.ref(source.get(), kQXSymbolRenderingModeMulticolor, false);
    // No layer names multicolor, so the glyph falls back to monochrome and gets that mode's single
    // layer.
    EXPECT_EQ(multicolor->rendering_mode, kQXSymbolRenderingModeMonochrome);
    EXPECT_EQ(multicolor->layers.size(), 1u);
    Glyph* unslashed = cache.ref(source.get(), kQXSymbolRenderingModeHierarchicalUnslashed, false);
    // There are no layers made for the unslashed mode here, and the fallback is monochrome, not
    // the ordinary hierarchical layers that do exist.
    EXPECT_EQ(unslashed->rendering_mode, kQXSymbolRenderingModeMonochrome);
    Glyph* hierarchical = cache.ref(source.get(), kQXSymbolRenderingModeHierarchical, false);
    EXPECT_EQ(hierarchical->layers[0].hierarchy_level(), 1u);
    // The tag in the file shows up in two places: as a flag on the layer, and as an entry in its
    // list of tags.
    EXPECT_TRUE(hierarchical->layers[1].flags & Glyph::Layer::flag_slash);
    EXPECT_TRUE(tags_contains(hierarchical->layers[1].tags, tag_slash));
    // Swapped: the primary layers exchange levels 0 and 1.
    Glyph* swapped = cache.ref(source.get(), kQXSymbolRenderingModeHierarchicalSwapped, false);
    // The file gives the first layer level 1 and leaves the second at its default of 0. Swapping
    // turns 1, 0 into 0, 1.
    EXPECT_EQ(swapped->layers[0].hierarchy_level(), 0u);
    EXPECT_EQ(swapped->layers[1].hierarchy_level(), 1u);
    for (Glyph* glyph : {preferred, multicolor, unslashed, hierarchical, swapped}) cache.unref(glyph);
}

TEST(SymbolGlyph, TagsAreInternedAndListsStaySorted) {
    GlyphCache cache;
    // This name has a fixed tag known to the code, so interning it finds that one and uses up no
    // new number.
    EXPECT_EQ(cache.intern_locked("_slash"), tag_slash);
    // Names from files are numbered from 32 in the order they first appear. Interning the same
    // name again returns the number it already has.
    EXPECT_EQ(cache.intern_locked("first"), 32u);
    EXPECT_EQ(cache.intern_locked("second"), 33u);
    EXPECT_EQ(cache.intern_locked("first"), 32u);
    EXPECT_EQ(cache.tag(33), "second");

    TagList nine;
    // Fills the list with the even tags 2 to 18, already in ascending order as the list functions
    // need. The last entry, 18, is found; 7 falls between 6 and 8 and is not.
    for (Tag tag = 1; tag <= 9; ++tag) nine.push_back(tag * 2);
    EXPECT_TRUE(tags_contains(nine, 18));
    EXPECT_FALSE(tags_contains(nine, 7));
    TagList list;
    // Inserted as 5, 1, 3 and read back as 1, 3, 5: the insertion finds the place, so callers need
    // not sort.
    for (Tag tag : {5, 1, 3}) tags_insert(list, tag);
    EXPECT_EQ(std::vector<Tag>(list.begin(), list.end()), (std::vector<Tag>{1, 3, 5}));
    TagList three;
    three.push_back(3);
    TagList intersected = list;
    tags_intersect(intersected, three);
    EXPECT_EQ(std::vector<Tag>(intersected.begin(), intersected.end()), (std::vector<Tag>{3}));
    TagList emptied = list;
    // An empty list is a real operand: intersecting with it leaves nothing, and is not taken to
    // mean no restriction.
    tags_intersect(emptied, TagList());
    EXPECT_TRUE(emptied.empty());
    // Changes the list in place, which is why the intersections above worked on copies.
    tags_subtract(list, three);
    EXPECT_EQ(std::vector<Tag>(list.begin(), list.end()), (std::vector<Tag>{1, 5}));
}

TEST(SymbolModel, DefaultsSettersAndValueIndex) {
    refcounted_ptr<Model> model = refcounted_ptr<Model>::adopt(new Model());
    // The opacities by hierarchy level are close to 255, 127, 63 and 46 parts of 255. Levels past
    // the last one share its value, so 7 gives the same as 3.
    EXPECT_FLOAT_EQ(model->alpha(0), 1.0f);
    EXPECT_NEAR(model->alpha(1), 0.498f, 0.001f);
    EXPECT_NEAR(model->alpha(2), 0.247f, 0.001f);
    EXPECT_NEAR(model->alpha(3), 0.180f, 0.001f);
    EXPECT_EQ(model->alpha(7), model->alpha(3));
    // No glyph: no layers.
    EXPECT_EQ(model->glyph_value_index(0.7f), 0);
    EXPECT_TRUE(std::isnan(model->glyph_value_index(INFINITY)));

    // Three layers but two distinct thresholds, so the index goes to 2 at most: value 0 gives 0,
    // 0.1 gives 1 and 0.5 gives 2.
    auto source = thresholds_glyph({{0.0f, 0}, {0.5f, 0}, {0.5f, 0}});
    model->set_glyph(source.get(), 0);
    const uint32_t version = model->version;
    // The address of the resolved glyph is kept to show that setting the same values again neither
    // counts as a change nor resolves the glyph anew.
    const Glyph* info = &model->glyph_info();
    model->set_glyph(source.get(), 0);
    model->set_rendering_mode(0, 0);
    model->set_flips_rtl(false);
    EXPECT_EQ(model->version, version);
    EXPECT_EQ(&model->glyph_info(), info);
    EXPECT_EQ(model->glyph_value_index(0), 0);
    EXPECT_EQ(model->glyph_value_index(0.1f), 1);
    EXPECT_EQ(model->glyph_value_index(0.5f), 2);

    // A value that cannot be right for this glyph, planted so that the setter can be seen to
    // replace it. The index becomes 2 for 0.5, while the version and the resolved glyph stay as
    // they were.
    model->value_index = 7;
    model->set_rendering_options(Model::option_variable_draw, 0.5f);
    EXPECT_EQ(model->version, version);
    EXPECT_EQ(&model->glyph_info(), info);
    EXPECT_EQ(model->value_index, 2);

    // A shared model is copied before a write; the copy resolves its own glyph info.
    refcounted_ptr<Model> kept = model;
    // Two pointers share the model at this point, so a copy is made and the first pointer moved
    // onto it. The version is carried over, so a later change counts on from there.
    Model::copy_on_write(model);
    EXPECT_NE(model.get(), kept.get());
    EXPECT_EQ(model->version, kept->version);
    model->set_rendering_mode(kQXSymbolRenderingModeHierarchical, 0);
    EXPECT_EQ(model->version, version + 1);
    // The other holder's model still has its old mode. That is what copying before a write is for.
    EXPECT_EQ(kept->rendering_mode(), 0u);
    EXPECT_EQ(model->glyph_info().rendering_mode, kQXSymbolRenderingModeHierarchical);

    // Styles without a colour slot of their own. Setting a colour for one of them is refused and
    // must not be written to any slot.
    for (QXSymbolStyle style : {kQXSymbolStyleNamedColor, kQXSymbolStyleModelColor, kQXSymbolStyleCustom,
                                kQXSymbolStyleNone, kQXSymbolStylePrimary2, kQXSymbolStylePrimary5}) {
        EXPECT_EQ(Model::style_color_index(style), Model::no_color_index);
        EXPECT_FALSE(model->set_color(style, QXColorWhite));
    }
    EXPECT_EQ(Model::style_color_index(kQXSymbolStyleQuinary), 4u);
    EXPECT_TRUE(model->set_color(kQXSymbolStyleTertiary, QXColorWhite));
    // The tertiary style has slot 2, so setting it alone stretches the list to three entries. The
    // two skipped slots hold the null colour, meaning that none was set.
    EXPECT_EQ(model->colors.size(), 3u);
    EXPECT_EQ(model->color(0).red, QXColorNull.red);
    EXPECT_STREQ(style_name(12), "custom");
    EXPECT_STREQ(style_name(13), "unknown");
    EXPECT_STREQ(rendering_mode_name(4), "palette");
}

// Below or at the start of its range a layer is dim at 0.3, and from the end on it is at full
// opacity. At 0.5 in a range of 0.25 to 0.75 it is (0.5 - 0.25) / 0.5 = half drawn, over a
// background at 0.3.
TEST(SymbolModel, VariableDrawParameters) {
    Model model;
    Glyph::Layer layer;
    layer.variable_start = 0.25f;
    layer.variable_end = 0.75f;
    EXPECT_FLOAT_EQ(model.variable_draw_params(0.25f, layer).alpha, 0.3f);
    EXPECT_FLOAT_EQ(model.variable_draw_params(0.75f, layer).alpha, 1.0f);
    const Glyph::DrawParams half = model.variable_draw_params(0.5f, layer);
    EXPECT_FLOAT_EQ(half.end, 0.5f);
    EXPECT_FLOAT_EQ(half.alpha, 1);
    EXPECT_FLOAT_EQ(half.background_alpha, 0.3f);
    // A layer without a range has no partly drawn state: it is dim at 0 and fully lit for a value
    // of 0.1.
    Glyph::Layer none;
    EXPECT_FLOAT_EQ(model.variable_draw_params(0, none).alpha, 0.3f);
    EXPECT_FLOAT_EQ(model.variable_draw_params(0.1f, none).alpha, 1);
}

std::vector<uint32_t> element_kinds(const QX::Path::Storage& storage) {
    std::vector<uint32_t> kinds;
    // The callback is a plain function without captures, so the vector travels through the context
    // pointer. Returning true lets the walk go on to the next element.
    storage.apply_elements(&kinds, [](void* context, QXPathElement kind, const double*, const void*) {
        static_cast<std::vector<uint32_t>*>(context)->push_back(kind);
        return true;
    });
    return kinds;
}

TEST(SymbolLayer, PathsBoundsAndMixing) {
    GlyphCache cache;
    auto source = read(symbol("", layer(R"(symbol-modes="monochrome")",
                                        R"(<path d="M4 20 L36 20" stroke="#000" stroke-width="4" fill="none" )"
                                        R"(stroke-linejoin="bevel"/>)") +
                                      layer(R"(symbol-modes="monochrome")")));
    Glyph* glyph = cache.ref(source.get(), kQXSymbolRenderingModeMonochrome, false);
    const Glyph::Layer& line = glyph->layers[0];
    const Glyph::Layer& box = glyph->layers[1];
    EXPECT_EQ(line.line_join(), kQXLineJoinBevel);
    EXPECT_TRUE(line.flags & Glyph::Layer::flag_stroked);

    QX::Path::Object partial;
    Glyph::PathParams params;
    // A part of the outline is asked for, from a quarter to three quarters. It comes back not as
    // trimmed geometry but as the full line wrapped in a stroke and a cut.
    params.start = 0.25f;
    params.end = 0.75f;
    ASSERT_TRUE(line.append_path(partial.storage(), params));
    const std::vector<uint32_t> kinds = element_kinds(partial.storage());
    // Two pushes, two pops and at least one element of the line between them make five. The size
    // is asserted because the checks below index from both ends.
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(kinds[0], kQXPathElementPushStroke);
    EXPECT_EQ(kinds[1], kQXPathElementPushCut);
    EXPECT_EQ(kinds[kinds.size() - 2], kQXPathElementPop);
    EXPECT_EQ(kinds.back(), kQXPathElementPop);

    // Stroked bounds grow by the bevel's reach; the layer transform mirrors when flipped.
    const GXRect bounds = line.content_bounds({});
    // The line starts at x 4 and is 4 wide. The reach at its ends is taken as 4 * 0.7071 = 2.83,
    // which is half the width times the root of 2, so the bounds start near 1.17.
    EXPECT_NEAR(bounds.minX(), 4 - 4 * 0.70710677, 1e-4);
    Glyph* flipped = cache.ref(source.get(), kQXSymbolRenderingModeMonochrome, true);
    // Mirrored in the 40-unit width, the box from 4 to 20 comes to lie from 20 to 36. The y range
    // is untouched.
    EXPECT_EQ(flipped->layers[1].content_bounds({}), GXRect(20, 4, 16, 32));
    // A layer with no length to draw still gets this shortest duration, and the line's must be
    // longer.
    EXPECT_EQ(glyph->layer_draw_duration(Glyph::Layer()), 0.13333334f);
    EXPECT_GT(glyph->layer_draw_duration(line), 0.13333334f);

    GXPoint start, end;
    // The axis is given in fractions of the layer's frame, running down its middle from top to
    // bottom, not in glyph units.
    box.gradient_axis(start, end);
    EXPECT_EQ(start, GXPoint(0.5, 0));
    EXPECT_EQ(end, GXPoint(0.5, 1));

    Glyph::Sublayers sublayers;
    sublayers.layers.push_back(box);
    sublayers.layers.push_back(box);
    sublayers.layers[1].opacity = 0.5f;
    QX::Path::Object joined;
    // One path carries one opacity, so sublayers at 1 and 0.5 cannot be joined, and the caller has
    // to draw them separately.
    EXPECT_FALSE(sublayers.append_path(joined.storage(), 2));
    sublayers.layers[1].opacity = 1;
    sublayers.layers[1].flags |= Glyph::Layer::flag_eraser;
    QX::Path::Object cut;
    // An eraser does not stand in the way of joining: it can be cut out of the outline before it.
    EXPECT_TRUE(sublayers.append_path(cut.storage(), 2));
    EXPECT_EQ(sublayers.print(), "sublayers\n  layer\n  eraser-layer");

    // Equal shapes without interpolation share the shape; a stroked and a filled layer
    // become a recorded cross-fade.
    DrawingTools tools;
    Glyph::Layer mixed;
    // Starts out true so that the false expected below has to be written by the call.
    bool recorded = true;
    Glyph::Layer faint = box;
    faint.opacity = 0.5f;
    Glyph::Layer::mix_layers(mixed, box, faint, 0.5f, {}, {}, {}, {}, tools, false, recorded);
    EXPECT_FALSE(recorded);
    EXPECT_EQ(mixed.shape().get(), box.shape().get());
    // Half way between opacities 1 and 0.5. Since the two shapes are one and the same, the shape
    // is shared and just the opacity is mixed.
    EXPECT_FLOAT_EQ(mixed.opacity, 0.75f);
    // The same pair with interpolation allowed: the outline is now built afresh, even though both
    // sides are equal, so it is no longer the same object.
    Glyph::Layer::mix_layers(mixed, box, faint, 0.5f, {}, {}, {}, {}, tools, true, recorded);
    EXPECT_FALSE(recorded);
    EXPECT_NE(mixed.shape().get(), box.shape().get());
    Glyph::Layer::mix_layers(mixed, line, box, 0.5f, {}, {}, {}, {}, tools, false, recorded);
    EXPECT_TRUE(recorded);
    EXPECT_EQ(mixed.content_kind(), Glyph::Layer::content_list);
    for (Glyph* g : {glyph, flipped}) cache.unref(g);
}

// A layer's recording rendered into a 40-point bitmap, y up.
std::unique_ptr<::GXContext> render_layer(const Glyph::Layer& layer) {
    auto bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
    // A layer that is a plain shape has no recording, and the bitmap then stays transparent.
    if (layer.contents()) {
        QXDisplayListContentsRenderInContext(reinterpret_cast<QXDisplayListContentsRef>(layer.contents()),
                                             *QXContext2D::makeWithGXContext(*bitmap), nullptr);
    }
    return bitmap;
}

TEST(SymbolLayer, UnlikeLayersMixAsAnInterpolatedDrawing) {
    GlyphCache cache;
    auto source = read(symbol("", layer(R"(symbol-modes="monochrome")",
                                        R"(<path d="M4 6 L36 6" stroke="#000" stroke-width="4" fill="none"/>)") +
                                      layer(R"(symbol-modes="monochrome")")));
    Glyph* glyph = cache.ref(source.get(), kQXSymbolRenderingModeMonochrome, false);
    const Glyph::Layer& line = glyph->layers[0];
    const Glyph::Layer& box = glyph->layers[1];
    // Glyph space runs y down; the bitmap's rows run up.
    const GXAffineTransform flip(1, 0, 0, -1, 0, 40);
    DrawingTools tools;
    // The line at the top (y 6), the box below it (x 4-20, y 4-36).
    const std::pair<int, int> on_line{30, 6}, in_box{10, 30};
    // Tested at the two ends, where the result is known exactly: the recording at 0 must look like
    // the line alone and at 1 like the box alone.
    for (const float t : {0.0f, 1.0f}) {
        SCOPED_TRACE(t);
        Glyph::Layer mixed;
        bool recorded = false;
        Glyph::Layer::mix_layers(mixed, line, box, t, {}, {}, flip, flip, tools, true, recorded);
        EXPECT_TRUE(recorded);
        ASSERT_EQ(mixed.content_kind(), Glyph::Layer::content_list);
        // The mix is inside the recording, so the layer's own opacity stays at 1. Fading the layer
        // as well would apply it twice.
        EXPECT_EQ(mixed.opacity, 1);
        auto drawn = render_layer(mixed);
        const int line_alpha = qxtest::pixel(*drawn, on_line.first, 39 - on_line.second)[3];
        const int box_alpha = qxtest::pixel(*drawn, in_box.first, 39 - in_box.second)[3];
        // The recording between the two drawings starts as the line and ends as the box.
        EXPECT_EQ(line_alpha, t == 0 ? 255 : 0);
        EXPECT_EQ(box_alpha, t == 0 ? 0 : 255);
        EXPECT_EQ(qxtest::pixel(*drawn, 38, 20)[3], 0);
    }
    // Partly drawn, the two are cross-faded, never interpolated.
    Glyph::Layer faded;
    bool recorded = false;
    // A draw range that ends at 0.5 for the line alone. Interpolation is allowed in the call, but
    // a partly drawn layer rules it out.
    Glyph::DrawParams partial;
    partial.end = 0.5f;
    Glyph::Layer::mix_layers(faded, line, box, 0.5f, partial, {}, flip, flip, tools, true, recorded);
    EXPECT_TRUE(recorded);
    auto drawn = render_layer(faded);
    // Just the box covers this pixel, so half way through a cross-fade its alpha is about 255 *
    // 0.5.
    EXPECT_NEAR(qxtest::pixel(*drawn, in_box.first, 39 - in_box.second)[3], 128, 3);
    cache.unref(glyph);
}

TEST(SymbolLayer, KeyframedStrokesMixWhenTheirKeyframesPairUp) {
    auto a = QX::refcounted_ptr<Glyph::Shape>::adopt(new Glyph::Shape());
    auto b = QX::refcounted_ptr<Glyph::Shape>::adopt(new Glyph::Shape());
    // The mix compares the keyframed path with the outline itself, and here the two are made the
    // same. While both are empty, there is still nothing to mix and no keyframes come out.
    a->keyframed_path = a->path;
    b->keyframed_path = b->path;
    // The four numbers are the flags, the progress value, and the start and end positions along
    // the outline.
    a->keyframes = {{1, 0, 0.1f, 0.2f}, {1, 1, 0.5f, 0.6f}};
    b->keyframes = {{1, 0, 0.3f, 0.4f}, {1, 1, 0.7f, 0.8f}};
    a->cached_stroke_length = 10;
    b->cached_stroke_length = 20;
    Glyph::Shape out;
    const GXAffineTransform identity;
    Glyph::Layer::mix_shape_stroke(out, *a, *b, 0.5f, identity, identity, identity);
    // Both keyframed paths are the outlines themselves (empty here, so nothing to mix).
    EXPECT_TRUE(out.keyframes.empty());

    // Outlines that are the keyframed paths: each keyframe pair mixes, flags kept.
    const auto square = [](double x) {
        // The object passes to the path made from it, and the adopting reference then holds that
        // path, so nothing is left to free here.
        QX::Path::Object* object = new QX::Path::Object();
        const double points[][2] = {{x, 0}, {x + 10, 0}, {x + 10, 10}, {x, 10}};
        object->storage().append_element(kQXPathElementMoveTo, points[0], nullptr);
        for (int i = 1; i < 4; ++i) object->storage().append_element(kQXPathElementLineTo, points[i], nullptr);
        object->storage().append_element(kQXPathElementClose, nullptr, nullptr);
        return PathRef::adopt(QX::Path::make_path(object));
    };
    a->path = a->keyframed_path = square(0);
    b->path = b->keyframed_path = square(20);
    // The mixed outline has to be in place before the strokes are mixed, because the result uses
    // it as its keyframed path. It is the square half way between those at 0 and 20.
    out.path = square(10);
    Glyph::Layer::mix_shape_stroke(out, *a, *b, 0.5f, identity, identity, identity);
    ASSERT_EQ(out.keyframes.size(), 2u);
    EXPECT_EQ(out.keyframes[0].flags, 1u);
    // Each number is the mean of its pair: starts of 0.1 and 0.3 give 0.2, ends of 0.6 and 0.8
    // give 0.7, and the stroke lengths 10 and 20 give 15. The flags are not averaged but kept.
    EXPECT_FLOAT_EQ(out.keyframes[0].start, 0.2f);
    EXPECT_FLOAT_EQ(out.keyframes[1].end, 0.7f);
    EXPECT_FLOAT_EQ(out.keyframes[1].value, 1);
    EXPECT_EQ(out.keyframed_path.get().info, out.path.get().info);
    EXPECT_FLOAT_EQ(out.cached_stroke_length, 15);

    // Keyframes whose flags differ do not pair up.
    b->keyframes[1].flags = 3;
    Glyph::Shape unpaired;
    Glyph::Layer::mix_shape_stroke(unpaired, *a, *b, 0.5f, identity, identity, identity);
    EXPECT_TRUE(unpaired.keyframes.empty());
}

// A bar drawn on from left to right along its stroke keyframes (its outline runs along the
// top, x 4 to 36, and back along the bottom: progress 0 at x 4, 1 at x 36), and an arrow
// head at its right end that follows where the bar is drawn to.
const std::string bar_layer = layer(R"(symbol-modes="monochrome" )"
                                    R"(symbol-stroke-keyframes="0 0 0 0.9999 0 1 0.4444444 0.5")",
                                    R"(<path d="M4 18 L36 18 L36 22 L4 22 Z"/>)");
const std::string head_layer = layer(R"(symbol-modes="monochrome" symbol-attachments="0 0 0 1 0 36 20 0")",
                                     R"(<path d="M35 15 L40 20 L35 25 Z"/>)");

// The layer drawn with the parameters into a 40-point bitmap, y up.
std::unique_ptr<::GXContext> draw_layer(const Glyph::Layer& layer, const Glyph::DrawParams& params) {
    QX::DisplayList::List list(false);
    // A layer that is not drawn at all leaves the list empty. Making the contents exist first
    // means there is something to render and release in that case too.
    list.ensure_contents();
    DrawingTools tools;
    // The flip is passed as the layer's transform and the list's own matrix is left alone, so the
    // result is upright in the y-up bitmap.
    layer.draw(list.state(), QXColorBlack, 0, params, GXAffineTransform(1, 0, 0, -1, 0, 40), tools);
    QX::DisplayList::Contents* contents = list.move_contents();
    auto bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
    QXDisplayListContentsRenderInContext(reinterpret_cast<QXDisplayListContentsRef>(contents),
                                         *QXContext2D::makeWithGXContext(*bitmap), nullptr);
    contents->release();
    return bitmap;
}

// Takes y as the file has it, from the top: 20 reads bitmap row 19.
int alpha_at(::GXContext& bitmap, int x, int y) { return qxtest::pixel(bitmap, size_t(x), size_t(39 - y))[3]; }

// The bar is a filled outline that behaves as a stroke, and the head hangs on it by an attachment.
// First the link between the two layers is checked, then the pixels at several stages of drawing.
TEST(SymbolLayer, StrokeKeyframesDrawAFilledOutlineOnAndAttachmentsFollow) {
    GlyphCache cache;
    auto source = read(symbol("", bar_layer + head_layer));
    ASSERT_TRUE(source);
    // Eight numbers in the file make two keyframes. With an outline of 32 + 4 + 32 + 4 = 72 units,
    // position 0.4444444 is 32 units along, the top right corner, and 0.5 is 36, the bottom right
    // one.
    ASSERT_EQ(source->layers(kQXSymbolRenderingModeMonochrome)->at(0).stroke_keyframes.size(), 2u);
    Glyph* glyph = cache.ref(source.get(), kQXSymbolRenderingModeMonochrome, false);
    const Glyph::Layer& bar = glyph->layers[0];
    const Glyph::Layer& head = glyph->layers[1];
    EXPECT_TRUE(bar.can_animate_stroke_length());
    // The outline is filled, but its keyframes make it count as stroked, which is what lets it be
    // drawn on by length.
    EXPECT_TRUE(bar.flags & Glyph::Layer::flag_stroked);
    // As long as the stroke it draws (32 units along the top, 36 back along the bottom, halved).
    EXPECT_NEAR(bar.stroke_length(), 34, 0.05);
    EXPECT_GT(glyph->layer_draw_duration(bar), 0.13333334f);
    // The head sits at the bar's keyframe of progress 1, which now records where it is cut.
    ASSERT_EQ(head.shape()->attachments.size(), 1u);
    const Glyph::Shape::Attachment& attachment = head.shape()->attachments[0];
    // The file names its target by position among the layers, and here that has become the
    // target's id. The drawing states below are matched by the same id.
    EXPECT_EQ(attachment.target_layer_id, bar.id);
    EXPECT_EQ(attachment.attachment_id, 1u);
    EXPECT_NEAR(attachment.resolved[0].x, 36, 0.01);
    EXPECT_NEAR(attachment.resolved[1].x, 36, 0.01);
    // The attachment's id, 1, is written into the bar's keyframe shifted left by 8, together with
    // the bit 0x80. Reading the head thus changes the shape of the bar.
    EXPECT_EQ(bar.shape()->keyframes[1].flags, (1u << 8) | 0x80u);
    // The flag marks the layer that follows, not the one being followed.
    EXPECT_TRUE(head.extra_flags & Glyph::Layer::extra_stroke_keyframes);
    EXPECT_FALSE(bar.extra_flags & Glyph::Layer::extra_stroke_keyframes);

    // Half drawn: the bar's left half only.
    Glyph::DrawParams half;
    // Half of the way from 4 to 36 puts the cut at x 20. The probes at 17 and 24 stand a few
    // pixels off it on either side.
    half.end = 0.5f;
    auto drawn = draw_layer(bar, half);
    EXPECT_EQ(alpha_at(*drawn, 8, 20), 255);
    EXPECT_EQ(alpha_at(*drawn, 17, 20), 255);
    EXPECT_EQ(alpha_at(*drawn, 24, 20), 0);
    EXPECT_EQ(alpha_at(*drawn, 33, 20), 0);
    drawn = draw_layer(bar, Glyph::DrawParams());
    EXPECT_EQ(alpha_at(*drawn, 33, 20), 255);

    // The head, drawn on with the bar half way, sits at the half-way cut instead of the end.
    const std::vector<LayerDrawState> states{{bar.id, 0, 0.5f, 1}};
    Glyph::DrawParams following;
    following.end = 0.5f;
    // The parameters hold a pointer to the states, so the vectors have to outlive the drawing
    // calls.
    following.draw_states = &states;
    drawn = draw_layer(head, following);
    EXPECT_EQ(alpha_at(*drawn, 38, 20), 0);
    // Captures the bitmap by reference, so it looks at whichever drawing was made last. The head
    // has moved 16 to the left, from 36 to 20, and the columns searched lie around that.
    auto most_near_the_cut = [&] {
        int most = 0;
        for (int x = 16; x <= 24; ++x) most = std::max(most, alpha_at(*drawn, x, 20));
        return most;
    };
    EXPECT_EQ(most_near_the_cut(), 255);
    // Undrawn, the head is hidden; drawn in full it is where the file put it.
    const std::vector<LayerDrawState> none{{bar.id, 0, 0, 1}}, whole{{bar.id, 0, 1, 1}};
    // At an end of 0 the head must vanish, not sit at the start of the bar. Both its file position
    // and the cut are checked for that.
    following.end = 0;
    following.draw_states = &none;
    drawn = draw_layer(head, following);
    EXPECT_EQ(alpha_at(*drawn, 38, 20), 0);
    EXPECT_EQ(most_near_the_cut(), 0);
    following.end = 1;
    following.draw_states = &whole;
    drawn = draw_layer(head, following);
    EXPECT_EQ(alpha_at(*drawn, 38, 20), 255);
    // Without any states the head does not look for the bar and is drawn where the file has it.
    drawn = draw_layer(head, Glyph::DrawParams());
    EXPECT_EQ(alpha_at(*drawn, 38, 20), 255);
    cache.unref(glyph);
}

// Layer 0 exists but is listed for palette alone. Such an attachment is dropped for the mode and
// the file still reads, while one that names a layer the file does not have refuses the file.
TEST(SymbolFile, AttachmentsToLayersAModeDoesNotListAreLeftOut) {
    const std::string mono = R"(symbol-modes="monochrome")";
    // An attachment to a layer its mode does not list is left out of that mode.
    auto glyph = read(
        symbol("", layer(R"(symbol-modes="palette")") + layer(mono + R"( symbol-attachments="0 0 0 1 0 36 20 0")")));
    ASSERT_TRUE(glyph);
    EXPECT_TRUE(glyph->layers(kQXSymbolRenderingModeMonochrome)->at(0).attachments.empty());
}

// One layer of the drawing test: its shape with "PAINT" where its paint goes, its modes,
// hierarchy level and own colour.
struct TestLayer {
    const char* shape;
    const char* modes;
    // The hierarchy level: it picks the colour in palette mode and the opacity in hierarchical
    // mode.
    int level;
    // The paint written into the symbol file. The drawing shows it in multicolor; the other modes
    // put the palette's colours in its place.
    const char* own;
};

// The circle is there twice with separate lists of modes, so each mode still draws it once while
// the file's layers differ from one mode to another.
const TestLayer test_layers[] = {
    {R"(<rect x="4" y="4" width="14" height="32" PAINT/>)", "monochrome multicolor hierarchical palette", 0, "#ff0000"},
    {R"(<circle cx="29" cy="22" r="7" PAINT/>)", "multicolor hierarchical palette", 1, "#0000ff"},
    {R"(<circle cx="29" cy="22" r="7" PAINT/>)", "monochrome", 0, "#000000"},
    {R"(<path d="M22 7 L37 7" stroke-width="4" fill="none" PAINT/>)", "monochrome multicolor hierarchical palette", 2,
     "#00aa00"},
};

std::string paint(const TestLayer& layer, const std::string& color) {
    const std::string shape = layer.shape;
    // A shape that gives a stroke width is painted by its stroke, any other by its fill. The shape
    // must hold the placeholder, whose five characters are replaced by the attribute.
    const bool stroked = shape.find("stroke-width") != std::string::npos;
    std::string result = shape;
    result.replace(result.find("PAINT"), 5, (stroked ? "stroke=\"" : "fill=\"") + color + "\"");
    return result;
}

std::string hex(const QXColor& color) {
    // Room for the hash sign, six digits and the terminating zero. Components have to be from 0 to
    // 1: 0.4 gives 102, which is written as 66.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(std::lround(color.red * 255)),
                  int(std::lround(color.green * 255)), int(std::lround(color.blue * 255)));
    return text;
}

// Draws the same layers twice, once as a symbol in a mode and once as plain SVG with that mode's
// colours worked out by hand. The two bitmaps are then compared at chosen points and as a whole.
TEST(SymbolDrawing, EachRenderingModeMatchesTheSVGDrawnByScalvex) {
    std::string file;
    for (const TestLayer& l : test_layers) {
        file += "<g symbol-modes=\"" + std::string(l.modes) + "\" symbol-level=\"" + std::to_string(l.level) + "\">" +
                paint(l, l.own) + "</g>";
    }
    auto source = read(symbol("", file));
    ASSERT_TRUE(source);
    const QXColor palette[] = {{0.1f, 0.4f, 0.6f, 1}, {0.9f, 0.5f, 0.1f, 1}, {0.2f, 0.6f, 0.2f, 1}};
    const char* names[] = {"monochrome", "multicolor", "hierarchical", "palette"};
    for (QXSymbolRenderingMode mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(names[mode - 1]);
        // The same layers drawn straight: those the mode lists, in the colour and opacity
        // the mode gives them.
        std::string reference;
        for (const TestLayer& l : test_layers) {
            // A plain search in the list of modes is enough, because none of the four names is
            // contained in another.
            if (std::string(l.modes).find(names[mode - 1]) == std::string::npos) continue;
            std::string color = hex(palette[0]);
            double opacity = 1;
            if (mode == kQXSymbolRenderingModeMulticolor) color = l.own;
            // Levels past the last palette entry use that last entry, hence the limit of 2 for
            // three colours.
            if (mode == kQXSymbolRenderingModePalette) color = hex(palette[std::min(l.level, 2)]);
            if (mode == kQXSymbolRenderingModeHierarchical)
                opacity = (l.level == 0 ? 255 : l.level == 1 ? 127 : 63) / 255.0;
            reference += "<g opacity=\"" + std::to_string(opacity) + "\">" + paint(l, color) + "</g>";
        }
        reference = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">)" + reference + "</svg>";
        auto expected = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
        {
            DKDataRef data =
                DKDataCreate(reinterpret_cast<const uint8_t*>(reference.data()), DKIndex(reference.size()));
            SCXDocumentRef document = SCXDocumentCreateFromData(data, nullptr);
            // The document has been created from the data, so the test's own reference to the data
            // can go before the result is checked.
            DKRelease(data);
            ASSERT_TRUE(document);
            GXContextDrawSVGDocument(expected.get(), document);
            SCXDocumentRelease(document);
        }

        Model model;
        model.set_rendering_mode(mode, NAN);
        model.set_glyph(source.get(), NAN);
        // Fills the colour slots directly in the order primary, secondary, tertiary, which is the
        // order in which levels 0, 1 and 2 look them up.
        model.colors.assign(std::begin(palette), std::end(palette));
        QX::DisplayList::List list(false);
        DrawingTools tools;
        draw_symbol(list.state(), model, GXAffineTransform(1, 0, 0, -1, 0, 40), tools);
        QX::DisplayList::Contents* contents = list.move_contents();
        ASSERT_TRUE(contents);
        auto drawn = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
        QXDisplayListContentsRenderInContext(reinterpret_cast<QXDisplayListContentsRef>(contents),
                                             *QXContext2D::makeWithGXContext(*drawn), nullptr);
        contents->release();

        // Inside each shape, on the stroke, and in the clear.
        const std::pair<int, int> probes[] = {{10, 20}, {6, 34}, {29, 22}, {25, 18},
                                              {30, 7},  {36, 7}, {10, 39}, {29, 33}};
        for (const auto& [x, y] : probes) {
            const auto want = qxtest::pixel(*expected, x, 39 - y);
            const auto got = qxtest::pixel(*drawn, x, 39 - y);
            // Away from the edges the two drawings may differ by rounding alone, so the limit is 3
            // steps of 255.
            EXPECT_LE(qxtest::difference(want, got), 3)
                << "at " << x << ", " << y << ": want " << want[0] << " " << want[1] << " " << want[2] << " " << want[3]
                << ", got " << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
        }
        // Both bitmaps could agree by being empty. This makes sure that the symbol did draw its
        // rectangle.
        EXPECT_GT(qxtest::pixel(*drawn, 10, 19)[3], 200);
        // Edges may be covered a little differently; the whole picture stays close.
        long total = 0;
        for (size_t y = 0; y < 40; ++y)
            for (size_t x = 0; x < 40; ++x)
                total += qxtest::difference(qxtest::pixel(*expected, x, y), qxtest::pixel(*drawn, x, y));
        // The mean over all 1600 pixels. It lets edge pixels differ, but not a shape that is
        // missing or moved.
        EXPECT_LT(double(total) / 1600, 4.0);
    }
}

TEST(SymbolDrawing, ErasersCutWhatTheSublayersBeforeThemDrew) {
    auto source =
        read(symbol("", R"(<g symbol-modes="monochrome">)"
                        R"(<g symbol-sublayer="layer"><rect x="4" y="4" width="32" height="32"/></g>)"
                        R"(<g symbol-sublayer="eraser"><circle cx="20" cy="20" r="8"/></g>)"
                        R"(<g symbol-sublayer="layer" opacity="0.5"><rect x="0" y="0" width="4" height="4"/></g>)"
                        R"(</g>)"));
    ASSERT_TRUE(source);
    Model model;
    model.set_glyph(source.get(), NAN);
    model.colors.push_back(QXColor{0, 0, 1, 1});
    // The three sublayers count as one layer of the glyph, so they share one colour and the eraser
    // acts within that layer.
    ASSERT_EQ(model.glyph_info().layers.size(), 1u);
    EXPECT_EQ(model.glyph_info().layers[0].content_kind(), Glyph::Layer::content_sublayers);
    QX::DisplayList::List list(false);
    DrawingTools tools;
    draw_symbol(list.state(), model, GXAffineTransform(1, 0, 0, -1, 0, 40), tools);
    QX::DisplayList::Contents* contents = list.move_contents();
    ASSERT_TRUE(contents);
    auto bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
    QXDisplayListContentsRenderInContext(reinterpret_cast<QXDisplayListContentsRef>(contents),
                                         *QXContext2D::makeWithGXContext(*bitmap), nullptr);
    contents->release();
    // Probes y up: the rectangle's edge, the erased hole, the half-opaque corner, outside.
    EXPECT_EQ(qxtest::pixel(*bitmap, 6, 20), (std::array<int, 4>{0, 0, 255, 255}));
    // The hole is transparent, not painted over: the centre lies within the circle of radius 8,
    // while the probe at x 6 is 14 away from it.
    EXPECT_EQ(qxtest::pixel(*bitmap, 20, 20)[3], 0);
    // This square comes after the eraser, at half opacity. Row 37 from the bottom is row 2 of the
    // file, inside its 4 by 4 corner.
    EXPECT_NEAR(qxtest::pixel(*bitmap, 2, 37)[3], 128, 2);
    EXPECT_EQ(qxtest::pixel(*bitmap, 38, 20)[3], 0);
}

TEST(SymbolDrawing, EveryShippedSymbolReadsAndDraws) {
    const std::filesystem::path folder = std::filesystem::path(VANTREL_SOURCE_DIR) / "Resources" / "Symbols";
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string error;
        auto glyph = VectorGlyph::read_file(entry.path().string(), error);
        EXPECT_TRUE(glyph) << entry.path() << ": " << error;
        // A file that does not read has already failed the check above and is left out of the
        // count, so the loop can report on the remaining files.
        if (!glyph) continue;
        for (QXSymbolRenderingMode mode = 1; mode <= 4; ++mode)
            EXPECT_FALSE(glyph->layers(mode)->empty()) << entry.path() << " mode " << mode;
        ++count;
    }
    // Guards against a folder that is empty or wrong, in which case the loop would pass without
    // checking anything.
    EXPECT_GE(count, 12u);
    SymbolLibrary library(folder.string());
    // The library has to list as many symbols as the loop read one by one. A name it does not know
    // gives no glyph.
    EXPECT_EQ(library.names().size(), count);
    EXPECT_FALSE(library.glyph("no.such.symbol"));
    Model model;
    model.set_rendering_mode(kQXSymbolRenderingModePalette, NAN);
    model.set_glyph(library.glyph("minus"), NAN);
    QX::DisplayList::List list(false);
    DrawingTools tools;
    // The flip uses 20 because the bitmap is 20 units high here, not 40 as in the tests above.
    draw_symbol(list.state(), model, GXAffineTransform(1, 0, 0, -1, 0, 20), tools);
    QX::DisplayList::Contents* contents = list.move_contents();
    ASSERT_TRUE(contents);
    auto bitmap = ::GXContext::makeBitmap(20, 20, GXColorSpace::sRGB());
    QXDisplayListContentsRenderInContext(reinterpret_cast<QXDisplayListContentsRef>(contents),
                                         *QXContext2D::makeWithGXContext(*bitmap), nullptr);
    contents->release();
    // The bar of the minus crosses the middle of the bitmap, and row 3 is well clear of it.
    EXPECT_GT(qxtest::pixel(*bitmap, 10, 10)[3], 200);
    EXPECT_EQ(qxtest::pixel(*bitmap, 10, 3)[3], 0);
}

// A symbols folder is read as anyone may have left it: a pipe, a device reached through a link
// and a folder named like a symbol file are neither listed nor read, and nothing blocks on them.
TEST(SymbolLibraryFolder, SkipsWhatIsNoRegularFileWithoutBlocking) {
    const std::filesystem::path shipped = std::filesystem::path(VANTREL_SOURCE_DIR) / "Resources" / "Symbols";
    // The process id in the name keeps test runs at the same time out of each other's folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qx-symbols-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since the copy and the
    // link below would fail on existing names.
    std::filesystem::remove_all(folder);
    // Makes the test folder and, in the same step, a folder inside it whose name ends like a
    // symbol file's.
    std::filesystem::create_directories(folder / "folder.svg");
    std::filesystem::copy_file(shipped / "minus.svg", folder / "minus.svg");
    // Opening a pipe for reading normally waits for a writer, and there is none here. A reader
    // that opened it in the usual way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "pipe.svg").c_str(), 0600), 0);
    // The device never comes to an end, so reading the link to its end would never finish.
    std::filesystem::create_symlink("/dev/zero", folder / "zeros.svg");

    SymbolLibrary library(folder.string());
    EXPECT_EQ(library.names(), std::vector<std::string>{"minus"});
    EXPECT_TRUE(library.glyph("minus"));
    for (const char* name : {"pipe", "zeros", "folder"}) {
        EXPECT_FALSE(library.glyph(name)) << name;
        std::string error;
        // The files are also read directly, without the library's listing in between. Reading
        // itself has to refuse them, and to give a reason.
        EXPECT_FALSE(VectorGlyph::read_file((folder / (std::string(name) + ".svg")).string(), error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    // Removes the link itself and not the device it points to.
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

const QXColor sheet_colors[] = {{0.1f, 0.3f, 0.8f, 1}, {0.95f, 0.55f, 0.1f, 1}, {0.2f, 0.7f, 0.3f, 1}};
// Modes are numbered from 1, so a mode's name is at mode - 1.
const char* const mode_names[] = {"monochrome", "multicolor", "hierarchical", "palette"};

// The symbol files the engine ships, read from the source tree.
SymbolLibrary& shipped_library() {
    // Created at the first call and kept until the program ends. The plain glyph pointers taken
    // from it therefore stay valid across tests.
    static SymbolLibrary library((std::filesystem::path(VANTREL_SOURCE_DIR) / "Resources" / "Symbols").string());
    return library;
}

// A shipped symbol drawn into the rectangle of a bitmap, as the application draws it.
void draw_shipped(const std::string& name, QXSymbolRenderingMode mode, ::GXContext& bitmap, GXRect rect) {
    const VectorGlyph* glyph = shipped_library().glyph(name);
    // The assertion returns from this function alone. The caller goes on with a bitmap in which
    // nothing was drawn, and the failure has already been recorded.
    ASSERT_TRUE(glyph) << name;
    draw_glyph_in_rect(*glyph, mode, sheet_colors, std::size(sheet_colors), bitmap, rect);
}

// A shipped symbol drawn alone on a transparent square bitmap of the side.
std::unique_ptr<::GXContext> shipped_symbol(const std::string& name, QXSymbolRenderingMode mode, size_t side) {
    auto bitmap = ::GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    draw_shipped(name, mode, *bitmap, GXRect(0, 0, double(side), double(side)));
    return bitmap;
}

// Whether every pixel of the 3 x 3 neighbourhood (clamped at the edges) passes the test.
template <typename Test>
bool all_around(::GXContext& bitmap, int x, int y, Test&& test) {
    const int w = int(bitmap.width()), h = int(bitmap.height());
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (!test(qxtest::pixel(bitmap, std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1)))) return false;
    return true;
}

} // namespace

// In monochrome a filled symbol's mark is a hole in its plate. Every other mode paints the
// mark over the plate, and must paint it so that it shows: the pixels of the monochrome holes
// a mode fills are coloured unlike the plate around them. Symbols without holes only have to
// draw in every mode.
TEST(SymbolDrawing, EveryShippedSymbolKeepsItsMarkApartFromItsPlateInEveryMode) {
    const std::vector<std::string> names = shipped_library().names();
    constexpr size_t side = 64;
    size_t marked = 0;
    for (const std::string& name : names) {
        // The monochrome drawing serves as the map for all modes: where it is empty there may be a
        // hole, and where it is solid there is plate.
        const auto mono = shipped_symbol(name, kQXSymbolRenderingModeMonochrome, side);
        for (QXSymbolRenderingMode mode = kQXSymbolRenderingModeMonochrome; mode <= kQXSymbolRenderingModePalette;
             ++mode) {
            SCOPED_TRACE(name + " in " + mode_names[mode - 1]);
            const auto drawn = shipped_symbol(name, mode, side);
            std::vector<std::array<int, 4>> mark, plate;
            size_t inked = 0;
            for (int y = 0; y < int(side); ++y)
                for (int x = 0; x < int(side); ++x) {
                    const auto here = qxtest::pixel(*drawn, x, y);
                    inked += here[3] > 128;
                    // Asking for the whole neighbourhood leaves out pixels on an edge, whose
                    // colours are blends of the two sides.
                    const bool solid = all_around(*drawn, x, y, [](const auto& p) { return p[3] == 255; });
                    // The ground around a symbol is empty in monochrome too, so that alone does
                    // not make a hole. The mode must also have painted the place solid. In
                    // monochrome itself both can never hold, so it yields no mark.
                    if (all_around(*mono, x, y, [](const auto& p) { return p[3] == 0; }) && solid) mark.push_back(here);
                    else if (all_around(*mono, x, y, [](const auto& p) { return p[3] == 255; }) && here[3] > 0)
                        plate.push_back(here);
                }
            // At least a full row's worth of pixels, 64, must be more than half opaque. This
            // applies to symbols without a mark as well.
            EXPECT_GT(inked, side) << "too little drawn";
            // Fewer than 12 pixels are too few to judge. Symbols without a hole leave here, and so
            // does monochrome.
            if (mark.size() < 12 || plate.empty()) continue;
            ++marked;
            std::array<double, 4> plate_mean{};
            // The mean is taken per channel over the plate, each pixel adding its share, so no
            // second pass is needed to divide.
            for (const auto& p : plate)
                for (int c = 0; c < 4; ++c) plate_mean[c] += double(p[c]) / double(plate.size());
            size_t apart = 0;
            for (const auto& p : mark) {
                double most = 0;
                // The largest difference in any one channel decides, so a mark that differs in hue
                // but not in brightness still counts.
                for (int c = 0; c < 4; ++c) most = std::max(most, std::abs(double(p[c]) - plate_mean[c]));
                apart += most > 48;
            }
            // Six in ten are enough, because a mark may have more than one colour and part of it
            // may be close to the plate's.
            EXPECT_GT(double(apart), 0.6 * double(mark.size()))
                << apart << " of " << mark.size() << " pixels of the mark stand apart from the plate";
        }
    }
    // The filled symbols with a mark on a plate were among them.
    EXPECT_GE(marked, 3u * 5);
}

// Every shipped symbol in each mode at 16, 48 and 128 pixels on one sheet, written as a PNG
// file for a person to look over (to the path in VANTREL_SYMBOL_SHEET, else to the test's
// temporary folder). Each drawing stays inside its own square.
TEST(SymbolDrawing, SheetOfEveryShippedSymbolInEveryModeAndSize) {
    const std::vector<std::string> names = shipped_library().names();
    ASSERT_FALSE(names.empty());
    constexpr size_t sizes[] = {16, 48, 128};
    constexpr size_t gap = 8, per_row = 3;
    // The three drawings with their gaps: 8 + (16 + 8) + (48 + 8) + (128 + 8) = 224. Four modes
    // and two more gaps make a cell 912 wide.
    size_t mode_width = gap;
    for (size_t size : sizes) mode_width += size + gap;
    const size_t cell_width = 4 * mode_width + 2 * gap, cell_height = 128 + 2 * gap;
    // Rounded up so that a last row that is not full still gets its space: 12 symbols need 4 rows
    // and 13 need 5.
    const size_t rows = (names.size() + per_row - 1) / per_row;
    const size_t width = per_row * cell_width, height = rows * cell_height;
    auto sheet = ::GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    sheet->setFillColor(GXColor::sRGB(1, 1, 1));
    sheet->fillRect(GXRect(0, 0, double(width), double(height)));
    for (size_t i = 0; i < names.size(); ++i) {
        // Rows from the top; the sheet's user space is y up.
        const double left = double((i % per_row) * cell_width), top = double(height - (i / per_row) * cell_height);
        sheet->setFillColor(GXColor::sRGB(0.93, 0.93, 0.93));
        sheet->fillRect(
            GXRect(left + 1, top - double(cell_height) + 1, double(cell_width) - 2, double(cell_height) - 2));
        for (QXSymbolRenderingMode mode = 1; mode <= 4; ++mode) {
            // The first mode starts 16 to the right of the cell's edge and the next one 224
            // further on. From there x moves on by each size and a gap.
            double x = left + gap + double((mode - 1) * mode_width + gap);
            for (size_t size : sizes) {
                SCOPED_TRACE(names[i] + " in " + mode_names[mode - 1] + " at " + std::to_string(size));
                // All three sizes stand on the same lower edge, 136 below the top of the cell,
                // since the offset uses 128 whatever the size.
                const GXRect square(x, top - double(gap) - 128, double(size), double(size));
                sheet->setFillColor(GXColor::sRGB(1, 1, 1));
                sheet->fillRect(square);
                // The symbol goes onto the sheet for a person to see, and is then drawn again by
                // itself, because ink from a neighbour on the sheet could not be told apart.
                draw_shipped(names[i], mode, *sheet, square);
                // Drawn on its own in the middle of a square twice as large, it inks its own
                // square (give or take an edge pixel) and nothing around it.
                auto alone = ::GXContext::makeBitmap(2 * size, 2 * size, GXColorSpace::sRGB());
                // For a size of 16 the bitmap is 32 wide and the square runs from 8 to 24. With
                // the one pixel allowed on each side, columns 7 to 24 count as inside.
                const double quarter = double(size / 2);
                draw_shipped(names[i], mode, *alone, GXRect(quarter, quarter, double(size), double(size)));
                size_t inside = 0, outside = 0;
                for (size_t y = 0; y < 2 * size; ++y)
                    for (size_t px = 0; px < 2 * size; ++px) {
                        if (qxtest::pixel(*alone, px, y)[3] == 0) continue;
                        const bool within = double(px) >= quarter - 1 && double(px) < quarter + double(size) + 1 &&
                                            double(y) >= quarter - 1 && double(y) < quarter + double(size) + 1;
                        // Adds to one of the two counts according to where the pixel lies. Pixels
                        // that are wholly transparent were passed over above.
                        ++(within ? inside : outside);
                    }
                EXPECT_GT(inside, size / 2);
                EXPECT_EQ(outside, 0u);
                x += double(size + gap);
            }
        }
    }
    const std::vector<uint8_t> png = GXImageEncodePNG(sheet->makeImage(), {.filter = GXPNGFilterStrategy::none});
    ASSERT_FALSE(png.empty());
    const char* asked = std::getenv("VANTREL_SYMBOL_SHEET");
    // A variable that is set but empty counts as not set. The process id keeps the temporary name
    // apart from that of another run.
    const std::filesystem::path path = asked && *asked ? std::filesystem::path(asked)
                                                       : std::filesystem::path(::testing::TempDir()) /
                                                             ("symbols-sheet-" + std::to_string(::getpid()) + ".png");
    {
        // The scope closes the file before it may be removed at the end of the test.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        ASSERT_TRUE(file.good()) << path;
    }
    // Decodes the encoded bytes in memory, not the file, to show that they form a whole image of
    // the expected size.
    const GXImage back = GXImageDecodePNG(png);
    EXPECT_EQ(back.width(), width);
    EXPECT_EQ(back.height(), height);
    std::cout << "symbols sheet: " << path.string() << "\n";
    // A sheet that was asked for by path is left for the person to look at, and the temporary one
    // is cleaned up.
    if (!asked || !*asked) std::filesystem::remove(path);
}
