#pragma once

// The editable canvas's overlay, drawn in view points over the icon: a ring
// outside the outline of each highlighted member (selected, in a selected group,
// under the pointer), a rounded rectangle around a highlighted group's layers,
// the rubber band and the layout guides. Rings of members behind other layers
// are hidden where those layers' pixels cover them, and what lies outside the
// icon's outline is faded, except the whole icon's own ring.

#include <FacetryKit/CanvasGestures.h>
#include <FacetryKit/IconDocument.h>
#include <FacetryKit/LayoutGuide.h>

#include <FacetryModel/AssetFile.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <GXGraphics/GXColor.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace facetry {

// What the members' pictures hide, as Qt draws it (their alpha: see alphaOf()), made at the
// size each is shown and kept from one paint to the next: making it on every paint of every
// member in front of a highlighted one is what a paint would cost most. A picture is its
// asset's (an SVG document drawn at that size, a bitmap scaled to it): a large document's
// members in front of a selected group are hundreds of assets, each far larger at its own
// size than it is shown. Keyed by the picture's storage, which each entry holds, so it
// cannot be freed and reused by another picture meanwhile.
class OverlayPictureCache {
public:
    // What a picture hides at one size, with the picture, which keeps its storage (the key
    // the composed highlights it hid name it by) from being reused meanwhile.
    struct MadeAlpha {
        AssetFile::Image source;
        QImage alpha;
    };
    // What `picture` hides, stretched over `size` device pixels at `pixelRatio`: kept for each
    // size a paint asks (layers that share an asset are shown at sizes of their own), while a
    // paint uses it or a kept composed highlight holds it.
    std::shared_ptr<const MadeAlpha> alphaAt(const AssetFile::Image& picture, QSize size, double pixelRatio);
    // The fade outside the icon's outline over a whole view of `pixels`, made by
    // `make` when the view's size or scale or the outline changed since the last one,
    // and for each row the columns where it keeps everything (inside the outline).
    struct OutsideFade {
        QImage image;
        std::vector<std::pair<int, int>> runsKeepingAll;
        // Whether laying the fade on these pixels changes none of them.
        bool keepsAllOf(const QRect& pixels) const;
    };
    const OutsideFade& outsideFade(QSize pixels, double pixelRatio, const QPainterPath& outline,
                                   const std::function<QImage()>& make);
    // The bounds in view points of a highlighted layer's outline (its asset's, kept by the
    // asset) placed by `toView`: kept from paint to paint for the outline's shape at that
    // scale and turn, so that a nudge only moves them.
    GXRect placedBounds(const GXPath& outline, const GXAffineTransform& toView);
    // What a member's ring is drawn from.
    struct RingKey {
        // The outline in its own space, and to the bit what places it on the ring's picture
        // in device pixels: its origin falls on a quarter pixel (see `ringPlacement`).
        GXPath outline;
        GXAffineTransform toArea;
        QSize size;
        double pixelRatio;
        double thickness, clearance;
        QRgb color;
        bool operator==(const RingKey& other) const;
    };
    // The ring drawn by `draw` for these, kept for the next paints: the last few rings
    // drawn (the selection's and the pointer's) are drawn again from here.
    QImage ring(const RingKey& key, const std::function<QImage()>& draw);
    // Whether a ring is kept under the key.
    bool holdsRing(const RingKey& key) const;
    // A highlight with what the members in front hide of it taken out and the fade
    // outside the icon laid on: kept, with the pictures of the members that hid it (their
    // storage is in the key), for the next paints.
    struct CoveredKey {
        qint64 highlight = 0, fade = 0;
        QRect area;
        struct Cover {
            const void* pixels;
            QRectF rect;
            double occlusion;
            // To the bit, as a key should: QRectF's own test is fuzzy, and a hundred
            // rings each compare hundreds of covers on every paint.
            bool operator==(const Cover& other) const;
        };
        std::vector<Cover> covers;
        bool operator==(const CoveredKey&) const = default;
    };
    // The composed highlight kept under the key, if any.
    std::optional<QImage> keptCovered(const CoveredKey& key);
    // Keeps a composed highlight under its key, and gives it back.
    QImage keepCovered(CoveredKey key, std::vector<std::shared_ptr<const MadeAlpha>> held, QImage composed);
    // What the members in front of every ring composed together leave of them, as alpha
    // over the icon's pixels: kept, with their pictures, while those members and the view
    // stay, so that a selection nudged on composes again only its own members and those
    // behind them.
    struct FrontKey {
        QRect pixels;
        qint64 fade = 0;
        std::vector<CoveredKey::Cover> covers;
        bool operator==(const FrontKey&) const = default;
    };
    QImage front(FrontKey key, std::vector<std::shared_ptr<const MadeAlpha>> held, const std::function<QImage()>& make);
    // Where a layer in front of a highlight lies, in logical points (none: hidden or
    // without a frame), and how strongly it hides what lies behind it.
    struct Cover {
        std::optional<GXRect> frame;
        double occlusion = 0;
    };
    // The covers measured for this composition and context stay while the document
    // names the members its changes touched: only theirs are measured again. Any
    // other change, or no document, measures them all again.
    void keepCovers(const std::shared_ptr<IconComposition>& composition, const GeometryResolutionContext& context,
                    const IconDocument* document);
    Cover cover(const std::shared_ptr<IconComposition::Layer>& layer, const std::function<Cover()>& measure);
    // The picture of a layer in front, found by `resolve` once and kept with its cover:
    // a selected group's rings ask for hundreds of them on every paint.
    std::optional<AssetFile::Image> coverPixels(const std::shared_ptr<IconComposition::Layer>& layer,
                                                const std::function<std::optional<AssetFile::Image>()>& resolve);
    // How many rings (and as many composed ones) are kept at the fewest, and how much of
    // their pictures at most beyond those.
    static constexpr std::size_t fewestKept = 4;
    static constexpr std::size_t keptBytes = std::size_t(32) << 20;
    struct Limits {
        std::size_t count, bytes;
    };
    // What the highlights of a paint are made from, to the bit. Members are known by their
    // composition, its document's count of changes and its assets' generation: a
    // composition in no document is never taken as unchanged.
    struct HighlightsKey {
        std::weak_ptr<IconComposition> composition;
        const IconDocument* document = nullptr;
        std::uint64_t changes = 0, assets = 0;
        RenderingConfiguration configuration;
        CanvasMemberSet selection;
        std::optional<SelectableIconMember> hovered;
        IconColor accent;
        GXAffineTransform canvasTransform;
        double zoomLevel = 1, viewWidth = 0, viewHeight = 0, pixelRatio = 1;
        bool matches(const HighlightsKey& other) const;
    };
    // A composed highlight as a paint laid it, at its place in view points.
    struct LaidHighlight {
        QPointF at;
        QImage picture;
    };
    // The highlights the last paint that made them laid, when they were made from `key`:
    // a paint that changes none of it (the icon's new picture came in) lays them again,
    // and leaves what is kept as that paint left it.
    const std::vector<LaidHighlight>* laidHighlights(const HighlightsKey& key);
    void keepLaidHighlights(HighlightsKey key, std::vector<LaidHighlight> laid);
    // Drops what the paint that ends made of pictures and used no more, but for what a kept
    // composed highlight was hidden by.
    void endPaint();

private:
    struct Entry {
        std::shared_ptr<MadeAlpha> made;
        bool used = true;
    };
    // By the picture's storage and the size made.
    std::map<std::tuple<const void*, int, int>, Entry> entries_;
    struct Fade {
        QSize pixels;
        double pixelRatio;
        QPainterPath outline;
        OutsideFade fade;
    };
    std::optional<Fade> fade_;
    struct Ring {
        RingKey key;
        QImage picture;
        std::uint64_t lastUse;
        std::size_t bytes() const { return std::size_t(picture.sizeInBytes()); }
    };
    // Enough for the rings of the paint that ends and of the one before it (the selection's
    // where it is and where it just was, an arrow key and its way back) and the pointer's,
    // four at the fewest; each is a picture of the member's reach, a megabyte or more for
    // a large one, so past the fewest what they hold is capped. As many composed ones are
    // kept beside them.
    struct PaintCounts {
        std::size_t thisPaint = 0, lastPaint = 0;
    };
    static Limits limits(const PaintCounts& counts);
    // Rings also for the quarter-pixel places a run of nudges along an axis comes back to
    // every four presses or so: three times as many, within the same cap.
    static constexpr std::size_t ringPlacesKept = 3;
    std::vector<Ring> rings_;
    std::size_t ringBytes_ = 0;
    PaintCounts ringCounts_;
    std::uint64_t ringClock_ = 0;
    struct Covered {
        CoveredKey key;
        std::vector<std::shared_ptr<const MadeAlpha>> held;
        QImage picture;
        std::uint64_t lastUse;
        std::size_t bytes() const { return std::size_t(picture.sizeInBytes()); }
    };
    std::vector<Covered> covered_;
    struct Front {
        FrontKey key;
        std::vector<std::shared_ptr<const MadeAlpha>> held;
        QImage picture;
    };
    std::optional<Front> front_;
    // An outline's bounds are kept by its storage, which the entry holds, and the scale
    // and turn that place it; as many are kept as rings.
    struct OutlineKey {
        const void* storage;
        double a, b, c, d;
        bool operator==(const OutlineKey&) const = default;
    };
    struct KeptOutline {
        OutlineKey key;
        GXPath source;
        GXRect bounds;
        std::uint64_t lastUse;
        std::size_t bytes() const { return 0; }
    };
    std::vector<KeptOutline> outlines_;
    std::size_t outlineBytes_ = 0;
    PaintCounts outlineCounts_;
    std::size_t coveredBytes_ = 0;
    PaintCounts coveredCounts_;
    struct KeptCover {
        // Its layer while it lives: no other layer can take its address meanwhile.
        std::weak_ptr<IconComposition::Layer> layer;
        Cover cover;
        // Its picture once asked for.
        std::optional<std::optional<AssetFile::Image>> pixels;
    };
    std::unordered_map<const void*, KeptCover> covers_;
    std::optional<std::pair<HighlightsKey, std::vector<LaidHighlight>>> laid_;
    // Whether the paint under way laid the kept highlights again.
    bool relaid_ = false;
    std::weak_ptr<IconComposition> coversComposition_;
    std::optional<GeometryResolutionContext> coversContext_;
    std::optional<std::uint64_t> coversChanges_;
};

