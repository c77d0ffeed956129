#pragma once

// Serialises a document's root node, its definitions and its style sheet as SVG
// text through libxml2's in-memory text writer.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <DKFoundation/DKBase.h>

#include "nodes/SVGViewBoxNode.h"
#include "parsers/SVGStyle.h"
#include "reader/SVGStyleCascade.h"
#include "reader/SVGXMLParsing.h"
#include "writer/SVGWriterOptions.h"

struct _xmlTextWriter;
struct _xmlBuffer;

namespace scalvex {

class SVGShapeNode;

// Owning wrappers for libxml2's writer objects.
struct XMLTextWriterFree {
    void operator()(_xmlTextWriter* writer) const;
};
struct XMLBufferFree {
    void operator()(_xmlBuffer* buffer) const;
};

class SVGWriter {
public:
    static constexpr double kScalvexVersionNumber = 341;

    explicit SVGWriter(const SVGWriterOptions* options);
    ~SVGWriter();
    SVGWriter(const SVGWriter&) = delete;
    SVGWriter& operator=(const SVGWriter&) = delete;

    // The path gets "file://" in front unless it already has it.
    bool write(SVGRootNode* root, const char* path, const SVGStyle* style);
    // Appends the text to the data; what it held stays in front.
    bool write(SVGRootNode* root, DKMutableDataRef data, const SVGStyle* style);
    bool write(SVGRootNode* root, DKURLRef url, const SVGStyle* style);

private:
    using Sink = std::function<bool(const std::string&)>;

    bool writeStream(SVGRootNode* root, const SVGStyle* style, const Sink& sink);
    void cleanupStream();

    void writeComment(const std::string& text);
    void writeComment(const SVGNode* node);
    // False when the library refuses the name; nothing of the element is written then.
    // The attributes to be written, when given, are what style rules may match.
    bool writeBeginElement(const char* name, const std::vector<SVGAttributeMap::AttributeInfo>* attributes = nullptr);
    void writeEndElement();
    // The attributes of map to write for the element just begun: those of map,
    // with its style attribute rewritten where the written style sheet or the
    // style attribute itself would otherwise decide a property otherwise on
    // reading (an edit made to a property a rule or the style attribute sets).
    std::vector<SVGAttributeMap::AttributeInfo> attributesThatReadBack(
        const SVGAttributeMap* map, std::vector<SVGAttributeMap::AttributeInfo> sorted);
    void writeAttributes(const std::vector<SVGAttributeMap::AttributeInfo>& attributes);
    void writeAttribute(const char* name, const std::string& text);
    void writeAttributeAtom(const char* name, SVGAtom::Name value);
    void writeAttributeNumber(const char* name, double value);
    void writeAttributeRect(const char* name, const GXRect& rect);
    void writeAttributeLength(const char* name, SCXLength length, bool skipZero);
    void writeAttributeLength(const char* name, SCXLength length, SCXLength defaultLength);
    void writeAttribute(const char* name, const std::string& text, const std::string& defaultText);
    void writeRootAttributes();
    void writeText(const std::string& text);

    void writeNode(SVGNode* node);
    void writeShapeNode(SVGShapeNode* shape);
    void writeDefinitions();
    void writeGradients();
    void writeImage();
    void writeStyle();
    std::string styleSheetText() const;
    void writePatterns();
    void writeMask();
    void writeClipPaths();
    void writeFilters();
    template <typename T>
    void writeDefinitionsOfClass();

    const SVGWriterOptions* options_;
    SVGRootNode* root_ = nullptr;
    const SVGStyle* style_ = nullptr;
    // The rules of the style sheet as written, matched against the elements as
    // written: what reading the output will decide.
    SVGStyleCascade cascade_;
    // The elements begun and not ended, innermost last, and every element
    // written so far, while the cascade has rules (sibling selectors look back).
    std::vector<XMLNode*> openElements_;
    std::deque<XMLNode> writtenElements_;
    std::deque<std::vector<XMLAttribute>> writtenAttributes_;
    std::deque<std::string> writtenTexts_;
    // The writer is released before the buffer it writes into.
    std::unique_ptr<_xmlBuffer, XMLBufferFree> buffer_;
    std::unique_ptr<_xmlTextWriter, XMLTextWriterFree> writer_;
};

} // namespace scalvex
