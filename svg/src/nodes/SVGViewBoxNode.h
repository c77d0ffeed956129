#pragma once

// Nodes that establish a viewport: a position, a size, a viewBox and a
// preserveAspectRatio setting. The root "svg" element adds a working directory.

#include <atomic>

#include <DKFoundation/DKBase.h>

#include "nodes/SVGNode.h"

namespace scalvex {

class SVGViewBoxNode : public SVGNode {
public:
    enum Alignment : uint32_t {
        none = 0,
        xMinYMin,
        xMidYMin,
        xMaxYMin,
        xMinYMid,
        xMidYMid,
        xMaxYMid,
        xMinYMax,
        xMidYMax,
        xMaxYMax,
    };
    enum MeetOrSlice : uint32_t { meet = 0, slice = 1 };

    explicit SVGViewBoxNode(SVGAtom::Name name);
    // With the attributes it is given next (setAttributes, which announces
    // them) in place of the defaults, which they would only replace.
    SVGViewBoxNode(SVGAtom::Name name, SVGRef<SVGAttributeMap> attributes);
    // Copies the view box as it stands: a subclass whose content is still to
    // be loaded carries that over itself.
    SVGViewBoxNode(const SVGViewBoxNode& other);

    SVGNode* copy() const override = 0;
    void updatedAttributes(SVGAttributeMap* map) override;
    void print() override;
    // True when the subclass took the attribute itself.
    virtual bool updatedSpecificAttribute(SVGAtom::Name name, SVGAttribute* attribute);
    // True when the subclass already holds what an attribute still held as
    // text gives, so that it need not be made.
    virtual bool keepsWrittenText(SVGAtom::Name, const char*) const { return false; }
    // Whether the subclass takes x, y, width and height itself: else a side
    // or an offset written as a plain number is read from its text.
    virtual bool readsGeometryItself() const { return false; }
    // Whether the node reads the attribute when it is set (the others are
    // passed over without being made).
    virtual bool readsAttribute(SVGAtom::Name name) const;
    // The drawing half fills this in; the reading half draws nothing.
    virtual void draw(GXContext* context);

    bool ParseAspectRatio(const char* text);
    // Whether map writes the side (width or height) as the keyword auto,
    // which sizes a viewport as a side not written does.
    static bool SideWrittenAsAuto(SVGAttributeMap* map, SVGAtom::Name side);

    GXPoint origin() const { return origin_; }
    void setOrigin(GXPoint origin) { origin_ = origin; }
    GXSize size() const { return size_; }
    void setSize(GXSize size) { size_ = size; }
    // A node whose view box comes from content not loaded yet loads it first.
    GXRect viewBox() const {
        if (contentPending_.load(std::memory_order_acquire)) settleContent();
        return viewBox_;
    }
    void setViewBox(const GXRect& viewBox) { viewBox_ = viewBox; }
    uint32_t alignment() const { return alignment_; }
    uint32_t meetOrSlice() const { return meetOrSlice_; }

protected:
    void printHeading(const char* heading);
    // Loads what the view box is taken from; called while contentPending_ is
    // set, which the loading subclass clears once its content is in place.
    virtual void settleContent() const {}
    // The view box as it stands, loading nothing.
    const GXRect& storedViewBox() const { return viewBox_; }
    mutable std::atomic<bool> contentPending_{false};

private:
    GXPoint origin_;
    GXSize size_;
    GXRect viewBox_;
    uint32_t alignment_ = xMidYMid;
    uint32_t meetOrSlice_ = meet;
};

class SVGRootNode : public SVGViewBoxNode {
public:
    SVGRootNode();
    explicit SVGRootNode(SVGRef<SVGAttributeMap> attributes);
    SVGRootNode(const SVGRootNode& other);
    ~SVGRootNode() override;

    SVGNode* copy() const override;
    void print() override;

    DKURLRef workingDir() const { return workingDir_; }
    void setWorkingDir(DKURLRef url);

private:
    DKURLRef workingDir_ = nullptr;
};

} // namespace scalvex
