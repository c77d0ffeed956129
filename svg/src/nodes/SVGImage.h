#pragma once

// An image element and what it shows: a raster image or a nested document,
// loaded by the reader (or handed over in code), or nothing. Its width and
// height are completed from the content's proportions when not written.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <GXGraphics/GXImage.h>

#include "nodes/SVGViewBoxNode.h"

namespace scalvex {

class SVGAttributeMap;
class SVGDocument;
class SVGImageLoader;
class SVGTextArena;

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
    bool readsEachAttributeAlone() const override { return true; }
    bool updatedSpecificAttribute(SVGAtom::Name name, SVGAttribute* attribute) override;
    bool readsAttribute(SVGAtom::Name name) const override;
    bool keepsWrittenText(SVGAtom::Name name, const char* text) const override;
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

    // The URL an href attribute names, made with no base. A data URL's is
    // made only when first asked for: its kilobytes are not parsed while a
    // document is read, nor at all when the image is never drawn. An image
    // and its copies share one, so it is made once between them.
    class HrefURL {
    public:
        // The URL of href is made at once unless href holds a data URL.
        static std::shared_ptr<HrefURL> Create(SVGAttribute* href);
        // The same for the href of map, null when it has none. An href still
        // held as text is not made into an attribute: its text stays where the
        // document's text lies (that arena retained), so a data URL's
        // kilobytes are not copied while the document is read.
        static std::shared_ptr<HrefURL> Create(SVGAttributeMap* map);
        ~HrefURL();
        HrefURL(const HrefURL&) = delete;
        HrefURL& operator=(const HrefURL&) = delete;

        // The URL, made when first asked for; null when the text is no URL.
        DKURLRef url();
        // Whether the text is a data URL: content that lies in the document.
        bool isData() const { return lazy_; }
        // Whether text is the text this URL is made from.
        bool isMadeFrom(const char* text) const;
        // Whether the text was found to be no URL.
        bool failed() const { return failed_.load(std::memory_order_acquire); }

    private:
        HrefURL(SVGAttribute* href, SVGTextArena* arena, const char* text);
        // The text the URL is made from, ended by a zero byte: the attribute's,
        // or one in the arena.
        const char* text() const { return source_ ? source_->stringValue().c_str() : text_; }
        void makeNowUnlessData();

        SVGRef<SVGAttribute> source_;
        // Retained while the text lies in it.
        SVGTextArena* arena_ = nullptr;
        const char* text_ = nullptr;
        std::once_flag made_;
        DKRef<DKURLRef> url_;
        std::atomic<bool> failed_{false};
        // Made when first asked for (a data URL), and told of then when it is no URL.
        bool lazy_ = false;
    };

    // The URL made from the href text, with no base; null when there is none
    // or the text is no URL. Borrowed.
    DKURLRef url() const { return href_ ? href_->url() : nullptr; }
    // Takes href as the URL of the href attribute it was made from (which the
    // node is about to be given), so it is not made a second time.
    void setHrefURL(std::shared_ptr<HrefURL> href);
    // The URL an href's text names, its whitespace dropped; null when the
    // text is no URL. The text is ended by a zero byte.
    static DKURLRef CreateURLFromHref(const char* text, DKURLRef base);
    // Whether an href's text is a data URL, whitespace aside: content that
    // lies in the document.
    static bool IsDataURLText(std::string_view text);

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
    void setContentToLoad(std::shared_ptr<HrefURL> href, std::shared_ptr<SVGImageLoader> loader);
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

    std::shared_ptr<HrefURL> href_;
    Kind kind_ = none;
    std::optional<GXImage> rasterImage_;
    SVGDocument* document_ = nullptr;
    bool showPlaceholder_;
    bool allowed_ = false;
    // What is still to be loaded, and the loader of the document it was read
    // with (shared by its images and their copies, so one decoded image
    // serves them all).
    std::shared_ptr<HrefURL> pending_;
    std::shared_ptr<SVGImageLoader> loader_;
    // Held while the content is loaded and while the node is copied.
    mutable std::mutex loadLock_;
};

} // namespace scalvex
