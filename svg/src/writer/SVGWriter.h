#pragma once

// Serialises a document's root node, its definitions and its style sheet as SVG
// text through libxml2's in-memory text writer.

#include <functional>
#include <memory>
#include <string>

#include <DKFoundation/DKBase.h>

#include "nodes/SVGViewBoxNode.h"
#include "parsers/SVGStyle.h"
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
    bool writeBeginElement(const char* name);
    void writeEndElement();
    void writeAttribute(const char* name, const std::string& text);
    void writeAttributeAtom(const char* name, SVGAtom::Name value);
    void writeAttributeNumber(const char* name, double value);
    void writeAttributeRect(const char* name, const GXRect& rect);
    void writeAttributeLength(const char* name, SCXLength length, bool skipZero);
    void writeAttributeLength(const char* name, SCXLength length, SCXLength defaultLength);
    void writeAttribute(const char* name, const std::string& text, const std::string& defaultText);
    void writeAttributeMap(const SVGAttributeMap* map);
    void writeRootAttributes();
    void writeText(const std::string& text);

    void writeNode(SVGNode* node);
    void writeShapeNode(SVGShapeNode* shape);
    void writeDefinitions();
    void writeGradients();
    void writeImage();
    void writeStyle();
    void writePatterns();
    void writeMask();
    void writeClipPaths();
    void writeFilters();
    template <typename T>
    void writeDefinitionsOfClass();

    const SVGWriterOptions* options_;
    SVGRootNode* root_ = nullptr;
    const SVGStyle* style_ = nullptr;
    // The writer is released before the buffer it writes into.
    std::unique_ptr<_xmlBuffer, XMLBufferFree> buffer_;
    std::unique_ptr<_xmlTextWriter, XMLTextWriterFree> writer_;
};

} // namespace scalvex
