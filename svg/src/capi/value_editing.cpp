/*
 * Builds and edits the values of an SVG document from C: lengths, points, colours, attributes,
 * attribute maps, paths, paints and gradients. Plain structs are passed by value, while the rest
 * are reference-counted objects behind handles, which are resolved first and lead to null, false
 * or no action when they do not resolve. Gradient geometry is set by storing an attribute and then
 * re-deriving the gradient's fields from its attributes, so both views agree. Create functions
 * pass a reference to the caller, while handles read out of another object come without one.
 */
#include "Scalvex/SCXValueEditing.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Scalvex/SCXNode.h"
#include "Scalvex/SCXPaint.h"
#include "capi/Handles.h"
#include "log/SVGUtilities.h"
#include "nodes/SVGClipPath.h"
#include "nodes/SVGFilter.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGMask.h"
#include "nodes/SVGPattern.h"
#include "parsers/SVGPaint.h"
#include "parsers/SVGParser.h"
#include "parsers/SVGPath.h"
#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXColorSpace.h>

using namespace scalvex;

namespace {

// Performs the same conversion as RefFromObject and adds no reference. The name marks objects just
// created, whose first reference passes to the caller.
template <typename Ref>
Ref owned(DKRetained* object) {
    return RefFromObject<Ref>(object);
}

SCXAttributeRef attributeHandle(SVGAttribute* attribute) { return owned<SCXAttributeRef>(attribute); }

DKStringRef copyString(const std::string& text) {
    // The length is passed explicitly, so the copy does not depend on a terminating zero.
    return DKStringCreateWithBytes(text.data(), static_cast<DKIndex>(text.size()));
}

// Gradient geometry is kept as attributes and re-derived, so what is set here is
// also what the gradient writes and copies.
void setGradientAttribute(SCXGradientRef ref, SVGAttribute* attribute) {
    // Adopted before the handle is checked, so the attribute's first reference is also dropped on
    // the early return below.
    SVGRef<SVGAttribute> held = SVGRef<SVGAttribute>::adopt(attribute);
    auto* gradient = ObjectFromRef<SVGGradient>(ref);
    if (!gradient) return;
    gradient->setAttribute(attribute);
    // Must follow setAttribute, because it works from the attributes as they now stand. Without it
    // the new attribute would be stored while the fields kept their earlier values.
    gradient->updatedAttributes(gradient->attributes());
}

// Each coordinate becomes its own attribute and keeps its unit, so 50 percent is stored as a
// percentage and not resolved here. The fields are re-derived after each of the two, so in between
// the gradient has the new x with the old y.
void setGradientPoint(SCXGradientRef ref, SVGAtom::Name x, SVGAtom::Name y, SCXPoint point) {
    setGradientAttribute(ref, new SVGAttribute(x, point.x));
    setGradientAttribute(ref, new SVGAttribute(y, point.y));
}

// Indexed by the spread number callers pass. Reading a spread back gives the number that was set
// only while this order matches the gradient's own numbering.
const char* const kSpreadWords[] = {"pad", "reflect", "repeat"};

} // namespace

SCXLength SCXLengthMake(double value) { return SCXLength{value, kSCXLengthTypeNumber}; }

SCXLength SCXLengthMakeWithType(double value, int32_t unit) { return SCXLength{value, unit}; }

// The namespace qualifier is needed: the unqualified name would also match this function itself.
bool SCXLengthEqualToLength(SCXLength a, SCXLength b) { return scalvex::SCXLengthEqualToLength(a, b); }

double SCXLengthScaledLength(SCXLength length, double reference) {
    // Only percentages use the reference: 25 percent of 200 gives 25 * 200 / 100 = 50. A length in
    // another unit returns its bare number, with no conversion to user units.
    return length.type == kSCXLengthTypePercentage ? length.value * reference / 100 : length.value;
}

SCXPoint SCXPointMake(double x, double y) { return SCXPoint{SCXLengthMake(x), SCXLengthMake(y)}; }

