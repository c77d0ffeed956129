/*
 * Holds one attribute's name and value, and turns text into numbers, a keyword, a paint, a path or
 * a referenced object when a getter first asks for that form. Such a getter takes lock_, runs a
 * resolve step that changes type_ and fills the matching member, and then reads that member. The
 * resolve steps start from text alone, so once an attribute has taken one form, a request for
 * another usually fails; a failed attempt leaves it as text for the next. The original text is
 * kept through all this, which is what urlValue and stringValue rely on.
 */
#include "attributes/SVGAttribute.h"

#include <cmath>
#include <cstdio>
#include <strings.h>

#include "log/SVGUtilities.h"
#include "nodes/SVGClipPath.h"
#include "nodes/SVGFilter.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGMask.h"
#include "nodes/SVGPattern.h"
#include "parsers/SVGPaint.h"
#include "parsers/SVGParser.h"
#include "parsers/SVGPath.h"

namespace scalvex {
namespace {

// The factor turns a number with this suffix into user units: 25.4mm is 25.4 * 72 / 25.4 = 72. The
// type is kept beside the number so that a reader can still resolve em and ex, whose factor of 1
// leaves the number as written.
struct Unit {
    const char* suffix;
    uint32_t type;
    double factor;
};

// One user unit is a point, 1/72 inch, as everything the suite draws is measured:
// an icon's asset sized in points, millimetres or inches keeps that size in the
// icon. A pica is 12 points. Font- and viewport-relative units are resolved by
// the reader, which knows the font size and the viewport.
const Unit kUnits[] = {
    {"em", SVGAttribute::em, 1},  {"ex", SVGAttribute::ex, 1},         {"px", SVGAttribute::px, 1},
    {"in", SVGAttribute::in, 72}, {"cm", SVGAttribute::cm, 72 / 2.54}, {"mm", SVGAttribute::mm, 72 / 25.4},
    {"pt", SVGAttribute::pt, 1},  {"pc", SVGAttribute::pc, 12},
};

// Writes six significant digits for each number, so 1234567 becomes "1.23457e+06" and the text may
// not read back to the exact value. An empty list gives an empty text.
std::string formatNumbers(const SVGNumberList& numbers) {
    std::string text;
    for (double n : numbers) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g ", n);
        text += buffer;
    }
    // Drops the space that follows the last number.
    return SVGParser::StripLeadingTrailingWhitespace(text);
}

} // namespace

// The constructors for typed values delegate here with their type and then fill the member that
// belongs to it. They mostly leave text_ empty, which tells stringValue to make the text on
// demand.
SVGAttribute::SVGAttribute(SVGAtom::Name name, Type type)
    : DKRetained(kSVGAttributeClassName, InHandle{}), name_(name), type_(type) {}

// Text attributes, one for every attribute read, take their text as they are
// made rather than assigning it to an empty string.
SVGAttribute::SVGAttribute(SVGAtom::Name name, const char* text)
    : DKRetained(kSVGAttributeClassName, InHandle{}), name_(name), text_(text ? text : ""), type_(SVGAttribute::text) {}

// The enumerator is qualified because the parameter named text hides it.
SVGAttribute::SVGAttribute(SVGAtom::Name name, const std::string& text)
    : DKRetained(kSVGAttributeClassName, InHandle{}), name_(name), text_(text), type_(SVGAttribute::text) {}

SVGAttribute::SVGAttribute(SVGAtom::Name name, double number) : SVGAttribute(name, numbers) {
    numbers_.push_back(number);
}

// A percentage is stored as written, 50 for 50%; fractionValue does the division by 100.
SVGAttribute::SVGAttribute(SVGAtom::Name name, SCXLength length) : SVGAttribute(name, numbers) {
    numbers_.push_back(length.value);
    lengthType_ = length.type == kSCXLengthTypePercentage ? percent : plain;
}

