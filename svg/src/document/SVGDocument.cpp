/*
 * Parses SVG bytes into a node tree, keeps the style rules that came with it, and answers for the
 * drawing's size. read() takes over the reader's root and sheets; the sheets wait as they are
 * until namedStyles() turns them into named styles, which addNamedStyle() also sets off.
 * namedStylesLock_ guards the sheets and styles but not the root. The size methods go through
 * rootNode(), so they may create an empty root.
 */
#include "document/SVGDocument.h"

#include "canvas/SVGCanvas.h"
#include "log/SVGUtilities.h"
#include "operations/SVGDocumentOperations.h"
#include "reader/SVGReader.h"

namespace scalvex {

SVGDocument::SVGDocument() : DKRetained(kSVGDocumentClassName, InHandle{}) {}

SVGDocument::~SVGDocument() {
    // The canvas holds the root: it goes first.
    canvas_ = SVGRef<SVGCanvas>();
    rootNode_ = SVGRef<SVGRootNode>();
}

SVGRootNode* SVGDocument::rootNode() const {
    // The flag, not a null check, decides: after a failed read the root stays null instead of
    // being replaced by an empty one.
    if (!rootSettled_) {
        rootNode_ = SVGRef<SVGRootNode>::adopt(new SVGRootNode());
        rootSettled_ = true;
    }
    return rootNode_.get();
}

bool SVGDocument::read(DKDataRef data, const SVGReaderOptions* options) {
    if (!data) return false;
    // Tests the member, since rootNode() would create a root here. A childless root does not block
    // reading and is dropped below.
    if (rootNode_ && !rootNode_->children().empty()) {
        SVGUtilities::error("Root Node is already populated in SVGDocument. Skipping read.");
        return false;
    }
    rootNode_ = SVGRef<SVGRootNode>();
    rootSettled_ = true;
    {
        SVGReader reader(DKDataGetBytePtr(data), static_cast<long>(DKDataGetLength(data)), options);
        // Takes the document's own reference before the reader goes out of scope.
        rootNode_ = SVGRef<SVGRootNode>::retain(reader.rootNode());
        std::lock_guard<std::mutex> hold(namedStylesLock_);
        for (SVGStyleSheet& sheet : reader.takeStyleSheets()) unnamedSheets_.push_back(std::move(sheet));
    }
    if (rootNode_ && options && options->baseProfile == 1 &&
        !CheckProfileSettings(rootNode_.get(), static_cast<size_t>(DKDataGetLength(data))))
        return false;
    if (options && options->preferredColorSpace != kSCXColorSpaceUntagged &&
        options->preferredColorSpace >= kSCXColorSpaceSRGB && options->preferredColorSpace < kSCXColorSpaceUntagged)
        preferredColorSpace_ = static_cast<SCXColorSpace>(options->preferredColorSpace);
    return rootNode_.get() != nullptr;
}

SVGStyle* SVGDocument::namedStyles() const {
    std::lock_guard<std::mutex> hold(namedStylesLock_);
    if (!unnamedSheets_.empty()) {
        SVGStyle read;
        for (const SVGStyleSheet& sheet : unnamedSheets_) read.addRules(sheet);
        unnamedSheets_.clear();
        for (const auto& [selector, map] : read.styles()) {
            // Made inside the loop, so sheets without rules still give null.
            if (!namedStyles_) namedStyles_ = std::make_unique<SVGStyle>();
            namedStyles_->addNamedStyle(selector, map);
        }
    }
    return namedStyles_.get();
}

void SVGDocument::addNamedStyle(const std::string& name, SVGAttributeMap* map) {
    if (!map) return;
    // Those of the sheets read come first.
    namedStyles();
    // Locked only now because namedStyles() takes the same non-recursive mutex.
    std::lock_guard<std::mutex> hold(namedStylesLock_);
    if (!namedStyles_) namedStyles_ = std::make_unique<SVGStyle>();
    namedStyles_->addNamedStyle(name, map);
}

GXSize SVGDocument::canvasSize() const {
    SVGRootNode* root = rootNode();
    if (!root) return GXSize();
    GXSize size = root->size();
    GXRect viewBox = root->viewBox();
    // Each side falls back separately: 0 by 50 with a 24 by 24 viewBox gives 24 by 50.
    if (size.width < 1 && viewBox.size.width > 1) size.width = viewBox.size.width;
    if (size.height < 1 && viewBox.size.height > 1) size.height = viewBox.size.height;
    return size;
}

void SVGDocument::validateSizes() {
    SVGRootNode* root = rootNode();
    if (!root) return;
    root->setOrigin(GXPoint(0, 0));
    GXSize size = canvasSize();
    if (size.width < 1 || size.height < 1) {
        GXRect box = root->calculateBoundingBox(kSCXNodeBoundingBoxPlain);
        if (box.isNull()) box = GXRect::zero();
        // Only the origin is clamped: a 20 by 10 box at (-5, 3) moves to (0, 3) and keeps its
        // size.
        box.origin.x = std::max(0.0, box.origin.x);
        box.origin.y = std::max(0.0, box.origin.y);
        root->setViewBox(box);
    }
}

} // namespace scalvex