SCXPoint SCXPointMakeWithTypes(double x, int32_t xUnit, double y, int32_t yUnit) {
    return SCXPoint{SCXLengthMakeWithType(x, xUnit), SCXLengthMakeWithType(y, yUnit)};
}

SCXPoint SCXPointMakeWithPoint(GXPoint point) { return SCXPointMake(point.x, point.y); }

bool SCXPointEqualToPoint(SCXPoint a, SCXPoint b) { return scalvex::SCXPointEqualToPoint(a, b); }

GXPoint SCXPointScaledPoint(SCXPoint point, double width, double height) {
    // Horizontal percentages are taken of the width and vertical ones of the height. For a 200 by
    // 80 box, the point (50%, 10) becomes (100, 10).
    return GXPoint(SCXLengthScaledLength(point.x, width), SCXLengthScaledLength(point.y, height));
}

SCXColor SCXColorCreateRGBA(double red, double green, double blue, double alpha) {
    return SCXColor{red, green, blue, alpha, kSCXColorSpaceSRGB};
}

// Components are stored as given, without clamping or conversion; the space only labels them.
SCXColor SCXColorCreateWithRGBA(SCXColorSpace space, double red, double green, double blue, double alpha) {
    return SCXColor{red, green, blue, alpha, space};
}

SCXColor SCXColorCreateDisplayP3(double red, double green, double blue, double alpha) {
    return SCXColor{red, green, blue, alpha, kSCXColorSpaceDisplayP3};
}

SCXColor SCXColorCreateFromCString(const char* text) {
    SVGColor color;
    // Null and unparsable text both give opaque black, which a caller cannot tell from text that
    // really names black.
    if (!text || !SVGColor::GetColorWithString(text, &color)) return SCXColorCreateRGBA(0, 0, 0, 1);
    // Text leads to one of two spaces, Display P3 or sRGB; the untagged and extended spaces do not
    // come out of here.
    SCXColorSpace space = color.isDisplayP3() ? kSCXColorSpaceDisplayP3 : kSCXColorSpaceSRGB;
    return SCXColor{color.red, color.green, color.blue, color.alpha, space};
}

// Null and empty names give 0 without a lookup.
SCXAtom SCXAtomFromCString(const char* name) { return name && *name ? SVGAtom::ToName(name) : 0; }

const char* SCXAtomGetCString(SCXAtom atom) { return SVGAtom::ToString(atom); }

DKStringRef SCXAtomCopyString(SCXAtom atom) {
    const char* name = SVGAtom::ToString(atom);
    return name ? DKStringCreateWithCString(name) : nullptr;
}

SCXAttributeRef SCXAttributeCreateWithCString(SCXAtom name, const char* text) {
    return text ? attributeHandle(new SVGAttribute(name, text)) : nullptr;
}

SCXAttributeRef SCXAttributeCreateWithString(SCXAtom name, DKStringRef text) {
    // If the string yields no C pointer, the callee's own null check turns that into a null
    // result. Empty text is not null and still makes an attribute.
    return text ? SCXAttributeCreateWithCString(name, DKStringGetCStringPtr(text)) : nullptr;
}

SCXAttributeRef SCXAttributeCreateWithAtom(SCXAtom name, SCXAtom value) {
    return attributeHandle(SVGAttribute::CreateKeyword(name, value));
}

SCXAttributeRef SCXAttributeCreateWithFloat(SCXAtom name, double value) {
    return attributeHandle(new SVGAttribute(name, value));
}

SCXAttributeRef SCXAttributeCreateWithFloats(SCXAtom name, const double* values, size_t count) {
    // Null is refused even with a count of 0, whereas a non-null pointer with a count of 0 makes
    // an attribute with an empty list.
    if (!values) return nullptr;
    return attributeHandle(new SVGAttribute(name, std::vector<double>(values, values + count)));
}

SCXAttributeRef SCXAttributeCreateWithLength(SCXAtom name, int32_t unit, double value) {
    return attributeHandle(new SVGAttribute(name, SCXLength{value, unit}));
}

