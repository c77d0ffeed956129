#pragma once

// A small tree of drawing layers for live views: each layer has a frame in its
// superlayer's coordinates (origin top-left, y down, in points), optional
// contents (an image, or drawing by a callback into a backing store of the
// layer's contents scale), and sublayers drawn above it in order. The tree knows
// no widgets: the view that hosts the root is told when something changed and
// paints the tree with a QPainter.
//
// Painting costs what drawing kept images costs: contents are turned into the
// screen's pixel layout once, when they change (or ahead of time, on any thread,
// with preparedContents), and every paint only draws those kept pictures.
//
// Changes made between DKTransaction::begin() and commit() reach the host once,
// at the outermost commit; outside a transaction each change reaches it at once.
// Main thread only, but for preparedContents.

#include <DKInterface/DKInterfaceExport.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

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
    explicit DKLayer(MakeKey);
    ~DKLayer();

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
    // The layer and its sublayers are magnified as one picture: every sublayer's
    // contents are sampled with this layer's filter.
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool rasterize);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    const std::optional<GXColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<GXColor> color);

    // An image stretched over the bounds; replaces drawn contents.
    const std::optional<GXImage>& contents() const { return contents_; }
    void setContents(std::optional<GXImage> image);
    // The image in the layout paints draw without converting it (sRGB, 8-bit,
    // premultiplied, 32-bit words): contents set from it are kept as they are.
    // Any thread, so a renderer can prepare its picture beside the main thread.
    static GXImage preparedContents(const GXImage& image);
    // The same, for a picture that replaces `previousSource`, which was prepared
    // as `previousPrepared`: only where the two pictures differ is converted again,
    // the rest is taken over. A live view's next picture usually
    // differs from its last one in a small part.
    static GXImage preparedContents(const GXImage& image, const GXImage& previousSource,
                                    const GXImage& previousPrepared);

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

    // Paints the layer and its sublayers; the painter's transform maps the
    // superlayer's space (y down, points) to the target.
    void paint(QPainter& painter);

private:
    struct KeptPicture;

    void changed();
    void paint(QPainter& painter, std::optional<Filter> inheritedFilter);
    void paintOwnContents(QPainter& painter, Filter filter);
    void paintSublayers(QPainter& painter, std::optional<Filter> inheritedFilter);
    // The picture of the drawn contents, redrawn when it is out of date.
    const KeptPicture* drawnPicture();

    GXRect frame_;
    double contentsScale_ = 1;
    bool masksToBounds_ = false;
    Filter magnificationFilter_ = Filter::linear;
    bool shouldRasterize_ = false;
    double opacity_ = 1;
    bool hidden_ = false;
    std::optional<GXColor> backgroundColor_;
    std::optional<GXImage> contents_;
    DrawContents draw_;
    // The contents (or the drawn backing store) as the painter draws them.
    std::unique_ptr<KeptPicture> picture_;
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
