#include "nodes/SVGImage.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "attributes/SVGAttributeMap.h"
#include "attributes/SVGTextArena.h"
#include "document/SVGDocument.h"
#include "log/SVGUtilities.h"
#include "parsers/SVGParser.h"
#include "reader/SVGImageLoader.h"

namespace scalvex {

namespace {
constexpr double kNoSize = std::numeric_limits<double>::quiet_NaN();
} // namespace

SVGImage::SVGImage(bool showPlaceholder) : SVGViewBoxNode(atom::image), showPlaceholder_(showPlaceholder) {
    setSize(GXSize(kNoSize, kNoSize));
    calcSize();
}

SVGImage::SVGImage(const GXImage& image)
    : SVGViewBoxNode(atom::image), kind_(raster), rasterImage_(image), showPlaceholder_(false) {
    setViewBox(GXRect(0, 0, image.size().width, image.size().height));
    setSize(GXSize(kNoSize, kNoSize));
    calcSize();
}

SVGImage::SVGImage(SVGDocument* nested)
    : SVGViewBoxNode(atom::image), kind_(nested ? document : none), document_(DKRetained::retain(nested)),
      showPlaceholder_(false) {
    setSize(GXSize(kNoSize, kNoSize));
    calcSize();
}

std::shared_ptr<SVGImage::HrefURL> SVGImage::HrefURL::Create(SVGAttribute* href) {
    std::shared_ptr<HrefURL> made(new HrefURL(href, nullptr, nullptr));
    made->makeNowUnlessData();
    return made;
}

std::shared_ptr<SVGImage::HrefURL> SVGImage::HrefURL::Create(SVGAttributeMap* map) {
    if (!map || !map->hasAttribute(atom::href)) return nullptr;
    const char* written = map->writtenText(atom::href);
    if (!written || !map->textArena()) return Create(map->attribute(atom::href));
    std::shared_ptr<HrefURL> made(new HrefURL(nullptr, map->textArena(), written));
    made->makeNowUnlessData();
    return made;
}

SVGImage::HrefURL::HrefURL(SVGAttribute* href, SVGTextArena* arena, const char* text)
    : source_(SVGRef<SVGAttribute>::retain(href)), arena_(arena ? arena->retain() : nullptr), text_(text) {}

SVGImage::HrefURL::~HrefURL() {
    if (arena_) arena_->release();
}

void SVGImage::HrefURL::makeNowUnlessData() {
    // A reference to anything else is short: it is made now, and a text that
    // is no URL is told of by the node it arrives at.
    lazy_ = IsDataURLText(text());
    if (!lazy_) url();
}

bool SVGImage::HrefURL::isMadeFrom(const char* text) const {
    // A use's copy of the image shares the original's text.
    const char* own = this->text();
    return text == own || std::strcmp(text, own) == 0;
}

DKURLRef SVGImage::HrefURL::url() {
    std::call_once(made_, [this] {
        url_ = DKRef<DKURLRef>::adopt(CreateURLFromHref(text(), nullptr));
        if (url_) return;
        failed_.store(true, std::memory_order_release);
        if (lazy_) SVGUtilities::error("Failed to parse %s for node name \"svg\"", "xlink:href");
    });
    return url_.get();
}

DKURLRef SVGImage::CreateURLFromHref(const char* text, DKURLRef base) {
    // Copied only when it holds whitespace: a data URL is kilobytes long and
    // often written without a break.
    const char* end = text + std::strlen(text);
    if (SVGParser::FirstSpace(text, end) == end) return DKURLCreateWithCString(text, base);
    return DKURLCreateWithCString(SVGParser::WithoutWhitespace(std::string_view(text, size_t(end - text))).c_str(),
                                  base);
}

void SVGImage::setHrefURL(std::shared_ptr<HrefURL> href) { href_ = std::move(href); }

bool SVGImage::IsDataURLText(std::string_view text) {
    // The URL is made from the text without its whitespace, so "da ta:" is one too.
    static constexpr std::string_view kScheme = "data:";
    size_t matched = 0;
    for (char c : text) {
        if (SVGParser::IsSpace(c)) continue;
        if (std::tolower(static_cast<unsigned char>(c)) != kScheme[matched]) return false;
        if (++matched == kScheme.size()) return true;
    }
    return false;
}

bool SVGImage::readsAttribute(SVGAtom::Name name) const {
    return name == atom::href || SVGViewBoxNode::readsAttribute(name);
}

bool SVGImage::keepsWrittenText(SVGAtom::Name name, const char* text) const {
    // The href the reader made the URL from, still held as its text.
    return name == atom::href && href_ && !href_->failed() && href_->isMadeFrom(text);
}

bool SVGImage::updatedSpecificAttribute(SVGAtom::Name name, SVGAttribute* attribute) {
    // An image's view box is its content's rectangle, whatever is written.
    if (name == atom::viewBox) return true;
    if (name == atom::href) {
        // A text attribute's text never changes, so its URL stays the one made;
        // a copy's href (a use's copy of the image) writes the same text. One
        // that is no URL is told of again.
        if (href_ && !href_->failed() && attribute->type() == SVGAttribute::text &&
            href_->isMadeFrom(attribute->stringValue().c_str()))
            return true;
        href_ = HrefURL::Create(attribute);
        if (href_->failed()) SVGUtilities::error("Failed to parse %s for node name \"svg\"", "xlink:href");
        return true;
    }
    return false;
}

void SVGImage::updatedAttributes(SVGAttributeMap* map) {
    // Sides that the installed attributes do not write, or write as auto,
    // are completed anew.
    GXSize size = this->size();
    SVGAttributeMap* written = attributes();
    if (!written->hasAttribute(atom::width) || SideWrittenAsAuto(written, atom::width)) size.width = kNoSize;
    if (!written->hasAttribute(atom::height) || SideWrittenAsAuto(written, atom::height)) size.height = kNoSize;
    setSize(size);
    SVGViewBoxNode::updatedAttributes(map);
    calcSize();
}

void SVGImage::setContentToLoad(std::shared_ptr<HrefURL> href, std::shared_ptr<SVGImageLoader> loader) {
    if (!href || !loader || kind_ != none) return;
    pending_ = std::move(href);
    loader_ = std::move(loader);
    contentPending_.store(true, std::memory_order_release);
}

void SVGImage::settleContent() const {
    // A document may be drawn on several threads at once: one loads, the
    // others wait for it.
    std::lock_guard<std::mutex> hold(loadLock_);
    if (!contentPending_.load(std::memory_order_acquire)) return;
    auto* self = const_cast<SVGImage*>(this);
    // A data URL's text that is no URL holds nothing.
    SVGImageContent content = loader_->load(pending_->url());
    if (auto* image = std::get_if<GXImage>(&content)) {
        self->kind_ = raster;
        self->rasterImage_ = *image;
        self->showPlaceholder_ = false;
        self->setViewBox(GXRect(0, 0, image->size().width, image->size().height));
    } else if (auto* nested = std::get_if<SVGRef<SVGDocument>>(&content)) {
        self->kind_ = document;
        self->document_ = DKRetained::retain(nested->get());
        self->showPlaceholder_ = false;
    }
    self->completeSize();
    self->pending_.reset();
    self->loader_.reset();
    contentPending_.store(false, std::memory_order_release);
}

void SVGImage::calcSize() {
    // A side not given follows the content, which is then needed now.
    if (contentPending() && (std::isnan(size().width) || std::isnan(size().height))) settleContent();
    completeSize();
}

void SVGImage::completeSize() {
    if (kind_ == document && document_ && document_->rootNode()) {
        SVGRootNode* root = document_->rootNode();
        setViewBox(root->viewBox());
        root->setOrigin(GXPoint(0, 0));
        document_->validateSizes();
        // A nested document without a view box is measured by its canvas.
        if (!(storedViewBox().size.width > 0 && storedViewBox().size.height > 0)) {
            GXSize canvas = document_->canvasSize();
            setViewBox(GXRect(0, 0, canvas.width, canvas.height));
        }
    }
    GXSize size = this->size();
    GXRect box = storedViewBox();
    if (kind_ != raster && box.size.width == 0 && box.size.height == 0) {
        if (std::isnan(size.width)) size.width = 300;
        if (std::isnan(size.height)) size.height = 150;
    }
    if (std::isnan(size.height)) {
        size.height = std::isnan(size.width) ? box.size.height
                      : box.size.width > 0   ? size.width / box.size.width * box.size.height
                                             : 0;
        if (std::isnan(size.width)) size.width = box.size.width;
    } else if (std::isnan(size.width)) {
        size.width = box.size.height > 0 ? size.height / box.size.height * box.size.width : 0;
    }
    setSize(size);
}

// Pixels are immutable and shared, so the copy's raster image is as good as a
// duplicate. The URL is shared with the copy (it is made without a base), so a
// use of an embedded image does not parse its data URL again.
// Content still to be loaded stays so in the copy, with the
// original's loader: a use of an embedded image costs no decoding while the
// document is read, and the original and its copies decode it once between
// them, when the first of them is drawn.
SVGImage::SVGImage(const SVGImage& other) : SVGImage(other, std::lock_guard<std::mutex>(other.loadLock_)) {}

SVGImage::SVGImage(const SVGImage& other, const std::lock_guard<std::mutex>&)
    : SVGViewBoxNode(other), href_(other.href_), kind_(other.kind_), rasterImage_(other.rasterImage_),
      document_(DKRetained::retain(other.document_)), showPlaceholder_(other.showPlaceholder_),
      allowed_(other.allowed_), pending_(other.pending_), loader_(other.loader_) {
    contentPending_.store(other.contentPending_.load(std::memory_order_acquire), std::memory_order_release);
}

SVGImage::~SVGImage() { DKRetained::release(document_); }

SVGNode* SVGImage::copy() const { return new SVGImage(*this); }

GXRect SVGImage::boundingBox(SCXNodeBoundingBoxOption) { return GXRect(origin(), size()); }

bool SVGImage::hasWideGamutColor() {
    settle();
    if (rasterImage_) return rasterImage_->colorSpace().isWideGamut();
    if (document_ && document_->rootNode()) return document_->rootNode()->hasWideGamutColor();
    return false;
}

bool SVGImage::hasMonochromeColor() {
    settle();
    if (rasterImage_) return rasterImage_->colorSpace().model() == GXColorSpaceModel::monochrome;
    if (document_ && document_->rootNode()) return document_->rootNode()->hasMonochromeColor();
    return false;
}

void SVGImage::print() {
    settle();
    printHeading("ImageNode: Size: {%.2f, %.2f} Viewbox: ");
}

} // namespace scalvex