SCXAttributeRef SCXAttributeCreateWithPoint(SCXAtom name, double x, double y) {
    return attributeHandle(new SVGAttribute(name, GXPoint(x, y)));
}

SCXAttributeRef SCXAttributeCreateWithRect(SCXAtom name, GXRect rect) {
    return attributeHandle(new SVGAttribute(name, rect));
}

SCXAttributeRef SCXAttributeCreateWithTransform(SCXAtom name, GXAffineTransform transform) {
    return attributeHandle(new SVGAttribute(name, transform));
}

SCXAttributeRef SCXAttributeCreateWithColor(SCXAtom name, SCXColor color) {
    return attributeHandle(new SVGAttribute(name, SVGColor::fromSCXColor(color)));
}

SCXAttributeRef SCXAttributeCreateWithFilter(SCXAtom name, SCXNodeRef filter) {
    auto* object = ObjectFromRef<SVGFilter>(filter);
    // The handle must resolve to a filter, not just to some node; otherwise no attribute is made.
    // The mask, gradient and clip path versions follow the same pattern.
    return object ? attributeHandle(new SVGAttribute(name, object)) : nullptr;
}

SCXAttributeRef SCXAttributeCreateWithMask(SCXAtom name, SCXNodeRef mask) {
    auto* object = ObjectFromRef<SVGMask>(mask);
    return object ? attributeHandle(new SVGAttribute(name, object)) : nullptr;
}

SCXAttributeRef SCXAttributeCreateWithGradient(SCXAtom name, SCXGradientRef gradient) {
    auto* object = ObjectFromRef<SVGGradient>(gradient);
    return object ? attributeHandle(new SVGAttribute(name, object)) : nullptr;
}

SCXAttributeRef SCXAttributeCreateWithClipPath(SCXAtom name, SCXNodeRef clipPath) {
    auto* object = ObjectFromRef<SVGClipPath>(clipPath);
    return object ? attributeHandle(new SVGAttribute(name, object)) : nullptr;
}

SCXAttributeRef SCXAttributeCreateWithPaint(SCXAtom name, SCXPaintRef paint) {
    auto* object = ObjectFromRef<SVGPaint>(paint);
    return object ? attributeHandle(new SVGAttribute(name, object)) : nullptr;
}

// Unlike the other create functions that take a handle, this one consumes it: after success the
// caller must not release the path. When the handle does not resolve, nothing is consumed. The
// attribute is built before the release because the caller's reference may be the last one.
SCXAttributeRef SCXAttributeCreateWithPath(SCXAtom name, SCXPathRef path) {
    auto* object = ObjectFromRef<SVGPath>(path);
    if (!object) return nullptr;
    auto* attribute = new SVGAttribute(name, object);
    // The caller's reference is taken over.
    object->release();
    return attributeHandle(attribute);
}

bool SCXAttributeGetLength(SCXAttributeRef attribute, SCXLength* length) {
    auto* object = ObjectFromRef<SVGAttribute>(attribute);
    SCXLength value{};
    // The value is read into a local first, so the caller's variable is untouched on failure. A
    // null output pointer is allowed and turns the call into a test of whether the attribute has
    // such a value. The rect, point and transform getters work alike.
    if (!object || !object->lengthValue(&value)) return false;
    if (length) *length = value;
    return true;
}

bool SCXAttributeGetRect(SCXAttributeRef attribute, GXRect* rect) {
    auto* object = ObjectFromRef<SVGAttribute>(attribute);
    GXRect value;
    if (!object || !object->rectValue(&value)) return false;
    if (rect) *rect = value;
    return true;
}

bool SCXAttributeGetPoint(SCXAttributeRef attribute, GXPoint* point) {
    auto* object = ObjectFromRef<SVGAttribute>(attribute);
    GXPoint value;
    if (!object || !object->pointValue(&value)) return false;
    if (point) *point = value;
    return true;
}

