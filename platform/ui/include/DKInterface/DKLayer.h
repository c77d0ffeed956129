#pragma once

// A small tree of drawing layers for live views: each layer has a frame in its
// superlayer's coordinates (origin top-left, y down, in points), optional
// contents (an image, or drawing by a callback into a backing store of the
// layer's contents scale), and sublayers drawn above it in order. The tree knows
// no widgets: the view that hosts the root is told when something changed and
// renders the tree into a GXContext (Cairo underneath).
//
// Changes made between DKTransaction::begin() and commit() reach the host once,
// at the outermost commit; outside a transaction each change reaches it at once.
// Main thread only.

#include <DKInterface/DKInterfaceExport.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DK_INTERFACE_EXPORT DKLayer : public std::enable_shared_from_this<DKLayer> {
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    // How contents are sampled when drawn larger than their pixels.
    enum class Filter { linear, nearest };
    // Draws the layer's contents; the context's origin is the layer's top-left
    // corner, y down, one unit per point.
    using DrawContents = std::function<void(GXContext& context, const GXRect& bounds)>;

    static std::shared_ptr<DKLayer> make();
    explicit DKLayer(MakeKey) {}

    const GXRect& frame() const { return frame_; }
    void setFrame(const GXRect& frame);
    // The layer's own space: its frame's size at the origin.
    GXRect bounds() const { return {GXPoint(0, 0), frame_.size}; }

    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    Filter magnificationFilter() const { return magnificationFilter_; }
    void setMagnificationFilter(Filter filter);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    const std::optional<GXColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<GXColor> color);

    // An image stretched over the bounds; replaces drawn contents.
    const std::optional<GXImage>& contents() const { return contents_; }
    void setContents(std::optional<GXImage> image);
    // Drawing by callback into a backing store of bounds x contents scale pixels,
    // redrawn after setNeedsDisplay() or a change of size or scale.
    void setDrawContents(DrawContents draw);
    void setNeedsDisplay();

    const std::vector<std::shared_ptr<DKLayer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<DKLayer> superlayer() const { return superlayer_.lock(); }
    // Adding a layer that has a superlayer moves it.
    void addSublayer(const std::shared_ptr<DKLayer>& layer);
    void removeFromSuperlayer();

    // For the host of a root layer: called when the tree below changed.
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }

    // Draws the layer and its sublayers; the context's current transform maps the
    // superlayer's space (y down) to the target.
    void render(GXContext& context);

private:
    void changed();
    void drawOwnContents(GXContext& context);

    GXRect frame_;
    double contentsScale_ = 1;
    bool masksToBounds_ = false;
    Filter magnificationFilter_ = Filter::linear;
    double opacity_ = 1;
    bool hidden_ = false;
    std::optional<GXColor> backgroundColor_;
    std::optional<GXImage> contents_;
    DrawContents draw_;
    std::optional<GXImage> backingStore_;
    bool needsDisplay_ = false;
    std::vector<std::shared_ptr<DKLayer>> sublayers_;
    std::weak_ptr<DKLayer> superlayer_;
    std::function<void()> changeHandler_;

    friend class DKTransaction;
};

class DK_INTERFACE_EXPORT DKTransaction {
public:
    static void begin();
    // The outermost commit tells each changed tree's host once.
    static void commit();
    static int nestingLevel();
};
