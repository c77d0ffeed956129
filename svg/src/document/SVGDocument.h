#pragma once

// A read SVG document: its root node and the named styles its style sheets held.

#include <memory>
#include <mutex>
#include <vector>

#include <DKFoundation/DKBase.h>

#include "nodes/SVGViewBoxNode.h"
#include "parsers/SVGStyle.h"
#include "parsers/SVGStyleSheet.h"
#include "reader/SVGReaderOptions.h"

namespace scalvex {

class SVGCanvas;

class SVGDocument : public DKRetained {
public:
    static constexpr const char* kSVGDocumentClassName = "SVGDocument";
    SCALVEX_ALLOCATED_WITH_HANDLE(kSVGDocumentClassName)

    SVGDocument();
    ~SVGDocument() override;

    // A document that is not read has an empty root, made when first asked
    // for; a read document has the reader's root (none when reading failed),
    // so reading never builds a root only to drop it.
    SVGRootNode* rootNode() const;
    // The named styles of the document's style sheets and those added since;
    // the sheets' are made when first asked for, as most documents read are
    // only drawn. Null when there are none.
    SVGStyle* namedStyles() const;
    SCXColorSpace preferredColorSpace() const { return preferredColorSpace_; }

    bool read(DKDataRef data, const SVGReaderOptions* options);
    void addNamedStyle(const std::string& name, SVGAttributeMap* map);
    GXSize canvasSize() const;
    void validateSizes();
    void setPreferredColorSpace(SCXColorSpace space) { preferredColorSpace_ = space; }
    // The builder of this document, made on first request and kept.
    SVGCanvas* canvas();

private:
    mutable SVGRef<SVGRootNode> rootNode_;
    mutable bool rootSettled_ = false;
    mutable std::mutex namedStylesLock_;
    mutable std::unique_ptr<SVGStyle> namedStyles_;
    // The sheets read whose rules are not named styles yet.
    mutable std::vector<SVGStyleSheet> unnamedSheets_;
    SCXColorSpace preferredColorSpace_ = kSCXColorSpaceSRGB;
    SVGRef<SVGCanvas> canvas_;
};

} // namespace scalvex