bool SCXAttributeGetTransform(SCXAttributeRef attribute, GXAffineTransform* transform) {
    auto* object = ObjectFromRef<SVGAttribute>(attribute);
    GXAffineTransform value;
    if (!object || !object->transformValue(&value)) return false;
    if (transform) *transform = value;
    return true;
}

bool SCXAttributeGetFilter(SCXAttributeRef attribute, SCXNodeRef* filter) {
    auto* object = ObjectFromRef<SVGAttribute>(attribute);
    SVGFilter* value = nullptr;
    // Success needs a non-null object as well as a true result, so true means there is a filter to
    // use. The mask, clip path and path getters apply the same rule.
    if (!object || !object->filterValue(&value) || !value) return false;
    // No reference is added, so the caller must not release this handle unless it has retained it.
    if (filter) *filter = RefFromObject<SCXNodeRef>(value);
    return true;
}

bool SCXAttributeGetMask(SCXAttributeRef attribute, SCXNodeRef* mask) {
    auto* object = ObjectFromRef<SVGAttribute>(attribute);
    SVGMask* value = nullptr;
    if (!object || !object->maskValue(&value) || !value) return false;
    if (mask) *mask = RefFromObject<SCXNodeRef>(value);
    return true;
}

bool SCXAttributeGetClipPath(SCXAttributeRef attribute, SCXNodeRef* clipPath) {
    auto* object = ObjectFromRef<SVGAttribute>(attribute);
    SVGClipPath* value = nullptr;
    if (!object || !object->clipPathValue(&value) || !value) return false;
    if (clipPath) *clipPath = RefFromObject<SCXNodeRef>(value);
    return true;
}

bool SCXAttributeGetPath(SCXAttributeRef attribute, SCXPathRef* path) {
    auto* object = ObjectFromRef<SVGAttribute>(attribute);
    SVGPath* value = nullptr;
    if (!object || !object->pathValue(&value) || !value) return false;
    if (path) *path = RefFromObject<SCXPathRef>(value);
    return true;
}

SCXAttributeMapRef SCXAttributeMapCreate(void) { return owned<SCXAttributeMapRef>(new SVGAttributeMap()); }

SCXAttributeMapRef SCXAttributeMapCopy(SCXAttributeMapRef map) {
    auto* object = ObjectFromRef<SVGAttributeMap>(map);
    // The copy is a new map that the caller owns, but it is shallow: the attributes themselves are
    // not duplicated.
    return object ? owned<SCXAttributeMapRef>(object->createShallowCopy()) : nullptr;
}

void SCXAttributeMapSetAttribute(SCXAttributeMapRef map, SCXAttributeRef attribute) {
    auto* object = ObjectFromRef<SVGAttributeMap>(map);
    auto* value = ObjectFromRef<SVGAttribute>(attribute);
    // The map is asked to retain, so the caller still owns its reference and must release it as
    // usual.
    if (object && value) object->setAttribute(value, SVGAttributeMap::retainAttribute);
}

void SCXAttributeMapRemoveAttribute(SCXAttributeMapRef map, SCXAtom name) {
    if (auto* object = ObjectFromRef<SVGAttributeMap>(map)) object->removeAttribute(name);
}

void SCXAttributeMapEnumerate(SCXAttributeMapRef map, SCXAttributeMapEnumerateCallback callback, void* context) {
    auto* object = ObjectFromRef<SVGAttributeMap>(map);
    if (!object || !callback) return;
    object->enumerate([&](SVGAtom::Name name, SVGAttribute*, bool* stop) {
        // The caller may change what it gets: a default shared by every
        // document is first made this map's own.
        callback(name, RefFromObject<SCXAttributeRef>(object->attributeForCaller(name)), stop, context);
    });
}

SCXPathRef SCXPathCreate(void) { return owned<SCXPathRef>(new SVGPath()); }

