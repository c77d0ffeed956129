/*
 * Checks that an SVG document which is written out and read again is still the same document, both
 * as a tree and as a picture. The tree checks return the first mismatch as text, with an empty
 * string meaning equal, so a failed expectation says what differs. The picture check draws both
 * documents into small bitmaps of one size and counts the pixels that differ. The reference suite
 * test uses both on a folder of files, while the other tests use short inline documents: one
 * checks nested content and the other checks attributes edited through the C interface before
 * writing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <typeinfo>

#include <GXGraphics/GXContext.h>

#include "Scalvex/SCXAttribute.h"
#include "Scalvex/SCXDocumentEditing.h"
#include "Scalvex/SCXDraw.h"
#include "Scalvex/SCXNodeEditing.h"
#include "Scalvex/SCXValueEditing.h"
#include "TestSupport.h"
#include "nodes/SVGClipPath.h"
#include "nodes/SVGFilter.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGMask.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGShapeNode.h"

using namespace scalvex;

namespace {

// Attributes whose text a shape writes from its geometry.
bool isGeometry(const SVGNode& node, const std::string& name) {
    static const std::set<std::string> kGeometry = {"x",  "y",  "x1", "y1", "x2", "y2",     "width", "height",
                                                    "rx", "ry", "cx", "cy", "r",  "points", "d"};
    // The exact class is compared, so a node of another class that also has an x or a width keeps
    // those names in the text comparison.
    return typeid(node) == typeid(SVGShapeNode) && kGeometry.count(name);
}

// The first difference between two trees, or empty when they are equal.
std::string difference(SVGNode* a, SVGNode* b, const std::string& where) {
    // The path grows by one element name per level, so a mismatch deep in the tree is reported as,
    // say, "/g/rect: geometry".
    std::string here = where + "/" + a->name();
    if (a->name() != b->name()) return here + ": element " + b->name();
    // Returning here for unequal classes is what allows b to be cast below on the strength of a
    // check made on a alone.
    if (typeid(*a) != typeid(*b)) return here + ": node class";
    auto attributesA = a->attributes()->sorted(false), attributesB = b->attributes()->sorted(false);
    auto drop = [](SVGNode* node, decltype(attributesA)& list) {
        // Shape geometry is taken out of the text lists because a number may be spelled
        // differently after writing; lengths are compared as numbers further down. The names
        // points and d have no such numeric check here, so in the reference suite a changed
        // outline has to show up in the picture comparison.
        std::erase_if(list, [node](const auto& info) { return isGeometry(*node, info.first); });
    };
    drop(a, attributesA);
    drop(b, attributesB);
    if (attributesA != attributesB) {
        std::ostringstream text;
        text << here << ": attributes";
        for (auto& [n, v] : attributesA) text << " " << n << "=" << v;
        text << " /";
        for (auto& [n, v] : attributesB) text << " " << n << "=" << v;
        return text.str();
    }
    if (auto* shape = dynamic_cast<SVGShapeNode*>(a)) {
        auto* other = static_cast<SVGShapeNode*>(b);
        // A rectangle's radius below zero draws as no radius, and is written as none.
        auto radius = [shape](double value) { return shape->primitive() == atom::rect ? std::max(0.0, value) : value; };
        // One list serves every primitive, because a length that does not belong to the shape's
        // own primitive reads as zero on both sides. A new length attribute has to be added here
        // as well as to the geometry names, or it would be dropped from the text and compared
        // nowhere in this function.
        const SVGAtom::Name lengths[] = {atom::x,  atom::y,  atom::x2, atom::y2, atom::width, atom::height,
                                         atom::rx, atom::ry, atom::cx, atom::cy, atom::r};
        double fieldsA[std::size(lengths)], fieldsB[std::size(lengths)];
        for (size_t i = 0; i < std::size(lengths); ++i) {
            const bool isRadius = lengths[i] == atom::rx || lengths[i] == atom::ry;
            fieldsA[i] = isRadius ? radius(shape->length(lengths[i])) : shape->length(lengths[i]);
            fieldsB[i] = isRadius ? radius(other->length(lengths[i])) : other->length(lengths[i]);
        }
        // The tolerance is relative above one and absolute below it: a value of 2000 may be off by
        // 0.02, a value of 0.5 by 0.00001. Without the lower bound of one, values near zero would
        // need to match almost exactly.
        for (size_t i = 0; i < std::size(fieldsA); ++i) {
            // Written with six significant digits.
            if (std::fabs(fieldsA[i] - fieldsB[i]) > 1e-5 * std::max(1.0, std::fabs(fieldsA[i])))
                return here + ": geometry";
        }
    }
    // Missing text and empty text count as the same.
    if (a->text().value_or("") != b->text().value_or("")) return here + ": text";
    // Equal counts are required before the loop, since it indexes both child lists with the same
    // i.
    if (a->children().size() != b->children().size()) return here + ": child count";
    for (size_t i = 0; i < a->children().size(); ++i) {
        std::string inner = difference(a->children()[i], b->children()[i], here);
        if (!inner.empty()) return inner;
    }
    return "";
}

// A zero coordinate is left out on writing and reads back as the default zero,
// which may be a percentage: zero is zero in any unit.
bool sameLength(SCXLength a, SCXLength b) {
    return ::SCXLengthEqualToLength(a, b) || (std::fabs(a.value) < 1e-7 && std::fabs(b.value) < 1e-7);
}

bool samePoint(SCXPoint a, SCXPoint b) { return sameLength(a.x, b.x) && sameLength(a.y, b.y); }

std::string gradientDifference(SVGGradient* a, SVGGradient* b) {
    // The stop counts have to match before the loop below indexes both lists together.
    if (a->type() != b->type() || a->stops().size() != b->stops().size()) return "gradient kind or stops";
    if (!samePoint(a->start(), b->start()) || !samePoint(a->end(), b->end()) || !samePoint(a->center(), b->center()) ||
        !samePoint(a->focal(), b->focal()) || !sameLength(a->radius(), b->radius()))
        return "gradient geometry";
    for (size_t i = 0; i < a->stops().size(); ++i) {
        // Colours are compared in their string form, so two colours that are written alike count
        // as equal.
        if (SVGColor::GetStringForColor(a->stops()[i]->color()) != SVGColor::GetStringForColor(b->stops()[i]->color()))
            return "stop colour";
    }
    return "";
}

// Walks the definitions of a and looks each one up in b by identifier, so their order does not
// matter. A definition found only in b is not reported.
std::string definitionsDifference(SVGRootNode* a, SVGRootNode* b) {
    for (const auto& [identifier, node] : a->definitions()) {
        // Only these kinds are expected to come back as definitions; a node of another kind is
        // passed over rather than reported as lost.
        bool written = dynamic_cast<SVGGradient*>(node) || dynamic_cast<SVGImage*>(node) ||
                       dynamic_cast<SVGPattern*>(node) || dynamic_cast<SVGMask*>(node) ||
                       dynamic_cast<SVGClipPath*>(node) || dynamic_cast<SVGFilter*>(node);
        if (!written) continue;
        SVGNode* other = b->findDefinitionNode(identifier.c_str());
        if (!other) return "definition " + identifier + " lost";
        // Gradients are compared by their resolved values instead of their attribute text, which
        // lets a zero coordinate be left out on writing. The other kinds go through the general
        // tree comparison.
        if (auto* gradient = dynamic_cast<SVGGradient*>(node)) {
            auto* otherGradient = dynamic_cast<SVGGradient*>(other);
            if (!otherGradient) return "definition " + identifier + " kind";
            std::string inner = gradientDifference(gradient, otherGradient);
            if (!inner.empty()) return "definition " + identifier + ": " + inner;
        } else {
            std::string inner = difference(node, other, "defs");
            if (!inner.empty()) return inner;
        }
    }
    return "";
}

// The document drawn to fill a small bitmap, as premultiplied RGBA bytes.
std::vector<uint8_t> render(SCXDocumentRef document) {
    // The result holds 64 * 64 * 4 = 16384 bytes. The edit test below computes a pixel's offset
    // with 64 written out, so the two have to change together.
    constexpr size_t kSide = 64;
    std::unique_ptr<GXContext> context = GXContext::makeBitmap(kSide, kSide, GXColorSpace::sRGB());
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(document, &width, &height);
    // Each axis is scaled separately, so a 20 by 30 canvas is stretched by 3.2 and about 2.13 to
    // fill the square. A canvas without a positive size is drawn unscaled, which avoids dividing
    // by zero.
    if (width > 0 && height > 0) context->scaleCTM(kSide / width, kSide / height);
    GXContextDrawSVGDocument(context.get(), document);
    return context->makeImage().premultipliedRGBA8();
}

// Share of pixels with a channel off by more than a small step.
double mismatch(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Buffers that cannot be compared count as a complete mismatch, which also keeps the division
    // below from having a zero divisor.
    if (a.size() != b.size() || a.empty()) return 1;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        // A difference of 8 in a channel is accepted and 9 is not. Leaving the loop at the first
        // such channel counts each pixel at most once.
        for (size_t c = 0; c < 4; ++c) {
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 8) {
                ++differing;
                break;
            }
        }
    }
    // The divisor is the number of pixels, 4096 for these bitmaps. Under the suite's limit of
    // 0.01, 40 differing pixels pass and 41 fail.
    return static_cast<double>(differing) / static_cast<double>(a.size() / 4);
}

} // namespace

// Every case of the reference suite, written and read back, gives the tree it was
// written from.
TEST(RoundTrip, ReferenceCasesReadBackEqual) {
    const std::filesystem::path folder = std::filesystem::path(FACETRY_SHARED_DIR) / "corpus/svg-reference/tests";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    size_t compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".svg") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DKRef<SCXDocumentRef> document = test::readDocument(bytes);
        // A source file that cannot be read is skipped, but once a file has been read, failing to
        // read its written form ends the test.
        if (!document) continue;
        DKMutableDataRef data = DKDataCreateMutable();
        ASSERT_TRUE(SCXDocumentWriteToData(document.get(), data, nullptr));
        std::string written(reinterpret_cast<const char*>(DKDataGetBytePtr(data)), DKDataGetLength(data));
        // The bytes have been copied into the string by now, so the data object is no longer
        // needed.
        DKRelease(data);
        DKRef<SCXDocumentRef> reread = test::readDocument(written);
        ASSERT_TRUE(reread) << entry.path();
        ++compared;

        SVGRootNode* a = test::rootOf(document);
        SVGRootNode* b = test::rootOf(reread);
        std::string found;
        // The root is not passed to the tree comparison; its attributes are compared here without
        // those written from fields, and its children are walked separately below.
        auto rootAttributes = [](SVGRootNode* root) {
            // The size and view box are written from the root's fields.
            static const std::set<std::string> kFromFields = {"version", "xmlns",   "xmlns:xlink", "width",
                                                              "height",  "viewBox", "x",           "y"};
            auto list = root->attributes()->sorted(false);
            std::erase_if(list, [](const auto& info) { return kFromFields.count(info.first) != 0; });
            return list;
        };
        if (rootAttributes(a) != rootAttributes(b)) found = "root attributes";
        // Each check runs only while nothing has been found, so the first difference is the one
        // reported. Going up to the larger count catches a lost or added child: with 3 against 2,
        // the first two pairs are compared and i = 2 reports the count.
        for (size_t i = 0; found.empty() && i < std::max(a->children().size(), b->children().size()); ++i) {
            if (i >= a->children().size() || i >= b->children().size()) found = "root child count";
            else found = difference(a->children()[i], b->children()[i], "");
        }
        if (found.empty()) found = definitionsDifference(a, b);
        EXPECT_EQ(found, "") << entry.path().lexically_relative(folder);
        // And it draws the same picture.
        EXPECT_LE(mismatch(render(document.get()), render(reread.get())), 0.01)
            << entry.path().lexically_relative(folder);
    }
    // Guards against a pass that compared little or nothing, for instance if most files had been
    // skipped as unreadable.
    EXPECT_GT(compared, 100u);
}

// The content of links and switches survives writing: they were once read as
// empty elements, and writing the document back lost the artwork inside them.
TEST(RoundTrip, LinkAndSwitchContentIsKept) {
    DKRef<SCXDocumentRef> document = test::readDocument(
        test::svg("<a href='#top'><rect width='10' height='10' fill='red'/><g><circle r='3'/></g></a>"
                  "<switch><g requiredExtensions='x'><rect width='1' height='1'/></g><path d='M0 0L5 5'/></switch>"));
    ASSERT_TRUE(document);
    DKMutableDataRef data = DKDataCreateMutable();
    ASSERT_TRUE(SCXDocumentWriteToData(document.get(), data, nullptr));
    std::string written(reinterpret_cast<const char*>(DKDataGetBytePtr(data)), DKDataGetLength(data));
    DKRelease(data);
    DKRef<SCXDocumentRef> reread = test::readDocument(written);
    ASSERT_TRUE(reread) << written;
    SVGRootNode* root = test::rootOf(reread);
    // The counts are asserted before the children are indexed, so lost content ends the test with
    // the written text instead of reading past the end of a list.
    ASSERT_EQ(root->children().size(), 2u) << written;
    SVGNode* link = root->children()[0];
    SVGNode* choice = root->children()[1];
    EXPECT_EQ(link->name(), "a");
    ASSERT_EQ(link->children().size(), 2u) << written;
    EXPECT_EQ(link->children()[0]->name(), "rect");
    ASSERT_EQ(link->children()[1]->children().size(), 1u);
    EXPECT_EQ(link->children()[1]->children()[0]->name(), "circle");
    EXPECT_EQ(choice->name(), "switch");
    // Both branches must remain, including the one that asks for an extension: writing keeps the
    // whole switch, not just a chosen branch.
    ASSERT_EQ(choice->children().size(), 2u) << written;
    EXPECT_EQ(choice->children()[1]->name(), "path");
    // The names above show that the content is there; this also compares attributes and geometry
    // throughout the link's subtree.
    EXPECT_EQ(difference(test::rootOf(document)->children()[0], link, ""), "");
}

namespace {

// An element whose attribute is edited in code, however the document first set
// that attribute, and the value the edit gives it.
struct EditCase {
    const char* behaviour;
    const char* body; // holds the element with id "r"
    const char* attribute;
    const char* value;
};

// Each case must leave the middle of the 10 by 10 canvas opaque blue after the edit, because the
// test checks that pixel for all of them. The opacity case therefore starts out blue and has its
// opacity raised from 0.2 to 1.
const EditCase kEditCases[] = {
    {"an attribute set directly", "<rect id='r' width='10' height='10' fill='green'/>", "fill", "blue"},
    {"an attribute set by a class rule", "<style>.c{fill:green}</style><rect id='r' class='c' width='10' height='10'/>",
     "fill", "blue"},
    {"an attribute set by an id rule", "<style>#r{fill:green}</style><rect id='r' width='10' height='10'/>", "fill",
     "blue"},
    {"an attribute set by the style attribute",
     "<rect id='r' width='10' height='10' style='fill:green;stroke:red;stroke-width:4'/>", "fill", "blue"},
    {"an attribute set by an important rule over a style attribute",
     "<style>rect{fill:green !important}</style><rect id='r' width='10' height='10' style='fill:red'/>", "fill",
     "blue"},
    {"an attribute set by a rule on its element type",
     "<style>rect{opacity:0.2}</style><g><rect id='r' width='10' height='10' fill='blue'/></g>", "opacity", "1"},
    {"a group's attribute that its children inherit, set by a rule",
     "<style>.g{fill:green}</style><g id='r' class='g'><rect width='10' height='10'/></g>", "fill", "blue"},
};

} // namespace

// An edit survives writing and reading back: rules and the style attribute,
// written beside the edited attribute, do not win it back.
TEST(RoundTrip, EditedAttributesSurviveWritingAndReading) {
    for (const EditCase& edit : kEditCases) {
        SCOPED_TRACE(edit.behaviour);
        DKRef<SCXDocumentRef> document =
            test::readDocument(test::svg(edit.body, "width='10' height='10' viewBox='0 0 10 10'"));
        ASSERT_TRUE(document);
        SCXNodeRef element = SCXNodeFindChildWithCStringIdentifier(SCXDocumentGetRootNode(document.get()), "r");
        ASSERT_TRUE(element);
        SCXAttributeRef attribute = SCXAttributeCreateWithCString(SCXAtomFromString(edit.attribute), edit.value);
        SCXNodeSetAttribute(element, attribute);
        SCXAttributeRelease(attribute);
        // Drawn before writing, so it records what the edit itself looks like and serves as the
        // reference for the document read back.
        const std::vector<uint8_t> edited = render(document.get());

        DKMutableDataRef data = DKDataCreateMutable();
        ASSERT_TRUE(SCXDocumentWriteToData(document.get(), data, nullptr));
        std::string written(reinterpret_cast<const char*>(DKDataGetBytePtr(data)), DKDataGetLength(data));
        DKRelease(data);
        DKRef<SCXDocumentRef> reread = test::readDocument(written);
        ASSERT_TRUE(reread) << written;
        // No pixel may differ beyond the channel step here, unlike in the reference suite, which
        // allows one in a hundred.
        EXPECT_EQ(mismatch(edited, render(reread.get())), 0) << written;
        // The edit shows: the middle is the edited blue, fully opaque.
        EXPECT_EQ(edited[(32 * 64 + 32) * 4 + 2], 255);
        // Row 32, column 32 starts at byte (32 * 64 + 32) * 4 = 8320, which puts blue at 8322 and
        // alpha at 8323. The red stroke in the style case reaches 2 units inwards, about 13
        // pixels, so it stays clear of this one.
        EXPECT_EQ(edited[(32 * 64 + 32) * 4 + 3], 255);
    }
}
