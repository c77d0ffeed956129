#pragma once

// Static text routines: numbers, number lists, trimming, splitting, transform
// lists, path data and the small CSS reader.

#include <cstdarg>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <GXGraphics/GXGeometry.h>

namespace scalvex {

class SVGAttributeMap;
class SVGNumberList;
class SVGPath;

class SVGParser {
public:
    // 1 when the number was written without ".", 0 otherwise.
    using GXFloatType = uint32_t;

    // Inline: called for every character of every attribute. White space is
    // the C locale's, whatever locale the process runs in.
    static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool IsAllowedSeparator(char c) { return c == ',' || IsSpace(c); }
    static bool IsDigitCharacter(char c);
    static bool StringBeginsWith(const char* text, const char* prefix);

    static bool ParseGXFloat(const char* text, double* value, const char** end = nullptr, GXFloatType* type = nullptr);
    static bool ParseGXFloatList(const char* text, const char** end, std::vector<double>* list);
    static bool ParseGXFloatList(const char* text, const char** end, SVGNumberList* list);
    static bool ParseBinary(const char* text, double* value, const char** end = nullptr, GXFloatType* type = nullptr);
    static bool ParseGXFloatListEllipticalArcCurve(const char* text, const char** end, std::vector<double>* list);

    static bool StripLeadingTrailingWhitespace(const char* text, size_t length, char* buffer, size_t capacity);
    static std::string StripLeadingTrailingWhitespace(const std::string& text);
    // The part of the text between its leading and trailing white space.
    static std::string_view TrimmedWhitespace(std::string_view text);
    // The text with every white space character taken out (references written
    // over several lines, such as long data: URLs).
    static std::string WithoutWhitespace(std::string_view text);
    // Where the first white space character of the text lies; its end when it has none.
    static const char* FirstSpace(const char* text, const char* end);

    static std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static std::string FormatStringV(const char* format, va_list args);

    static void GetSeparatedWhitespaceComponents(const char* text, std::vector<std::pair<int32_t, int32_t>>& out,
                                                 bool whitespaceOnly);
    // What the first parentheses hold, without surrounding spaces or one pair
    // of matching quotes.
    static bool GetParentheticalComponent(const char* text, std::string& out);
    static void GetComponentsSeparatedByDelimiters(const char* text, const char* delimiters,
                                                   std::vector<std::string>& out);
    static std::vector<std::string> ParseClassPropertyValue(const char* text);

    static std::vector<std::string> ParseRulesetList(const char* css);
    static std::vector<std::string> ParseSelectorListFromRuleset(const std::string& ruleset);
    static std::vector<std::string> ParseDeclarationBlockFromRuleset(const std::string& text, bool isStyleAttribute);
    // The name and the trimmed value of one declaration of a block; false when
    // it ends the block (it is empty or has no ':'). Either may be empty.
    static bool ParseDeclaration(const std::string& declaration, std::string* name, std::string* value);
    static void ParseDeclarationBlockIntoAttributeMap(const std::vector<std::string>& declarations,
                                                      SVGAttributeMap* map);

    static bool ParseTransforms(const char* text, GXAffineTransform* transform);
    static bool ParseTransformMatrix(const char* text, GXAffineTransform* transform, const char** end);
    static bool ParseTransformTranslate(const char* text, GXAffineTransform* transform, const char** end);
    static bool ParseTransformScale(const char* text, GXAffineTransform* transform, const char** end);
    static bool ParseTransformRotate(const char* text, GXAffineTransform* transform, const char** end);
    static bool ParseTransformSkewX(const char* text, GXAffineTransform* transform, const char** end);
    static bool ParseTransformSkewY(const char* text, GXAffineTransform* transform, const char** end);

    // New path owned by the caller, or null when a command's numbers are missing.
    static SVGPath* ParseCommandList(const char* text);
    // New path owned by the caller holding the commands read before the first
    // error (an unknown letter, numbers that are missing or do not come in
    // whole groups), as a shape's outline is drawn up to broken data.
    static SVGPath* ParseCommandListUpToError(const char* text);
};

} // namespace scalvex
