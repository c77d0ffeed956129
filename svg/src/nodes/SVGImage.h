#pragma once

// An image element and what it shows: a raster image or a nested document,
// loaded by the reader (or handed over in code), or nothing. Its width and
// height are completed from the content's proportions when not written.

#include <memory>
#include <mutex>
#include <optional>

#include <GXGraphics/GXImage.h>

#include "nodes/SVGViewBoxNode.h"

namespace scalvex {

class SVGDocument;
class SVGImageLoader;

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

    // Content still to be loaded is loaded by the first of these (and by the
    // view box, the colour tests, a copy and a print).
    Kind kind() const {
        settle();
        return kind_;
    }
    // The held content, borrowed; null unless the kind matches.
    const GXImage* rasterImage() const {
        settle();
        return rasterImage_ ? &*rasterImage_ : nullptr;
    }
    SVGDocument* svgImage() const {
        settle();
        return document_;
    }

    // The URL made from the href text, with no base; null when there is none
    // or the text is no URL. Borrowed.
    DKURLRef url() const { return url_; }
    // Takes url as the one made from the href attribute given (which the node
    // is about to be given): a long data URL is then not read a second time.
    void setURLMadeFrom(SVGAttribute* href, DKURLRef url);
    // The URL an href's text names, its whitespace dropped; null when the
    // text is no URL.
    static DKURLRef CreateURLFromHref(const std::string& text, DKURLRef base);

    bool showPlaceholder() const {
        settle();
        return showPlaceholder_;
    }
    bool allowedByReader() const { return allowed_; }
    void setAllowedByReader(bool allowed) { allowed_ = allowed; }

    // The size from the attributes, completed: a side not written follows the
    // content's proportions; without content and view box 300 x 150.
    void calcSize();

    // Leaves the content behind url to be loaded by loader when it is first
    // asked for rather than now: for data in the document (a raster image or
    // a nested document), whose decoding costs more than reading the rest of
    // a document and is wasted on a document that is only measured or
    // written. Only for a node without content; one whose width or height is
    // not given loads it as soon as its size is completed, since that side
    // follows the content.
    void setContentToLoad(DKURLRef url, std::shared_ptr<SVGImageLoader> loader);
    // Whether content is still to be loaded.
    bool contentPending() const { return contentPending_.load(std::memory_order_acquire); }

protected:
    void settleContent() const override;

private:
    void settle() const {
        if (contentPending_.load(std::memory_order_acquire)) settleContent();
    }
    // The copy made while other's lock is held, so content being loaded on
    // another thread is either all in other or still all to be loaded.
    SVGImage(const SVGImage& other, const std::lock_guard<std::mutex>&);
    // The size completed from the content as it stands, loading nothing.
    void completeSize();

    DKURLRef url_ = nullptr; // retained
    // The href attribute url_ was made from, when it was handed over.
    SVGRef<SVGAttribute> urlSource_;
    Kind kind_ = none;
    std::optional<GXImage> rasterImage_;
    SVGDocument* document_ = nullptr;
    bool showPlaceholder_;
    bool allowed_ = false;
    // What is still to be loaded, and the loader of the document it was read
    // with (shared by its images and their copies, so one decoded image
    // serves them all).
    DKRef<DKURLRef> pendingURL_;
    std::shared_ptr<SVGImageLoader> loader_;
    // Held while the content is loaded and while the node is copied.
    mutable std::mutex loadLock_;
};

} // namespace scalvex