// rectValue reads the four numbers back in this order.
SVGAttribute::SVGAttribute(SVGAtom::Name name, const GXRect& rect) : SVGAttribute(name, numbers) {
    numbers_ = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

SVGAttribute::SVGAttribute(SVGAtom::Name name, GXPoint point) : SVGAttribute(name, numbers) {
    numbers_ = {point.x, point.y};
}

SVGAttribute::SVGAttribute(SVGAtom::Name name, const std::vector<double>& list) : SVGAttribute(name, numbers) {
    numbers_ = list;
}

// Only the flat number list is stored; pointsValue builds its own point list from it at the first
// request.
SVGAttribute::SVGAttribute(SVGAtom::Name name, const std::vector<GXPoint>& points) : SVGAttribute(name, numbers) {
    std::vector<double> list;
    SVGUtilities::GXPointListConvertToFloatList(points, list);
    numbers_ = list;
}

// The text is written at once because stringValue would otherwise list six bare numbers without
// "matrix(...)". The component order is the one ParseNumbers stores and transformValue reads.
SVGAttribute::SVGAttribute(SVGAtom::Name name, const GXAffineTransform& t) : SVGAttribute(name, numbers) {
    numbers_ = {t.a, t.b, t.c, t.d, t.tx, t.ty};
    text_ = SVGParser::FormatString("matrix(%g %g %g %g %g %g)", t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// Returns a new attribute that belongs to the caller. A keyword number without a name gets an
// empty text, as a std::string must not be assigned a null pointer.
SVGAttribute* SVGAttribute::CreateKeyword(SVGAtom::Name name, SVGAtom::Name keywordValue) {
    auto* attribute = new SVGAttribute(name, keyword);
    attribute->keyword_ = keywordValue;
    const char* keywordText = SVGAtom::ToString(keywordValue);
    attribute->text_ = keywordText ? keywordText : "";
    return attribute;
}

// Takes over the reference that comes with a newly made object, so callers pass the result of new
// and do not release it. An object owned by someone else must be retained instead, as the
// constructors taking a path, mask or filter do.
void SVGAttribute::setObject(Type type, DKRetained* object) {
    type_ = type;
    object_ = SVGRef<DKRetained>::adopt(object);
}

SVGAttribute::SVGAttribute(SVGAtom::Name name, SVGPaint* p) : SVGAttribute(name, paint) {
    object_ = SVGRef<DKRetained>::retain(p);
}

SVGAttribute::SVGAttribute(SVGAtom::Name name, const SVGColor& color) : SVGAttribute(name, paint) {
    setObject(paint, new SVGPaint(color));
}

// The gradient is wrapped in a paint, so the attribute has type paint and is read through
// paintValue.
SVGAttribute::SVGAttribute(SVGAtom::Name name, SVGGradient* gradient) : SVGAttribute(name, paint) {
    setObject(paint, new SVGPaint(gradient));
}

SVGAttribute::SVGAttribute(SVGAtom::Name name, SVGPattern* pattern) : SVGAttribute(name, paint) {
    setObject(paint, new SVGPaint(pattern));
}

SVGAttribute::SVGAttribute(SVGAtom::Name name, SVGPath* p) : SVGAttribute(name, path) {
    object_ = SVGRef<DKRetained>::retain(p);
}

SVGAttribute::SVGAttribute(SVGAtom::Name name, SVGClipPath* c) : SVGAttribute(name, clipPath) {
    object_ = SVGRef<DKRetained>::retain(c);
}

SVGAttribute::SVGAttribute(SVGAtom::Name name, SVGMask* m) : SVGAttribute(name, mask) {
    object_ = SVGRef<DKRetained>::retain(m);
}

SVGAttribute::SVGAttribute(SVGAtom::Name name, SVGFilter* f) : SVGAttribute(name, filter) {
    object_ = SVGRef<DKRetained>::retain(f);
}

// The copy starts without points_, which pointsValue builds again when asked.
SVGAttribute::SVGAttribute(const SVGAttribute& other)
    : DKRetained(other, InHandle{}), name_(other.name_), text_(other.text_), type_(other.type_),
      numbers_(other.numbers_), keyword_(other.keyword_), lengthType_(other.lengthType_) {
    // A paint or path is copied so that a change made through one attribute does not show in the
    // other.
    switch (type_) {
    case paint:
        // A permanent paint is shared until it is handed out for changing.
        if (other.object_ && other.object_->isPermanent()) object_ = other.object_;
        else setObject(paint, new SVGPaint(*other.objectAs<SVGPaint>()));
        break;
    case path: setObject(path, new SVGPath(*other.objectAs<SVGPath>())); break;
    // Definitions are shared, not copied: a tree copied for a use element would
    // otherwise copy every definition it refers to once per reference.
    case clipPath:
    case mask:
    case filter: object_ = other.object_; break;
    default: break;
    }
}

SVGAttribute::~SVGAttribute() = default;

// The caller must hold lock_. When the text does not parse, type_, numbers_ and lengthType_ stay
// as they were, so the attribute can still resolve to another form.
bool SVGAttribute::resolveAsFloatsLocked() {
    if (type_ == numbers) return true;
    if (type_ != text || !ParseNumbers(text_.c_str(), &numbers_, &lengthType_)) return false;
    type_ = numbers;
    return true;
}

// Reads a number list first, then a transform. "1in" gives the list {72} with type in, and "50%"
// gives {50} with type percent. The outputs are written only when parsing succeeds.
bool SVGAttribute::ParseNumbers(const char* text, SVGNumberList* numbers, uint32_t* lengthType) {
    SVGNumberList list;
    const char* end = nullptr;
    if (SVGParser::ParseGXFloatList(text, &end, &list)) {
        // A unit is read only after a single number; for a longer list lengthType is left
        // untouched.
        if (list.size() == 1) {
            while (*end && SVGParser::IsSpace(*end)) ++end;
            uint32_t unit = plain;
            double factor = 1;
            if (*end) {
                bool matched = false;
                for (const Unit& u : kUnits) {
                    if (strcasecmp(end, u.suffix) == 0) {
                        unit = u.type;
                        factor = u.factor;
                        matched = true;
                        break;
                    }
                }
                // A percentage keeps factor 1, since what it is a percentage of is not known here.
                // Any other unmatched remainder leaves the number as written, with type plain.
                if (!matched && *end == '%') unit = percent;
            }
            *lengthType = unit;
            list[0] *= factor;
        }
        *numbers = std::move(list);
        return true;
    }
    // Reached when the text is no number list, as with "translate(10 20)", which is stored as 1 0
    // 0 1 10 20.
    GXAffineTransform t;
    if (SVGParser::ParseTransforms(text, &t)) {
        *numbers = {t.a, t.b, t.c, t.d, t.tx, t.ty};
        return true;
    }
    return false;
}

// For callers that do not hold lock_; the methods here that already hold it call
// resolveAsFloatsLocked, so that it is not taken twice.
bool SVGAttribute::resolveAsFloats() {
    std::lock_guard guard(lock_);
    return resolveAsFloatsLocked();
}

// Gives the first number, with absolute units already converted: 72 for "1in", but 50 for "50%".
// The list may be empty even when resolving succeeds, hence the second test.
bool SVGAttribute::floatValue(double* value) {
    std::lock_guard guard(lock_);
    if (!resolveAsFloatsLocked() || numbers_.empty()) return false;
    if (value) *value = numbers_[0];
    return true;
}

// Works on its arguments alone, so it also serves numbers that come straight from ParseNumbers. A
// lone 50% gives 0.5; nothing is clamped, so 150% gives 1.5. NaN is refused.
bool SVGAttribute::FractionOf(const SVGNumberList& numbers, uint32_t lengthType, double* value) {
    if (numbers.empty() || std::isnan(numbers[0])) return false;
    if (value) *value = lengthType == percent && numbers.size() == 1 ? numbers[0] / 100 : numbers[0];
    return true;
}

// The list must not be empty; lengthValue checks that first. Every unit but percent becomes a
// plain number, so "1in" is 72, and "2em" is 2 with its unit readable only through lengthType.
SCXLength SVGAttribute::LengthOf(const SVGNumberList& numbers, uint32_t lengthType) {
    return SCXLength{numbers[0], lengthType == percent ? kSCXLengthTypePercentage : kSCXLengthTypeNumber};
}

// Expects text without surrounding spaces. "none" and "url(" references are valid paints but no
// colours, so they are refused before the colour parser sees them.
bool SVGAttribute::ColorOfPaintText(const std::string& trimmed, SVGColor* color) {
    if (strcasecmp(trimmed.c_str(), "none") == 0 || SVGParser::StringBeginsWith(trimmed.c_str(), "url(")) return false;
    return SVGColor::GetColorWithString(trimmed.c_str(), color);
}

bool SVGAttribute::fractionValue(double* value) {
    std::lock_guard guard(lock_);
    return resolveAsFloatsLocked() && FractionOf(numbers_, lengthType_, value);
}

uint32_t SVGAttribute::lengthType() {
    std::lock_guard guard(lock_);
    if (!resolveAsFloatsLocked() || numbers_.empty()) return 0;
    return lengthType_;
}

bool SVGAttribute::lengthValue(SCXLength* length) {
    std::lock_guard guard(lock_);
    if (!resolveAsFloatsLocked() || numbers_.empty()) return false;
    if (length) *length = LengthOf(numbers_, lengthType_);
    return true;
}

// Unlike the getters for single values, this one succeeds with an empty list.
bool SVGAttribute::floatsValue(std::vector<double>* values) {
    std::lock_guard guard(lock_);
    if (!resolveAsFloatsLocked()) return false;
    if (values) *values = numbers_.toVector();
    return true;
}

// Needs at least four numbers and ignores the rest.
bool SVGAttribute::rectValue(GXRect* rect) {
    std::lock_guard guard(lock_);
    if (!resolveAsFloatsLocked() || numbers_.size() < 4) return false;
    if (rect) *rect = GXRect(numbers_[0], numbers_[1], numbers_[2], numbers_[3]);
    return true;
}

bool SVGAttribute::pointValue(GXPoint* point) {
    std::lock_guard guard(lock_);
    if (!resolveAsFloatsLocked() || numbers_.size() < 2) return false;
    if (point) *point = GXPoint(numbers_[0], numbers_[1]);
    return true;
}

// The pointer handed out refers to points_, which is built once and then reused, so it must not
// outlive the attribute.
bool SVGAttribute::pointsValue(const std::vector<GXPoint>** points) {
    std::lock_guard guard(lock_);
    if (!points_) {
        if (!resolveAsFloatsLocked() || numbers_.size() < 2) return false;
        points_.emplace();
        SVGUtilities::GXPointListFromFloats(numbers_.data(), numbers_.size(), *points_);
    }
    if (points) *points = &*points_;
    return true;
}

// Exactly six numbers are required, but they need not come from a transform text: the plain list
// "1 0 0 1 10 20" is accepted too.
bool SVGAttribute::transformValue(GXAffineTransform* transform) {
    std::lock_guard guard(lock_);
    if (!resolveAsFloatsLocked() || numbers_.size() != 6) return false;
    if (transform)
        *transform = GXAffineTransform(numbers_[0], numbers_[1], numbers_[2], numbers_[3], numbers_[4], numbers_[5]);
    return true;
}

// The caller must hold lock_. Any non-empty text succeeds and becomes a keyword, even a word that
// is not in the table, so after this call the same text can no longer resolve to numbers, a paint
// or a path.
bool SVGAttribute::resolveAsName() {
    if (type_ == keyword) return true;
    if (type_ != text || text_.empty()) return false;
    // Keywords are looked up, never registered: an unknown word reads as 0.
    std::string trimmed = SVGParser::StripLeadingTrailingWhitespace(text_);
    // HasAtom is asked first because ToName adds a name it does not find.
    keyword_ = SVGAtom::HasAtom(trimmed.c_str()) ? SVGAtom::ToName(trimmed.c_str()) : 0;
    type_ = keyword;
    return true;
}

bool SVGAttribute::nameValue(SVGAtom::Name* value) {
    std::lock_guard guard(lock_);
    if (!resolveAsName()) return false;
    if (value) *value = keyword_;
    return true;
}

// The caller must hold lock_. "none" in any case becomes an empty paint and a colour text a colour
// paint. A "url(" text fails and stays text, so the caller can go on to urlValue for the
// identifier.
bool SVGAttribute::resolveAsPaint() {
    if (type_ == paint) return true;
    if (type_ != text) return false;
    std::string trimmed = SVGParser::StripLeadingTrailingWhitespace(text_);
    if (strcasecmp(trimmed.c_str(), "none") == 0) {
        setObject(paint, new SVGPaint());
        return true;
    }
    SVGColor color;
    if (!ColorOfPaintText(trimmed, &color)) return false;
    setObject(paint, new SVGPaint(color));
    return true;
}

bool SVGAttribute::paintValue(SVGPaint** value) {
    std::lock_guard guard(lock_);
    if (!resolveAsPaint()) return false;
    if (value) *value = objectAs<SVGPaint>();
    return true;
}

// Hands out a paint the caller may modify, which is why it refuses attributes that are permanent
// or shared.
bool SVGAttribute::paintValueForChanging(SVGPaint** value) {
    // A default shared by every document is never changed: callers are handed
    // a map's own copy of it (SVGAttributeMap::attributeForCaller).
    if (isPermanent() || isShared()) return false;
    std::lock_guard guard(lock_);
    if (!resolveAsPaint()) return false;
    // A permanent paint may be in use by other attributes, so it is replaced by a private copy
    // before it is handed out. The copy is complete before setObject lets go of the old paint.
    if (object_ && object_->isPermanent()) setObject(paint, new SVGPaint(*objectAs<SVGPaint>()));
    if (value) *value = objectAs<SVGPaint>();
    return true;
}

// The caller must hold lock_. The parsed path arrives with a reference of its own, which setObject
// takes over.
bool SVGAttribute::resolveAsPath() {
    if (type_ == path) return true;
    if (type_ != text) return false;
    SVGPath* parsed = SVGParser::ParseCommandListUpToError(text_.c_str());
    if (!parsed) return false;
    setObject(path, parsed);
    return true;
}

bool SVGAttribute::pathValue(SVGPath** value) {
    std::lock_guard guard(lock_);
    if (!resolveAsPath()) return false;
    if (value) *value = objectAs<SVGPath>();
    return true;
}

// Changes only the type: no object is made, and the target's identifier is still read from text_.
bool SVGAttribute::resolveAsURL() {
    if (type_ == reference) return true;
    if (type_ != text || !SVGParser::StringBeginsWith(text_.c_str(), "url(")) return false;
    type_ = reference;
    return true;
}

// The caller must hold lock_. The new object is made from nullptr, not looked up, as this step
// knows no document; urlValue supplies the identifier for finding the real definition. The mask
// and filter steps work the same way.
bool SVGAttribute::resolveAsClipPath() {
    if (type_ == clipPath) return true;
    if (type_ != text || !SVGParser::StringBeginsWith(text_.c_str(), "url(")) return false;
    setObject(clipPath, new SVGClipPath(nullptr));
    return true;
}

bool SVGAttribute::resolveAsMask() {
    if (type_ == mask) return true;
    if (type_ != text || !SVGParser::StringBeginsWith(text_.c_str(), "url(")) return false;
    setObject(mask, new SVGMask(nullptr));
    return true;
}

bool SVGAttribute::resolveAsFilter() {
    if (type_ == filter) return true;
    if (type_ != text || !SVGParser::StringBeginsWith(text_.c_str(), "url(")) return false;
    setObject(filter, new SVGFilter(nullptr));
    return true;
}

bool SVGAttribute::clipPathValue(SVGClipPath** value) {
    std::lock_guard guard(lock_);
    if (!resolveAsClipPath()) return false;
    if (value) *value = objectAs<SVGClipPath>();
    return true;
}

bool SVGAttribute::maskValue(SVGMask** value) {
    std::lock_guard guard(lock_);
    if (!resolveAsMask()) return false;
    if (value) *value = objectAs<SVGMask>();
    return true;
}

bool SVGAttribute::filterValue(SVGFilter** value) {
    std::lock_guard guard(lock_);
    if (!resolveAsFilter()) return false;
    if (value) *value = objectAs<SVGFilter>();
    return true;
}

// Turns "url(#a)" into "a" and returns true. For a target that does not start with '#', the
// identifier receives the text between the parentheses but the result is false.
bool SVGAttribute::urlValue(std::string* identifier) {
    std::lock_guard guard(lock_);
    // A reference attribute keeps its text whatever value it resolved to.
    if (!SVGParser::StringBeginsWith(text_.c_str(), "url(")) return false;
    // A text attribute becomes a reference here, after which clipPathValue, maskValue and
    // filterValue refuse it; ask for those objects first if they are needed. An attribute already
    // resolved to one keeps its type.
    if (type_ == text) type_ = reference;
    std::string inside;
    SVGParser::GetParentheticalComponent(text_.c_str(), inside);
    if (identifier) *identifier = inside;
    if (inside.empty() || inside[0] != '#') return false;
    if (identifier) identifier->erase(0, 1);
    return true;
}

// Tests the stored text only, so an attribute made from numbers matches no real prefix until
// stringValue has made its text.
bool SVGAttribute::stringValueBeginsWith(const char* prefix) const {
    return SVGParser::StringBeginsWith(text_.c_str(), prefix);
}

// Text that is already there is returned as first written, even after the value was resolved.
// Otherwise it is made from the value and kept, so the work is done once.
const std::string& SVGAttribute::stringValue() {
    std::lock_guard guard(lock_);
    if (!text_.empty()) return text_;
    switch (type_) {
    case numbers:
        // formatNumbers knows no units, so a single percentage goes another way to keep its sign.
        if (lengthType_ == percent && numbers_.size() == 1) {
            text_ = SVGUtilities::SCXLengthToString(SCXLength{numbers_[0], kSCXLengthTypePercentage});
        } else {
            text_ = formatNumbers(numbers_);
        }
        break;
    case paint: text_ = objectAs<SVGPaint>()->createStringRepresentation(); break;
    case path: text_ = objectAs<SVGPath>()->createStringRepresentation(); break;
    case clipPath: text_ = objectAs<SVGClipPath>()->createStringRepresentation(); break;
    case mask: text_ = objectAs<SVGMask>()->createStringRepresentation(); break;
    case filter: text_ = objectAs<SVGFilter>()->createStringRepresentation(); break;
    default: break;
    }
    return text_;
}

// Compares resolved values only: two text attributes are unequal even when their texts match, so
// false does not prove a difference. Both sides must have been resolved to the same type
// beforehand.
bool SVGAttribute::isEqual(SVGAttribute& other) {
    std::lock_guard guard(lock_);
    if (type_ == text || type_ != other.type_) return false;
    switch (type_) {
    case numbers:
        if (numbers_.size() != other.numbers_.size()) return false;
        // Values must match exactly, without a tolerance, and a list holding NaN is not even equal
        // to itself.
        for (size_t i = 0; i < numbers_.size(); ++i)
            if (!(numbers_[i] == other.numbers_[i])) return false;
        return true;
    case keyword: return keyword_ == other.keyword_;
    case paint: return objectAs<SVGPaint>()->isEqual(*other.objectAs<SVGPaint>());
    // Paths and references are not compared and count as different.
    case path:
    case reference: return false;
    default: SVGUtilities::error("isEqual(): Unexpected expected type: %d", static_cast<int>(type_)); return false;
    }
}

// Prints text_ as it stands without making it, so an attribute built from a number shows nothing
// after the colon until stringValue has run.
void SVGAttribute::print() {
    const char* name = SVGAtom::ToString(name_);
    SVGUtilities::print("%s: %s", name ? name : "", text_.c_str());
}

} // namespace scalvex
