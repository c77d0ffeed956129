#pragma once

// An image element and what it shows: a raster image or a nested document,
// loaded by the reader (or handed over in code), or nothing. Its width and
// height are completed from the content's proportions when not written.

#include <optional>

#include <GXGraphics/GXImage.h>

#include "nodes/SVGViewBoxNode.h"

namespace scalvex {

class SVGDocument;

class SVGImage : public SVGViewBoxNode {
public:
    // What an image holds.
    enum Kind : uint32_t { none = 0, raster = 1, document = 2 };

    SVGImage(bool showPlaceholder);
    // Holds the image; its viewBox is the image's pixel rectangle.
    explicit SVGImage(const GXImage& image);
    // Holds (retains) the document.
    explicit SVGImage(SVGDocument* nested);
    SVGImage(const SVGImage& other);
    ~SVGImage() override;

    SVGNode* copy() const override;
    void updatedAttributes(SVGAttributeMap* map) override;
    bool updatedSpecificAttribute(SVGAtom::Name name, SVGAttribute* attribute) override;
    bool readsAttribute(SVGAtom::Name name) const override;
    GXRect boundingBox(SCXNodeBoundingBoxOption option) override;
    bool hasWideGamutColor() override;
    bool hasMonochromeColor() override;
    void print() override;

    Kind kind() const { return kind_; }
    // The held content, borrowed; null unless the kind matches.
    const GXImage* rasterImage() const { return rasterImage_ ? &*rasterImage_ : nullptr; }
    SVGDocument* svgImage() const { return document_; }

    // The URL made from the href text, with no base; null when there is none
    // or the text is no URL. Borrowed.
    DKURLRef url() const { return url_; }
    // Takes url as the one made from the href attribute given (which the node
    // is about to be given): a long data URL is then not read a second time.
    void setURLMadeFrom(SVGAttribute* href, DKURLRef url);

    bool showPlaceholder() const { return showPlaceholder_; }
    bool allowedByReader() const { return allowed_; }
    void setAllowedByReader(bool allowed) { allowed_ = allowed; }

    // The size from the attributes, completed: a side not written follows the
    // content's proportions; without content and view box 300 x 150.
    void calcSize();

private:
    DKURLRef url_ = nullptr; // retained
    // The href attribute url_ was made from, when it was handed over.
    SVGRef<SVGAttribute> urlSource_;
    Kind kind_ = none;
    std::optional<GXImage> rasterImage_;
    SVGDocument* document_ = nullptr;
    bool showPlaceholder_;
    bool allowed_ = false;
};

} // namespace scalvex