SCXPathCommandRef SCXPathAppendCommand(SCXPathRef path, uint32_t type) {
    auto* object = ObjectFromRef<SVGPath>(path);
    if (!object) return nullptr;
    auto* command = new SVGPathCommand(type);
    object->addCommand(command);
    // The path keeps the command from here on, so the creation reference is dropped. This has to
    // come after addCommand, or the command would be destroyed before the path had it.
    command->release();
    // Borrowed from the path: the caller fills it with SCXPathCommandAppendFloats or
    // SCXPathCommandAppendPoint and does not release it.
    return RefFromObject<SCXPathCommandRef>(command);
}

SCXPathRef SCXPathCreateWithPathDescription(DKStringRef description) {
    const char* text = description ? DKStringGetCStringPtr(description) : nullptr;
    // Empty text gives null and not an empty path; SCXPathCreate is the way to get one of those.
    if (!text || !*text) return nullptr;
    return owned<SCXPathRef>(SVGParser::ParseCommandList(text));
}

DKStringRef SCXPathCreatePathDescription(SCXPathRef path) {
    auto* object = ObjectFromRef<SVGPath>(path);
    return object ? copyString(object->createStringRepresentation()) : nullptr;
}

void SCXPathCommandAppendFloats(SCXPathCommandRef command, const double* values, size_t count) {
    auto* object = ObjectFromRef<SVGPathCommand>(command);
    // The numbers are copied into a vector, so the caller's array may be freed after the call.
    // Null values are ignored whatever the count.
    if (object && values) object->appendFloats(std::vector<double>(values, values + count));
}

void SCXPathCommandAppendPoint(SCXPathCommandRef command, double x, double y) {
    if (auto* object = ObjectFromRef<SVGPathCommand>(command)) object->appendPoint(GXPoint(x, y));
}

SCXPathRef SCXPathCreateWithGXPath(const GXPath* path) {
    return path ? owned<SCXPathRef>(SVGPathCreateWithGXPath(*path)) : nullptr;
}

SCXPaintRef SCXPaintCreateWithColor(SCXColor color) {
    return owned<SCXPaintRef>(new SVGPaint(SVGColor::fromSCXColor(color)));
}

SCXPaintRef SCXPaintCreateWithGradient(SCXGradientRef gradient) {
    auto* object = ObjectFromRef<SVGGradient>(gradient);
    return object ? owned<SCXPaintRef>(new SVGPaint(object)) : nullptr;
}

SCXPaintRef SCXPaintCreateWithPattern(SCXNodeRef pattern) {
    auto* object = ObjectFromRef<SVGPattern>(pattern);
    return object ? owned<SCXPaintRef>(new SVGPaint(object)) : nullptr;
}

bool SCXPaintIsVisible(SCXPaintRef paint) {
    auto* object = ObjectFromRef<SVGPaint>(paint);
    // Depends on the paint's kind and opacity alone. The colour's alpha is not looked at, so a
    // colour with alpha 0 does not by itself make this false.
    return object && object->kind() != SVGPaint::none && object->opacity() > 0;
}

SCXNodeRef SCXPaintGetPattern(SCXPaintRef paint) {
    auto* object = ObjectFromRef<SVGPaint>(paint);
    return object ? RefFromObject<SCXNodeRef>(object->patternValue()) : nullptr;
}

SCXGradientStopRef SCXGradientStopCreateWithColor(SCXColor color, double offset) {
    return owned<SCXGradientStopRef>(new SVGGradientStop(SVGColor::fromSCXColor(color), offset));
}

// Gradients are nodes, so their type ID is the one shared by nodes and cannot tell a gradient from
// another node. Retain and release go through the node functions for the same reason.
DKTypeID SCXGradientGetTypeID(void) { return SCXNodeGetTypeID(); }

SCXGradientRef SCXGradientRetain(SCXGradientRef gradient) { return SCXNodeRetain(gradient); }

void SCXGradientRelease(SCXGradientRef gradient) { SCXNodeRelease(gradient); }

SCXGradientRef SCXGradientCreate(int32_t type) {
    // Checked before the cast, so no value outside the two known kinds reaches the constructor.
    if (type != SVGGradient::linear && type != SVGGradient::radial) return nullptr;
    auto* gradient = new SVGGradient(static_cast<SVGGradient::Type>(type), nullptr);
    // Fields start at the SVG defaults, as for a gradient read without attributes.
    gradient->updatedAttributes(gradient->attributes());
    return RefFromObject<SCXGradientRef>(gradient);
}

