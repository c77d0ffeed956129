#pragma once

// A read SVG document: its root node and the named styles its style sheets held.

#include <memory>

#include <DKFoundation/DKBase.h>

#include "nodes/SVGViewBoxNode.h"
#include "parsers/SVGStyle.h"
#include "reader/SVGReaderOptions.h"

namespace scalvex {

class SVGCanvas;

class SVGDocument : public DKRetained {
public:
    static constexpr const char* kSVGDocumentClassName = "SVGDocument";

    SVGDocument();
    ~SVGDocument() override;

    SVGRootNode* rootNode() const { return rootNode_; }
    SVGStyle* namedStyles() const { return namedStyles_.get(); }
    SCXColorSpace preferredColorSpace() const { return preferredColorSpace_; }

    bool read(DKDataRef data, const SVGReaderOptions* options);
    void addNamedStyle(const std::string& name, SVGAttributeMap* map);
    GXSize canvasSize() const;
    void validateSizes();
    void setPreferredColorSpace(SCXColorSpace space) { preferredColorSpace_ = space; }
    // The builder of this document, made on first request and kept.
    SVGCanvas* canvas();

private:
    SVGRootNode* rootNode_;
    std::unique_ptr<SVGStyle> namedStyles_;
    SCXColorSpace preferredColorSpace_ = kSCXColorSpaceSRGB;
    SVGCanvas* canvas_ = nullptr;
};

}  // namespace scalvex