struct CanvasOverlayState {
    explicit CanvasOverlayState(RenderingConfiguration configuration_) : configuration(std::move(configuration_)) {}

    std::shared_ptr<IconComposition> composition;
    RenderingConfiguration configuration;

    CanvasMemberSet selection;
    std::optional<SelectableIconMember> hoveredMember;
    // Logical points to view points, and the zoom it shows.
    GXAffineTransform canvasTransform;
    double zoomLevel = 1;
    // Off while members or knobs are dragged.
    bool showsHighlights = true;
    std::optional<GXRect> rubberBand;
    std::vector<LayoutGuide> guides;
    // Guides in view points already (a dragged knob's).
    std::vector<LayoutGuide> viewGuides;
    // The gradient knobs, start then stop, in view points.
    struct Knob {
        GXPoint centre;
        GXColor color;
    };
    std::vector<Knob> knobs;
    // Tells which members' covers an edit changed; none measures them all on every paint.
    const IconDocument* document = nullptr;
};

// Paints onto a painter in view points over a view of `viewSize` points at `pixelRatio`.
// `pictures` keeps what one paint makes for the next ones.
void paintCanvasOverlay(QPainter& painter, const CanvasOverlayState& state, OverlayPictureCache& pictures,
                        QSizeF viewSize, double pixelRatio);

} // namespace facetry