void SCXGradientAddStop(SCXGradientRef gradient, SCXGradientStopRef stop) {
    auto* object = ObjectFromRef<SVGGradient>(gradient);
    auto* value = ObjectFromRef<SVGGradientStop>(stop);
    // Both handles must resolve, otherwise the gradient is left unchanged.
    if (object && value) object->addStop(value);
}

void SCXGradientSetStart(SCXGradientRef gradient, SCXPoint point) {
    setGradientPoint(gradient, atom::x1, atom::y1, point);
}
void SCXGradientSetEnd(SCXGradientRef gradient, SCXPoint point) {
    setGradientPoint(gradient, atom::x2, atom::y2, point);
}
void SCXGradientSetCenter(SCXGradientRef gradient, SCXPoint point) {
    setGradientPoint(gradient, atom::cx, atom::cy, point);
}
void SCXGradientSetFocal(SCXGradientRef gradient, SCXPoint point) {
    setGradientPoint(gradient, atom::fx, atom::fy, point);
}

void SCXGradientSetRadius(SCXGradientRef gradient, SCXLength radius) {
    setGradientAttribute(gradient, new SVGAttribute(atom::r, radius));
}

void SCXGradientSetSpreadMethod(SCXGradientRef gradient, uint32_t spread) {
    // Numbers past the end of the table leave the gradient as it was. For example, 1 stores
    // "reflect" while 3 is ignored. The bound follows the table's size.
    if (spread >= std::size(kSpreadWords)) return;
    setGradientAttribute(gradient, new SVGAttribute(atom::spreadMethod, kSpreadWords[spread]));
}

uint32_t SCXGradientGetSpread(SCXGradientRef gradient) { return SCXGradientGetSpreadMethod(gradient); }

void SCXGradientSetSpread(SCXGradientRef gradient, uint32_t spread) { SCXGradientSetSpreadMethod(gradient, spread); }

void SCXGradientSetGradientTransform(SCXGradientRef gradient, GXAffineTransform transform) {
    setGradientAttribute(gradient, new SVGAttribute(atom::gradientTransform, transform));
}

GXColorSpace* SCXColorSpaceCreateGXColorSpace(SCXColorSpace space) {
    switch (space) {
    case kSCXColorSpaceSRGB:
    // Untagged colours are treated as sRGB. An unknown space gives null instead, which
    // SCXColorCreateGXColor replaces with sRGB.
    case kSCXColorSpaceUntagged: return new GXColorSpace(GXColorSpace::sRGB());
    case kSCXColorSpaceDisplayP3: return new GXColorSpace(GXColorSpace::displayP3());
    case kSCXColorSpaceExtendedSRGB: return new GXColorSpace(GXColorSpace::extendedSRGB());
    default: return nullptr;
    }
}

// Pairs with SCXColorSpaceCreateGXColorSpace, which allocates with new. These objects are not
// reference-counted, so release each one exactly once.
void SCXGXColorSpaceRelease(GXColorSpace* space) { delete space; }

GXColor* SCXColorCreateGXColor(SCXColor color) {
    // The space is only needed while the colour is built and is deleted on return, so the caller
    // has just the colour to free, with SCXGXColorRelease.
    std::unique_ptr<GXColorSpace> space(SCXColorSpaceCreateGXColorSpace(color.colorSpace));
    if (!space) space.reset(SCXColorSpaceCreateGXColorSpace(kSCXColorSpaceSRGB));
    // The components go in unchanged, in the order red, green, blue, alpha. With the sRGB fallback
    // they are reinterpreted as sRGB, not converted to it.
    return new GXColor(*space, std::initializer_list<double>{color.red, color.green, color.blue, color.alpha});
}

void SCXGXColorRelease(GXColor* color) { delete color; }
