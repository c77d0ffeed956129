#pragma once

// One attribute: an atom name with a value that starts as text and is resolved
// on demand into numbers, a keyword, a paint, a path or a reference.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <GXGraphics/GXGeometry.h>

#include "Scalvex/SCXTypes.h"
#include "atoms/SVGAtom.h"
#include "parsers/SVGColor.h"
#include "parsers/SVGNumberList.h"
#include "runtime/DKRetained.h"
#include "runtime/SVGUnfairLock.h"

namespace scalvex {

class SVGPaint;
class SVGPath;
class SVGGradient;
class SVGPattern;
class SVGClipPath;
class SVGMask;
class SVGFilter;

class SVGAttribute : public DKRetained {
public:
    static constexpr const char* kSVGAttributeClassName = "SVGAttribute";
    // Made while a document is read (most are, for its shapes and references),
    // an attribute lies in its arena as its node and map do.
    SCALVEX_ALLOCATED_IN_DOCUMENT(kSVGAttributeClassName)

    enum Type : uint32_t {
        text = 0,
        numbers = 1,
        keyword = 2,
        paint = 3,
        path = 4,
        reference = 5,
        clipPath = 6,
        mask = 7,
        filter = 8,
    };
    // Unit codes of a single number.
    enum LengthType : uint32_t {
        plain = 0,
        em = 1,
        ex = 2,
        px = 3,
        in = 4,
        cm = 5,
        mm = 6,
        pt = 7,
        pc = 8,
        percent = 9,
    };

    SVGAttribute(SVGAtom::Name name, const char* text);
    SVGAttribute(SVGAtom::Name name, const std::string& text);
    SVGAttribute(SVGAtom::Name name, double number);
    SVGAttribute(SVGAtom::Name name, SCXLength length);
    SVGAttribute(SVGAtom::Name name, const GXRect& rect);
    SVGAttribute(SVGAtom::Name name, GXPoint point);
    SVGAttribute(SVGAtom::Name name, const std::vector<double>& numbers);
    SVGAttribute(SVGAtom::Name name, const std::vector<GXPoint>& points);
    SVGAttribute(SVGAtom::Name name, const GXAffineTransform& transform);
    // A keyword attribute: the value is an atom.
    static SVGAttribute* CreateKeyword(SVGAtom::Name name, SVGAtom::Name keyword);
    SVGAttribute(SVGAtom::Name name, SVGPaint* paint);
    SVGAttribute(SVGAtom::Name name, const SVGColor& color);
    SVGAttribute(SVGAtom::Name name, SVGGradient* gradient);
    SVGAttribute(SVGAtom::Name name, SVGPattern* pattern);
    SVGAttribute(SVGAtom::Name name, SVGPath* path);
    SVGAttribute(SVGAtom::Name name, SVGClipPath* clipPath);
    SVGAttribute(SVGAtom::Name name, SVGMask* mask);
    SVGAttribute(SVGAtom::Name name, SVGFilter* filter);
    SVGAttribute(const SVGAttribute& other);
    ~SVGAttribute() override;

    SVGAtom::Name name() const { return name_; }
    Type type() const { return type_; }

    bool floatValue(double* value);
    // A number, or a percentage as a share of one (opacities: 50% is 0.5).
    bool fractionValue(double* value);
    uint32_t lengthType();
    bool lengthValue(SCXLength* length);
    bool floatsValue(std::vector<double>* values);
    bool rectValue(GXRect* rect);
    bool pointValue(GXPoint* point);
    bool pointsValue(const std::vector<GXPoint>** points);
    bool transformValue(GXAffineTransform* transform);
    bool nameValue(SVGAtom::Name* keyword);
    bool paintValue(SVGPaint** paint);
    // The paint, first made this attribute's own when it is shared with others
    // (a default's): for callers that may change it in place.
    bool paintValueForChanging(SVGPaint** paint);
    bool pathValue(SVGPath** path);
    bool clipPathValue(SVGClipPath** clipPath);
    bool maskValue(SVGMask** mask);
    bool filterValue(SVGFilter** filter);
    bool urlValue(std::string* identifier);
    bool stringValueBeginsWith(const char* prefix) const;
    const std::string& stringValue();
    // The text as it stands, without producing one for typed values.
    const std::string& rawText() const { return text_; }
    // Keeps the text a typed value was made from (a resolved reference with
    // the fallback written after it).
    void keepWrittenText(const std::string& text) { text_ = text; }
    bool isEqual(SVGAttribute& other);
    // Held by more than one map since a map was copied (a use's copy of its
    // target): the attribute is never changed in place then, and a caller
    // who may change its paint is handed a copy of its own first
    // (SVGAttributeMap::attributeForCaller), as for a permanent default.
    void markShared() { shared_.store(true, std::memory_order_relaxed); }
    bool isShared() const { return shared_.load(std::memory_order_relaxed); }
    void print();

    bool resolveAsFloats();
    // What resolving text as numbers gives: the numbers and, for a single
    // number, its unit (lengthType is left alone otherwise); false when the
    // text reads as no numbers.
    static bool ParseNumbers(const char* text, SVGNumberList* numbers, uint32_t* lengthType);
    // What fractionValue and lengthValue read from numbers and their unit: a fraction
    // (false for no number or a NaN; a single percentage is a hundredth) and a length.
    static bool FractionOf(const SVGNumberList& numbers, uint32_t lengthType, double* value);
    static SCXLength LengthOf(const SVGNumberList& numbers, uint32_t lengthType);
    // The colour of a paint written as trimmed text; false for none, a reference and
    // text that is no colour.
    static bool ColorOfPaintText(const std::string& trimmed, SVGColor* color);
    bool resolveAsPath();
    bool resolveAsPaint();
    bool resolveAsName();
    bool resolveAsURL();
    bool resolveAsClipPath();
    bool resolveAsMask();
    bool resolveAsFilter();

private:
    SVGAttribute(SVGAtom::Name name, Type type);
    bool resolveAsFloatsLocked();
    // Takes the reference the caller made.
    void setObject(Type type, DKRetained* object);
    template <typename T>
    T* objectAs() const {
        return static_cast<T*>(object_.get());
    }

    SVGAtom::Name name_;
    std::string text_;
    Type type_ = text;
    SVGNumberList numbers_;
    SVGAtom::Name keyword_ = 0;
    SVGRef<DKRetained> object_;
    std::optional<std::vector<GXPoint>> points_;
    uint32_t lengthType_ = plain;
    SVGUnfairLock lock_;
    std::atomic<bool> shared_{false};
};

} // namespace scalvex
