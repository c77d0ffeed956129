#include "CanvasOverlay.h"
#include "HighlightPixels.h"

#include <FacetryKit/CanvasHighlights.h>
#include <FacetryKit/GradientPlacementKnob.h>
#include <FacetryKit/HighlightRingCoverage.h>
#include <FacetryKit/MemberListPositions.h>

#include <DKFoundation/ParallelBands.h>
#include <DKInterface/DKQtConversions.h>
#include <FacetryModel/GraphicsRoutines.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <Scalvex/SCXDraw.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

namespace facetry {
namespace {

QPainterPath painterPath(const GXPath& path, const GXAffineTransform& transform) {
    QPainterPath result;
    result.setFillRule(Qt::WindingFill);
    const auto at = [&](GXPoint p) {
        const GXPoint mapped = transform.apply(p);
        return QPointF(mapped.x, mapped.y);
    };
    for (const GXPathElement& element : path.elements()) {
        switch (element.type) {
        case GXPathElementType::moveToPoint: result.moveTo(at(element.points[0])); break;
        case GXPathElementType::addLineToPoint: result.lineTo(at(element.points[0])); break;
        case GXPathElementType::addQuadCurveToPoint: result.quadTo(at(element.points[0]), at(element.points[1])); break;
        case GXPathElementType::addCurveToPoint:
            result.cubicTo(at(element.points[0]), at(element.points[1]), at(element.points[2]));
            break;
        case GXPathElementType::closeSubpath: result.closeSubpath(); break;
        }
    }
    return result;
}

QRectF mappedRect(const GXRect& rect, const GXAffineTransform& transform) {
    const GXRect mapped = transform.apply(rect);
    return {mapped.minX(), mapped.minY(), mapped.width(), mapped.height()};
}

// An outline's bounds placed by `toView` are those of the outline turned and scaled, moved:
// a kept shape's bounds then only move with its place.
GXRect turnedBounds(const GXPath& outline, const GXAffineTransform& toView) {
    return outline.transformed({toView.a, toView.b, toView.c, toView.d, 0, 0}).pathBoundingBox();
}
GXRect moved(const GXRect& bounds, const GXAffineTransform& toView) {
    return bounds.isNull() ? bounds : bounds.offsetBy(toView.tx, toView.ty);
}
GXRect placedBounds(const GXPath& outline, const GXAffineTransform& toView) {
    return moved(turnedBounds(outline, toView), toView);
}

bool isFiniteTransform(const GXAffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// What one member contributes: the outline its ring follows, or the pixels its
// tint fills when it has no outline.
struct MemberShape {
    // In its own space, what places it in view points, and its bounds there when they are
    // known already.
    std::optional<GXPath> outline;
    GXAffineTransform outlineToView;
    std::optional<GXRect> outlineBounds;
    std::optional<AssetFile::Image> pixels;
    // A member in front of a highlight resolves its pixels only once they may hide it:
    // with the backmost layer selected, every other member is in front.
    std::function<std::optional<AssetFile::Image>()> unresolvedPixels;
    QRectF pixelsRect;
    // How strongly its pixels hide the highlights behind it; 0 hides nothing.
    double occlusion = 0;
    // What its pixels hide, as they are shown, once a paint asks for it.
    mutable std::shared_ptr<const OverlayPictureCache::MadeAlpha> alpha;
};

// The storage of a member's picture, which tells it apart while it is held.
const void* storageOf(const AssetFile::Image& picture) {
    if (const GXImage* bitmap = picture.bitmap()) return bitmap->data().data();
    return picture.svgDocument().get();
}

// What a member's picture hides (its alpha, see alphaOf()) stretched over `size` pixels: an
// SVG document drawn at that size, a bitmap scaled smoothly to it. None for no pixels.
QImage alphaDrawnAt(const AssetFile::Image& picture, QSize size) {
    if (size.isEmpty()) return {};
    if (const auto document = picture.svgDocument()) {
        const GXSize canvas = picture.size();
        if (!(canvas.width > 0 && canvas.height > 0)) return {};
        const double width = size.width(), height = size.height();
        const auto drawn = renderBitmapImage(GXSize(width, height), 1, [&](GXContext& context) {
            context.scaleCTM(width / canvas.width, height / canvas.height);
            GXContextDrawSVGDocument(&context, document.get());
        });
        return drawn ? alphaOf(*drawn) : QImage();
    }
    if (const GXImage* bitmap = picture.bitmap())
        return alphaOf(*bitmap).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {};
}

// The most device pixels a side of what a member hides is made at: a layer zoomed far past
// the view would otherwise take a picture of hundreds of megabytes, for edges that a picture
// this size stretched over them shows as well.
constexpr int largestAlphaSide = 2048;

// The device pixels a picture drawn over `rect` (in view points) is made at: as many as the
// rectangle covers, rounded up, at most the largest side.
QSize pixelsOver(const QRectF& rect, double pixelRatio) {
    const auto side = [](double v) { return int(std::clamp(std::ceil(v), 0.0, double(largestAlphaSide))); };
    return QSize(side(rect.width() * pixelRatio), side(rect.height() * pixelRatio));
}

// The device pixels a rectangle covers when its edges fall on whole ones (none far away).
std::optional<QRect> wholePixels(const QRectF& rect, double pixelRatio) {
    const QRectF pixels(rect.topLeft() * pixelRatio, rect.size() * pixelRatio);
    const auto whole = [](double v) { return std::abs(v) < (1 << 29) && std::abs(v - std::round(v)) < 1e-6; };
    if (!whole(pixels.left()) || !whole(pixels.top()) || !whole(pixels.right()) || !whole(pixels.bottom()))
        return std::nullopt;
    const QRect result(QPoint(int(std::round(pixels.left())), int(std::round(pixels.top()))),
                       QPoint(int(std::round(pixels.right())) - 1, int(std::round(pixels.bottom())) - 1));
    if (result.isEmpty()) return std::nullopt;
    return result;
}

// Whether a member's pixels can hide anything of what lies behind them within `reach`:
// asked of every member in front of every ring, so the rectangles' overlap is worked out here.
bool mayHide(const MemberShape& cover, const QRectF& reach) {
    const QRectF& r = cover.pixelsRect;
    return cover.occlusion > 0 && !r.isEmpty() && r.left() < reach.right() && reach.left() < r.right() &&
           r.top() < reach.bottom() && reach.top() < r.bottom();
}

// A ring on its way to the painter: its picture, the members in front that may hide
// it, and once made, the ring with what they hide taken out and the fade laid on.
struct PendingRing {
    std::size_t index;
    QRect area;
    // With what tells it apart: a kept ring's, though only part of it shows.
    QImage picture;
    qint64 pictureKey;
    std::vector<const MemberShape*> covers;
    OverlayPictureCache::CoveredKey key;
    std::optional<QImage> composed;
};

class OverlayPainter {
public:
    OverlayPainter(const CanvasOverlayState& state, OverlayPictureCache& pictures, QSizeF viewSize, double pixelRatio)
        : state_(state), pictures_(pictures), viewSize_(viewSize), pixelRatio_(pixelRatio),
          context_(state.configuration.geometryContext()), slot_(state.configuration.validatedSpecializationSlot()) {
        const Platform platform = context_.platform;
        const double canvasWidth = platform.extendedCanvasSize().width;
        previewRatio_ = canvasWidth > 0 ? state.configuration.size().width / canvasWidth : 1;
        iconRingOutline_ = platform.chicletBoundingPath().transformed(state.canvasTransform);
        iconOutline_ = painterPath(iconRingOutline_, GXAffineTransform());
    }

    void paint(QPainter& painter) {
        if (!state_.composition || !isFiniteTransform(state_.canvasTransform)) return;
        pictures_.keepCovers(state_.composition, context_, state_.document);
        if (state_.showsHighlights) paintHighlights(painter);
        if (state_.rubberBand) paintRubberBand(painter, *state_.rubberBand);
        paintGuides(painter);
        for (const auto& knob : state_.knobs) paintKnob(painter, knob);
    }

private:
    // A highlighted member's shape takes its outline too; one in front of it only
    // what hides it, and only where its frame lies until its pixels are asked for:
    // with the backmost layer selected every other member is in front.
    MemberShape shapeOf(const SelectableIconMember& member, bool highlighted) const {
        if (!highlighted) return coverOf(member);
        MemberShape shape;
        const GXAffineTransform& t = state_.canvasTransform;
        if (member.kind() == SelectableIconMember::Kind::icon) {
            shape.outline = iconRingOutline_;
        } else if (auto group = member.group()) {
            const auto layers = group->layers();
            const bool anyVisible = std::any_of(layers.begin(), layers.end(), [&](const auto& layer) {
                return !layer->isHiddenOrHasHiddenGroup(slot_);
            });
            const auto frame = group->boundingVisualFrame(context_);
            if (!frame || !anyVisible) return shape;
            const double outset = HighlightStyle::groupSelectionRectOutset;
            const double radius = HighlightStyle::groupSelectionRectCornerRadius * t.a;
            // Drawn at its corner's place, so that the rectangle of a group nudged by whole
            // pixels is the same outline, and its ring is taken as kept.
            const GXRect placed = t.apply(frame->insetBy(-outset, -outset));
            GXMutablePath rect;
            rect.addRoundedRect(GXRect(0, 0, placed.width(), placed.height()), radius, radius);
            shape.outline = std::move(rect).take();
            shape.outlineToView = GXAffineTransform::makeTranslation(placed.minX(), placed.minY());
        } else if (auto layer = member.layer()) {
            const auto toLogical = layer->transformFromAssetToLogicalSpace(context_);
            if (!toLogical || layer->isHiddenOrHasHiddenGroup(slot_)) return shape;
            if (const auto asset = layer->namedAsset(slot_)) {
                const auto resolution = layer->assetResolutionContext(slot_, state_.configuration.localization);
                if (auto outline = asset->assetFile.strokeHighlight(resolution)) {
                    const GXAffineTransform toView = toLogical->concat(t);
                    shape.outlineBounds = pictures_.placedBounds(*outline, toView);
                    shape.outline = std::move(outline);
                    shape.outlineToView = toView;
                }
                shape.pixels = asset->assetFile.image(resolution);
            }
            const auto frame = layer->frame(context_);
            if (frame) shape.pixelsRect = mappedRect(*frame, t);
            if (!frame) shape.pixels.reset();
            shape.occlusion = occlusionOf(*layer);
        }
        return shape;
    }

    // What a layer in front of a highlight may hide of it: its frame now, its
    // pixels (and the asset they come from) only once they meet a highlight.
    MemberShape coverOf(const SelectableIconMember& member) const {
        MemberShape shape;
        const auto layer = member.layer();
        if (!layer) return shape;
        const auto measure = [&] {
            if (layer->isHiddenOrHasHiddenGroup(slot_)) return OverlayPictureCache::Cover{};
            return OverlayPictureCache::Cover{layer->frame(context_), occlusionOf(*layer)};
        };
        const OverlayPictureCache::Cover cover = pictures_.cover(layer, measure);
        if (!cover.frame) return shape;
        shape.pixelsRect = mappedRect(*cover.frame, state_.canvasTransform);
        shape.occlusion = cover.occlusion;
        shape.unresolvedPixels = [&pictures = pictures_, layer, slot = slot_,
                                  localization = state_.configuration.localization] {
            return pictures.coverPixels(layer, [&] {
                const auto asset = layer->namedAsset(slot);
                return asset ? asset->assetFile.image(layer->assetResolutionContext(slot, localization))
                             : std::optional<AssetFile::Image>();
            });
        };
        return shape;
    }

    double occlusionOf(const IconComposition::Layer& layer) const {
        const auto group = layer.group();
        return highlightOcclusionStrength * layer.opacity().effectiveValue(slot_) *
               (group ? group->opacity().effectiveValue(slot_) : 0);
    }

    // The whole device pixels of the view that `reach` (in view points) touches,
    // with one more on every side for antialiasing; empty outside the view.
    QRect pixelArea(const QRectF& reach) const {
        const QSize whole = (viewSize_ * pixelRatio_).toSize();
        return reachedPixels(reach).intersected(QRect(QPoint(0, 0), whole));
    }
    // The same pixels, though outside the view; none for a reach that is not a number.
    QRect reachedPixels(const QRectF& reach) const {
        if (reach.isEmpty() || !std::isfinite(reach.left()) || !std::isfinite(reach.top()) ||
            !std::isfinite(reach.right()) || !std::isfinite(reach.bottom()))
            return {};
        const double far = 1 << 29;
        const auto pixel = [&](double points, int outwards) {
            const double edge = outwards < 0 ? std::floor(points * pixelRatio_) : std::ceil(points * pixelRatio_);
            return int(std::clamp(edge + outwards, -far, far));
        };
        return QRect(QPoint(pixel(reach.left(), -1), pixel(reach.top(), -1)),
                     QPoint(pixel(reach.right(), 1), pixel(reach.bottom(), 1)));
    }
    // The pixels a ring is drawn over: all it reaches, though partly outside the view, unless
    // that is more than twice what the view shows of it (`shown`). Moved along the view's
    // edge, a ring is then still the same picture, moved.
    QRect ringArea(const QRectF& reach, const QRect& shown) const {
        const QRect reached = reachedPixels(reach);
        const auto count = [](const QRect& r) { return qint64(r.width()) * r.height(); };
        return count(reached) <= 2 * count(shown) ? reached : shown;
    }

    // The coverage in `color`, on a picture of its pixels at the view's scale.
    QImage tinted(const HighlightRingCoverage& coverage, const QColor& color) const {
        QImage image(coverage.width, coverage.height, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixelRatio_);
        image.fill(Qt::transparent);
        const QRgb full = qPremultiply(color.rgba());
        const auto times = [](int channel, int part) { return (channel * part + 127) / 255; };
        const int width = coverage.width;
        for (int y = 0; y < coverage.height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            const std::uint8_t* parts = coverage.coverage.data() + std::size_t(y) * width;
            for (int x = firstNonZero(parts, 0, width); x < width; x = firstNonZero(parts, x + 1, width)) {
                const int part = parts[x];
                row[x] = qRgba(times(qRed(full), part), times(qGreen(full), part), times(qBlue(full), part),
                               times(qAlpha(full), part));
            }
        }
        return image;
    }

    // A transparent picture of those pixels, and a painter on it in view points.
    QImage offscreen(const QRect& area) const {
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixelRatio_);
        image.fill(Qt::transparent);
        return image;
    }
    QPointF areaOrigin(const QRect& area) const { return QPointF(area.topLeft()) / pixelRatio_; }

    // What the ring of a member with an outline is drawn from, on a picture of `area`.
    OverlayPictureCache::RingKey ringKey(const MemberShape& shape, HighlightStyle style, const QRect& area) const {
        const QColor stroke = DKQColorFromGXColor(style.strokeColor().gxColor()).value_or(QColor(Qt::blue));
        const HighlightRing ring = highlightRing(style, state_.zoomLevel, previewRatio_);
        OverlayPictureCache::RingKey key{*shape.outline,
                                         ringPlacement(shape.outlineToView, pixelRatio_, area.x(), area.y()),
                                         area.size(),
                                         pixelRatio_,
                                         ring.thickness,
                                         ring.clearance,
                                         stroke.rgba()};
        return key;
    }

    // The ring alone on a transparent picture of its area: nothing of it lies outside its
    // reach, so only the pixels there are drawn. Safe on any thread.
    QImage drawnRing(const OverlayPictureCache::RingKey& key) const {
        const HighlightRingCoverage coverage =
            highlightRingCoverage(key.outline.transformed(key.toArea), key.size.width(), key.size.height(),
                                  key.clearance * pixelRatio_, key.thickness * pixelRatio_);
        return tinted(coverage, QColor::fromRgba(key.color));
    }

    // The rings of the highlighted members that are not kept, drawn side by side ahead of
    // the paint, which then takes them: each is worked out on its own, and a selected
    // group's hundred rings drawn one after another would keep the window waiting.
    void drawRingsAhead(const std::vector<MemberShape>& shapes,
                        const std::vector<std::optional<HighlightStyle>>& styles, const std::vector<QRectF>& reaches) {
        std::vector<OverlayPictureCache::RingKey> missing;
        std::size_t pixels = 0;
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            if (!styles[i] || !shapes[i].outline) continue;
            const QRect shown = pixelArea(reaches[i]);
            if (shown.isEmpty()) continue;
            const QRect area = ringArea(reaches[i], shown);
            OverlayPictureCache::RingKey key = ringKey(shapes[i], *styles[i], area);
            if (pictures_.holdsRing(key)) continue;
            pixels += std::size_t(area.width()) * std::size_t(area.height());
            missing.push_back(std::move(key));
        }
        if (missing.size() < 2) return;
        drawnAhead_.resize(missing.size());
        dk::parallelBands(missing.size(), pixels / missing.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) drawnAhead_[i] = {missing[i], drawnRing(missing[i])};
        });
    }

    // The ring (or tint) of one member, alone on a transparent picture of `area`, and what
    // tells it apart. A ring is kept from paint to paint, for as long as its outline and its
    // look stay.
    std::pair<QImage, qint64> highlight(const MemberShape& shape, HighlightStyle style, const QRectF& reach,
                                        const QRect& area) const {
        if (shape.outline) {
            const QRect drawn = ringArea(reach, area);
            const OverlayPictureCache::RingKey key = ringKey(shape, style, drawn);
            const auto draw = [&] {
                for (const auto& [ahead, picture] : drawnAhead_) {
                    if (ahead == key) return picture;
                }
                return drawnRing(key);
            };
            const QImage ring = pictures_.ring(key, draw);
            if (drawn == area) return {ring, ring.cacheKey()};
            return {ring.copy(area.translated(-drawn.topLeft())), ring.cacheKey()};
        }
        QImage picture = offscreen(area);
        QPainter p(&picture);
        p.translate(-areaOrigin(area));
        p.setRenderHint(QPainter::Antialiasing, true);
        if (shape.pixels && !shape.pixelsRect.isEmpty()) {
            p.drawImage(shape.pixelsRect, madeAlphaOf(shape)->alpha);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRectF(QPointF(0, 0), viewSize_),
                       DKQColorFromGXColor(style.fillColor().gxColor()).value_or(QColor(Qt::blue)));
        }
        p.end();
        return {picture, picture.cacheKey()};
    }

    // Where a member's ring or tint may draw, in view points.
    QRectF highlightReach(const MemberShape& shape, HighlightStyle style) const {
        if (shape.outline) {
            const HighlightRing ring = highlightRing(style, state_.zoomLevel, previewRatio_);
            // Half the pen, a point more for antialiasing.
            const double outset = ring.thickness + ring.clearance + 1;
            const GXRect bounds = shape.outlineBounds ? *shape.outlineBounds
                                                      : placedBounds(*shape.outline, shape.outlineToView);
            return QRectF(bounds.minX(), bounds.minY(), bounds.width(), bounds.height())
                .adjusted(-outset, -outset, outset, outset);
        }
        return shape.pixels ? shape.pixelsRect : QRectF();
    }

    void paintHighlights(QPainter& painter) {
        // Each highlight is a picture of its own, composed from what every member in front
        // hides of it: when nothing they are made from changed since the last paint, the
        // pictures that paint laid are laid again.
        std::optional<OverlayPictureCache::HighlightsKey> key = highlightsKey();
        if (key) {
            if (const auto* laid = pictures_.laidHighlights(*key)) {
                for (const auto& [at, picture] : *laid) painter.drawImage(at, picture);
                return;
            }
        }
        std::vector<OverlayPictureCache::LaidHighlight> laid = composedHighlights();
        for (const auto& [at, picture] : laid) painter.drawImage(at, picture);
        if (key) pictures_.keepLaidHighlights(std::move(*key), std::move(laid));
    }

    // What this paint's highlights are made from; none for a composition whose changes its
    // document does not count.
    std::optional<OverlayPictureCache::HighlightsKey> highlightsKey() const {
        if (!state_.document || state_.document->iconComposition() != state_.composition) return std::nullopt;
        return OverlayPictureCache::HighlightsKey{state_.composition,
                                                  state_.document,
                                                  state_.document->registeredChangeCount(),
                                                  state_.composition->assetStoreGeneration(),
                                                  state_.configuration,
                                                  state_.selection,
                                                  state_.hoveredMember,
                                                  HighlightStyle::accentColor(),
                                                  state_.canvasTransform,
                                                  state_.zoomLevel,
                                                  viewSize_.width(),
                                                  viewSize_.height(),
                                                  pixelRatio_};
    }

    // The highlights of the selected and hovered members, back to front, so that the
    // front-most lie on top.
    std::vector<OverlayPictureCache::LaidHighlight> composedHighlights() {
        std::vector<SelectableIconMember> members{SelectableIconMember::icon(state_.composition)};
        const auto entries = flattenedGroupsAndLayers(*state_.composition);
        members.insert(members.end(), entries.begin(), entries.end());
        std::vector<std::optional<HighlightStyle>> styles;
        styles.reserve(members.size());
        for (const auto& member : members)
            styles.push_back(canvasHighlightStyle(member, state_.selection, state_.hoveredMember));
        // Only highlighted members and the ones in front of them are looked at:
        // resolving a member's outline and pixels is the costly part of a paint.
        const auto backmost =
            std::find_if(styles.rbegin(), styles.rend(), [](const auto& style) { return style.has_value(); });
        if (backmost == styles.rend()) return {};
        const std::size_t shapeCount = std::size_t(styles.rend() - backmost);
        std::vector<MemberShape> shapes;
        shapes.reserve(shapeCount);
        for (std::size_t i = 0; i < shapeCount; ++i) shapes.push_back(shapeOf(members[i], styles[i].has_value()));

        // Each ring with what the members in front hide of it taken out, inside the icon's
        // outline, and the fade outside laid on: kept from paint to paint while its ring and
        // what hides it stay.
        const qint64 fadeKey = keptFade().image.cacheKey();
        // Where each highlighted member's ring or tint may draw, worked out once: an
        // outline's bounds cost as much as following its curves.
        std::vector<QRectF> reaches(shapeCount);
        for (std::size_t i = 0; i < shapeCount; ++i) {
            if (styles[i]) reaches[i] = highlightReach(shapes[i], *styles[i]);
        }
        drawRingsAhead(shapes, styles, reaches);
        const std::vector<std::size_t> mayHideAny = membersThatMayHide(shapes, styles, reaches);
        std::vector<PendingRing> rings;
        for (std::size_t i = shapeCount; i-- > 0;) {
            if (!styles[i]) continue;
            const QRectF& reach = reaches[i];
            const QRect area = pixelArea(reach);
            if (area.isEmpty()) continue;
            auto [picture, pictureKey] = highlight(shapes[i], *styles[i], reach, area);
            PendingRing ring{i, area, std::move(picture), pictureKey, {}, {}, std::nullopt};
            // The icon's own ring has nothing in front of it and is not faded.
            if (i == 0) {
                ring.composed = ring.picture;
                rings.push_back(std::move(ring));
                continue;
            }
            // Only the members in front whose pixels reach the ring can hide it.
            for (const std::size_t front : mayHideAny) {
                if (front >= i) break;
                MemberShape& cover = shapes[front];
                if (!mayHide(cover, reach)) continue;
                resolvePixels(cover);
                if (cover.pixels) ring.covers.push_back(&cover);
            }
            ring.key = {ring.pictureKey, fadeKey, area, {}};
            ring.key.covers.reserve(ring.covers.size());
            for (const MemberShape* cover : ring.covers)
                ring.key.covers.push_back({storageOf(*cover->pixels), cover->pixelsRect, cover->occlusion});
            if (const auto kept = pictures_.keptCovered(ring.key)) ring.composed = *kept;
            rings.push_back(std::move(ring));
        }
        composeRings(rings, shapes, fadeKey);
        std::vector<OverlayPictureCache::LaidHighlight> laid;
        laid.reserve(rings.size());
        for (PendingRing& ring : rings) laid.push_back({areaOrigin(ring.area), std::move(*ring.composed)});
        return laid;
    }

    // The members, front to back, whose pixels reach any ring but the icon's own: a
    // selected group's hundred rings each ask it of every member in front of them, most of
    // which lie far from the group.
    static std::vector<std::size_t> membersThatMayHide(const std::vector<MemberShape>& shapes,
                                                       const std::vector<std::optional<HighlightStyle>>& styles,
                                                       const std::vector<QRectF>& reaches) {
        // Bounds taken by hand: a reach of no width still reaches what lies across it.
        double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        std::size_t backmost = 0;
        for (std::size_t i = 1; i < shapes.size(); ++i) {
            if (!styles[i]) continue;
            left = std::min(left, reaches[i].left()), right = std::max(right, reaches[i].right());
            top = std::min(top, reaches[i].top()), bottom = std::max(bottom, reaches[i].bottom());
            backmost = i;
        }
        std::vector<std::size_t> members;
        const QRectF anyReach(QPointF(left, top), QPointF(right, bottom));
        for (std::size_t front = 1; front < backmost; ++front) {
            if (mayHide(shapes[front], anyReach)) members.push_back(front);
        }
        return members;
    }

    // Everything but the icon's own ring is faded outside the icon's outline: the fade of
    // the whole view, kept from paint to paint.
    QImage outsideFade(const QRect& whole) const {
        QImage fade = offscreen(whole);
        QPainter p(&fade);
        p.fillRect(QRectF(QPointF(0, 0), viewSize_), QColor(0, 0, 0, int(255 * highlightStrengthOutsideOutline)));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillPath(iconOutline_, Qt::black);
        return fade;
    }
    const OverlayPictureCache::OutsideFade& keptFade() const {
        const QRect whole(QPoint(0, 0), (viewSize_ * pixelRatio_).toSize());
        return pictures_.outsideFade(whole.size(), pixelRatio_, iconOutline_, [&] { return outsideFade(whole); });
    }
    // What the fade keeps of a highlight's picture of `area`: none where it keeps all, as it
    // does of most, which lie inside the icon.
    std::optional<KeptShare> fadeOutside(const QRect& area) const {
        const OverlayPictureCache::OutsideFade& fade = keptFade();
        if (fade.keepsAllOf(area)) return std::nullopt;
        return KeptShare{&fade.image, area.topLeft()};
    }

    void resolvePixels(MemberShape& shape) const {
        if (!shape.unresolvedPixels) return;
        shape.pixels = shape.unresolvedPixels();
        shape.unresolvedPixels = nullptr;
    }

    // Composes the rings not kept. Several are composed in one pass from the front, over
    // the pixels they cover together: what is left of a ring is what every member in
    // front of it leaves, so each member in front hides its part of all of them at once,
    // where ring by ring each would be drawn again for every ring it reaches (a selected
    // group's hundred layers each reach tens of others).
    void composeRings(std::vector<PendingRing>& rings, std::vector<MemberShape>& shapes, qint64 fadeKey) const {
        QRect together;
        std::size_t backmost = 0, frontmost = shapes.size(), count = 0;
        PendingRing* alone = nullptr;
        for (PendingRing& ring : rings) {
            if (ring.composed) continue;
            together |= ring.area;
            backmost = std::max(backmost, ring.index);
            frontmost = std::min(frontmost, ring.index);
            ++count;
            alone = &ring;
        }
        if (count == 0) return;
        // One ring takes its covers straight out of its own picture.
        if (count == 1) {
            alone->composed = kept(*alone, composedAlone(*alone));
            return;
        }
        const QRectF reach(QPointF(together.topLeft()) / pixelRatio_, QSizeF(together.size()) / pixelRatio_);
        // What the members in front so far leave of a ring, as alpha: from what those in
        // front of every ring leave, then member by member among and behind the rings.
        QImage left = leavingAll(together);
        const auto [front, frontPixels] = leftInFront(frontmost, shapes, fadeKey);
        const QRect shared = together & frontPixels;
        for (int y = shared.top(); y <= shared.bottom(); ++y) {
            std::memcpy(left.scanLine(y - together.top()) + std::size_t(shared.left() - together.left()) * 4,
                        front.constScanLine(y - frontPixels.top()) +
                            std::size_t(shared.left() - frontPixels.left()) * 4,
                        std::size_t(shared.width()) * 4);
        }
        PaintedPixels leftPixels(left, together.topLeft());
        QPainter hide(&left);
        hide.translate(-areaOrigin(together));
        startHiding(hide);
        // Rings are listed back to front; walk them front to back.
        auto next = rings.rbegin();
        for (std::size_t j = frontmost; j <= backmost; ++j) {
            for (; next != rings.rend() && next->index <= j; ++next) {
                if (next->index == j && !next->composed) next->composed = composed(*next, left, together);
            }
            MemberShape& cover = shapes[j];
            if (j == backmost || !mayHide(cover, reach)) continue;
            resolvePixels(cover);
            if (cover.pixels) hideBy(hide, leftPixels, cover);
        }
    }

    // A picture of `area` that leaves everything, as alpha, for members to hide parts of.
    QImage leavingAll(const QRect& area) const {
        QImage left(area.size(), QImage::Format_ARGB32_Premultiplied);
        left.setDevicePixelRatio(pixelRatio_);
        left.fill(Qt::black);
        return left;
    }
    // Sets a painter to take out of its picture what members hide of the highlights
    // behind them: their pixels, inside the icon's outline.
    void startHiding(QPainter& hide) const {
        hide.setRenderHint(QPainter::Antialiasing, true);
        hide.setRenderHint(QPainter::SmoothPixmapTransform, true);
        hide.setClipPath(iconOutline_);
        hide.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    }
    // Takes out of the picture `hide` paints on (`target`) what a member hides of it. On whole
    // pixels the member's picture is drawn scaled to them already, kept: scaled as it is drawn,
    // each of a nudged group's hundred layers would cost more than its ring. And inside the
    // icon's outline, where the painter's clip keeps everything, it is taken out by bytes.
    void hideBy(QPainter& hide, PaintedPixels& target, const MemberShape& cover) const {
        const QImage& alpha = madeAlphaOf(cover)->alpha;
        // Pixel for pixel where it was made at the pixels it covers.
        auto pixels = wholePixels(cover.pixelsRect, pixelRatio_);
        if (pixels && alpha.size() != pixels->size()) pixels.reset();
        if (pixels && keptFade().keepsAllOf(*pixels)) {
            const auto strength = std::uint8_t(std::lround(std::clamp(cover.occlusion, 0.0, 1.0) * 255));
            return takeOut(target, alpha, pixels->topLeft(), strength);
        }
        hide.setOpacity(cover.occlusion);
        if (pixels) return hide.drawImage(QPointF(pixels->topLeft()) / pixelRatio_, alpha);
        hide.drawImage(cover.pixelsRect, alpha);
    }

    // What a member's pixels hide, made at the device pixels its rectangle covers (rounded up
    // when its edges fall between them, and at most the largest side), once per paint.
    const std::shared_ptr<const OverlayPictureCache::MadeAlpha>& madeAlphaOf(const MemberShape& cover) const {
        if (!cover.alpha) {
            const auto pixels = wholePixels(cover.pixelsRect, pixelRatio_);
            const bool whole = pixels && pixels->width() <= largestAlphaSide && pixels->height() <= largestAlphaSide;
            cover.alpha = pictures_.alphaAt(*cover.pixels,
                                            whole ? pixels->size() : pixelsOver(cover.pixelsRect, pixelRatio_),
                                            pixelRatio_);
        }
        return cover.alpha;
    }

    // What the members in front of `frontmost` leave, as alpha over the icon's pixels
    // (what members hide lies inside its outline), and those pixels. Drawn the same way
    // whether kept or not, so that a kept one gives the very pixels a new one would.
    std::pair<QImage, QRect> leftInFront(std::size_t frontmost, std::vector<MemberShape>& shapes,
                                         qint64 fadeKey) const {
        const QRect pixels = pixelArea(iconOutline_.boundingRect());
        const QRectF reach(QPointF(pixels.topLeft()) / pixelRatio_, QSizeF(pixels.size()) / pixelRatio_);
        std::vector<const MemberShape*> covers;
        for (std::size_t j = 1; j < frontmost; ++j) {
            MemberShape& cover = shapes[j];
            if (!mayHide(cover, reach)) continue;
            resolvePixels(cover);
            if (cover.pixels) covers.push_back(&cover);
        }
        if (covers.empty()) return {};
        const auto make = [&] {
            QImage left = leavingAll(pixels);
            PaintedPixels leftPixels(left, pixels.topLeft());
            QPainter hide(&left);
            hide.translate(-areaOrigin(pixels));
            startHiding(hide);
            for (const MemberShape* cover : covers) hideBy(hide, leftPixels, *cover);
            return left;
        };
        OverlayPictureCache::FrontKey key{pixels, fadeKey, {}};
        std::vector<std::shared_ptr<const OverlayPictureCache::MadeAlpha>> held;
        for (const MemberShape* cover : covers) {
            key.covers.push_back({storageOf(*cover->pixels), cover->pixelsRect, cover->occlusion});
            held.push_back(madeAlphaOf(*cover));
        }
        return {pictures_.front(std::move(key), std::move(held), make), pixels};
    }

    // The ring with what `left` (over `together`) keeps of it, and the fade outside the
    // icon laid on.
    QImage composed(const PendingRing& ring, const QImage& left, const QRect& together) const {
        return kept(ring,
                    keptOf(ring.picture, {&left, ring.area.topLeft() - together.topLeft()}, fadeOutside(ring.area)));
    }

    // The ring with each of its covers taken out of it, and the fade outside the icon laid on.
    QImage composedAlone(const PendingRing& ring) const {
        QImage picture = ring.picture;
        PaintedPixels pixels(picture, ring.area.topLeft());
        QPainter p(&picture);
        p.translate(-areaOrigin(ring.area));
        if (!ring.covers.empty()) {
            startHiding(p);
            for (const MemberShape* cover : ring.covers) hideBy(p, pixels, *cover);
            p.setClipping(false);
            p.setOpacity(1);
        }
        p.end();
        const auto fade = fadeOutside(ring.area);
        return fade ? keptOf(picture, *fade, std::nullopt) : picture;
    }

    // A composed ring, kept for the next paints when there is a cache.
    QImage kept(const PendingRing& ring, QImage picture) const {
        std::vector<std::shared_ptr<const OverlayPictureCache::MadeAlpha>> held;
        held.reserve(ring.covers.size());
        for (const MemberShape* cover : ring.covers) held.push_back(madeAlphaOf(*cover));
        return pictures_.keepCovered(ring.key, std::move(held), std::move(picture));
    }

    void paintRubberBand(QPainter& painter, const GXRect& band) const {
        const GXRect drawn = rubberBandDrawnRect(band);
        const QRectF rect(drawn.minX(), drawn.minY(), drawn.width(), drawn.height());
        QColor grey = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        grey.setAlphaF(0.2f);
        painter.fillRect(rect, grey);
        grey.setAlphaF(0.5f);
        QPen outline(grey, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
    }

    void paintGuides(QPainter& painter) const {
        const QColor guideColor =
            DKQColorFromGXColor(HighlightStyle(HighlightStyle::selected).strokeColor().gxColor()).value_or(Qt::blue);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        const auto draw = [&](const LayoutGuide& guide) {
            for (const auto& [outset, color] : {std::pair{1.0, QColor(Qt::white)}, std::pair{0.5, guideColor}}) {
                const GXRect r = guide.drawnRect(outset);
                painter.fillRect(QRectF(r.minX(), r.minY(), r.width(), r.height()), color);
            }
        };
        for (const auto& guide : state_.guides) {
            if (const auto mapped = LayoutGuide::applying(guide, state_.canvasTransform)) draw(*mapped);
        }
        for (const auto& guide : state_.viewGuides) draw(guide);
        painter.restore();
    }

    // A white disc with a soft shadow, and on it a smaller disc in the end's colour.
    static void paintKnob(QPainter& painter, const CanvasOverlayState::Knob& knob) {
        const QPointF centre(knob.centre.x, knob.centre.y);
        const double outer = GradientPlacementKnob::diameter / 2;
        const double inner = outer - GradientPlacementKnob::borderWidth;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        for (int ring = 4; ring >= 1; --ring) {
            painter.setBrush(QColor(0, 0, 0, 14));
            painter.drawEllipse(centre, outer + ring, outer + ring);
        }
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre, outer, outer);
        painter.setBrush(DKQColorFromGXColor(knob.color).value_or(QColor(Qt::white)));
        painter.drawEllipse(centre, inner, inner);
        painter.restore();
    }

    const CanvasOverlayState& state_;
    OverlayPictureCache& pictures_;
    QSizeF viewSize_;
    double pixelRatio_;
    GeometryResolutionContext context_;
    SpecializationSlot slot_;
    double previewRatio_ = 1;
    QPainterPath iconOutline_;
    GXPath iconRingOutline_;
    std::vector<std::pair<OverlayPictureCache::RingKey, QImage>> drawnAhead_;
};

} // namespace

std::shared_ptr<const OverlayPictureCache::MadeAlpha> OverlayPictureCache::alphaAt(const AssetFile::Image& picture,
                                                                                   QSize size, double pixelRatio) {
    const std::tuple key{storageOf(picture), size.width(), size.height()};
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        found =
            entries_.emplace(key, Entry{std::make_shared<MadeAlpha>(MadeAlpha{picture, alphaDrawnAt(picture, size)})})
                .first;
    }
    Entry& entry = found->second;
    entry.used = true;
    QImage& alpha = entry.made->alpha;
    if (alpha.devicePixelRatio() != pixelRatio) alpha.setDevicePixelRatio(pixelRatio);
    return entry.made;
}

namespace {

// For each row, the longest run of columns where the fade keeps everything ([first, end)).
std::vector<std::pair<int, int>> longestRunsKeepingAll(const QImage& fade) {
    std::vector<std::pair<int, int>> runs(std::size_t(fade.height()), {0, 0});
    for (int y = 0; y < fade.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(fade.constScanLine(y));
        for (int x = 0; x < fade.width();) {
            if (qAlpha(row[x]) != 255) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < fade.width() && qAlpha(row[x]) == 255) ++x;
            if (x - first > runs[std::size_t(y)].second - runs[std::size_t(y)].first) runs[std::size_t(y)] = {first, x};
        }
    }
    return runs;
}

} // namespace

bool OverlayPictureCache::OutsideFade::keepsAllOf(const QRect& pixels) const {
    if (pixels.top() < 0 || pixels.bottom() >= int(runsKeepingAll.size())) return false;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const auto [first, end] = runsKeepingAll[std::size_t(y)];
        if (pixels.left() < first || pixels.right() >= end) return false;
    }
    return true;
}

const OverlayPictureCache::OutsideFade& OverlayPictureCache::outsideFade(QSize pixels, double pixelRatio,
                                                                         const QPainterPath& outline,
                                                                         const std::function<QImage()>& make) {
    if (!fade_ || fade_->pixels != pixels || fade_->pixelRatio != pixelRatio || fade_->outline != outline) {
        QImage image = make();
        std::vector<std::pair<int, int>> runs = longestRunsKeepingAll(image);
        fade_ = Fade{pixels, pixelRatio, outline, {std::move(image), std::move(runs)}};
    }
    return fade_->fade;
}

namespace {

// The entry kept under the key, marked used now, if any.
template <class Entry, class Key>
Entry* foundKept(std::vector<Entry>& kept, const Key& key, std::uint64_t clock) {
    for (auto& entry : kept) {
        if (entry.key == key) {
            entry.lastUse = clock;
            return &entry;
        }
    }
    return nullptr;
}

// Keeps the entry in place of the least recently used ones while more than `limits.count`
// are kept, or more than `limits.bytes` and more than the fewest kept, and gives it back.
template <class Entry>
const Entry& keep(std::vector<Entry>& kept, std::size_t& bytes, OverlayPictureCache::Limits limits, Entry made) {
    bytes += made.bytes();
    kept.push_back(std::move(made));
    while (kept.size() > limits.count || (bytes > limits.bytes && kept.size() > OverlayPictureCache::fewestKept)) {
        const auto oldest = std::min_element(kept.begin(), kept.end() - 1,
                                             [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        bytes -= oldest->bytes();
        // Their order tells nothing (the last use does): the entry before the new one takes
        // the dropped one's place, rather than every entry after it moving down one.
        const auto beforeMade = kept.end() - 2;
        if (oldest != beforeMade) *oldest = std::move(*beforeMade);
        kept.erase(beforeMade);
    }
    return kept.back();
}

} // namespace

bool OverlayPictureCache::CoveredKey::Cover::operator==(const Cover& other) const {
    return pixels == other.pixels && occlusion == other.occlusion && rect.x() == other.rect.x() &&
           rect.y() == other.rect.y() && rect.width() == other.rect.width() && rect.height() == other.rect.height();
}

bool OverlayPictureCache::RingKey::operator==(const RingKey& other) const {
    return size == other.size && toArea == other.toArea && pixelRatio == other.pixelRatio &&
           thickness == other.thickness && clearance == other.clearance && color == other.color &&
           outline == other.outline;
}

OverlayPictureCache::Limits OverlayPictureCache::limits(const PaintCounts& counts) {
    return {std::max(fewestKept, counts.thisPaint + counts.lastPaint), keptBytes};
}

GXRect OverlayPictureCache::placedBounds(const GXPath& outline, const GXAffineTransform& toView) {
    const OutlineKey key{outline.elements().data(), toView.a, toView.b, toView.c, toView.d};
    ++ringClock_;
    ++outlineCounts_.thisPaint;
    if (const KeptOutline* found = foundKept(outlines_, key, ringClock_)) return moved(found->bounds, toView);
    return moved(keep(outlines_, outlineBytes_, limits(outlineCounts_),
                      KeptOutline{key, outline, turnedBounds(outline, toView), ringClock_})
                     .bounds,
                 toView);
}

bool OverlayPictureCache::holdsRing(const RingKey& key) const {
    return std::any_of(rings_.begin(), rings_.end(), [&](const Ring& kept) { return kept.key == key; });
}

QImage OverlayPictureCache::ring(const RingKey& key, const std::function<QImage()>& draw) {
    ++ringClock_;
    ++ringCounts_.thisPaint;
    if (const Ring* found = foundKept(rings_, key, ringClock_)) return found->picture;
    const Limits kept = limits(ringCounts_);
    return keep(rings_, ringBytes_, {kept.count * ringPlacesKept, kept.bytes}, Ring{key, draw(), ringClock_}).picture;
}

void OverlayPictureCache::keepCovers(const std::shared_ptr<IconComposition>& composition,
                                     const GeometryResolutionContext& context, const IconDocument* document) {
    const auto changes = document ? std::optional(document->registeredChangeCount()) : std::nullopt;
    const bool same = coversComposition_.lock() == composition && coversContext_ == context && coversChanges_ &&
                      changes;
    const auto changed = same ? document->membersChangedSince(*coversChanges_) : std::nullopt;
    coversComposition_ = composition;
    coversContext_ = context;
    coversChanges_ = changes;
    if (!changed) return covers_.clear();
    // A layer's cover follows its own values and its group's (hidden, opacity, placement);
    // the icon's reach every layer.
    for (const SelectableIconMember& member : *changed) {
        if (member.kind() == SelectableIconMember::Kind::icon) return covers_.clear();
        if (const auto layer = member.layer()) covers_.erase(layer.get());
        if (const auto group = member.group()) {
            for (const auto& layer : group->layers()) covers_.erase(layer.get());
        }
    }
}

OverlayPictureCache::Cover OverlayPictureCache::cover(const std::shared_ptr<IconComposition::Layer>& layer,
                                                      const std::function<Cover()>& measure) {
    auto found = covers_.find(layer.get());
    if (found != covers_.end() && !found->second.layer.expired()) return found->second.cover;
    const Cover measured = measure();
    covers_[layer.get()] = KeptCover{layer, measured};
    return measured;
}

std::optional<AssetFile::Image> OverlayPictureCache::coverPixels(
    const std::shared_ptr<IconComposition::Layer>& layer,
    const std::function<std::optional<AssetFile::Image>()>& resolve) {
    const auto found = covers_.find(layer.get());
    if (found == covers_.end() || found->second.layer.expired()) return resolve();
    std::optional<std::optional<AssetFile::Image>>& pixels = found->second.pixels;
    if (!pixels) pixels = resolve();
    return *pixels;
}

std::optional<QImage> OverlayPictureCache::keptCovered(const CoveredKey& key) {
    const Covered* found = foundKept(covered_, key, ++ringClock_);
    if (!found) return std::nullopt;
    ++coveredCounts_.thisPaint;
    return found->picture;
}

QImage OverlayPictureCache::keepCovered(CoveredKey key, std::vector<std::shared_ptr<const MadeAlpha>> held,
                                        QImage composed) {
    ++ringClock_;
    ++coveredCounts_.thisPaint;
    return keep(covered_, coveredBytes_, limits(coveredCounts_),
                Covered{std::move(key), std::move(held), std::move(composed), ringClock_})
        .picture;
}

QImage OverlayPictureCache::front(FrontKey key, std::vector<std::shared_ptr<const MadeAlpha>> held,
                                  const std::function<QImage()>& make) {
    if (!front_ || !(front_->key == key)) front_ = Front{std::move(key), std::move(held), make()};
    return front_->picture;
}

bool OverlayPictureCache::HighlightsKey::matches(const HighlightsKey& other) const {
    const auto shown = composition.lock();
    return shown && shown == other.composition.lock() && document == other.document && changes == other.changes &&
           assets == other.assets && configuration == other.configuration && selection == other.selection &&
           hovered == other.hovered && accent == other.accent && canvasTransform == other.canvasTransform &&
           zoomLevel == other.zoomLevel && viewWidth == other.viewWidth && viewHeight == other.viewHeight &&
           pixelRatio == other.pixelRatio;
}

const std::vector<OverlayPictureCache::LaidHighlight>* OverlayPictureCache::laidHighlights(const HighlightsKey& key) {
    if (!laid_ || !laid_->first.matches(key)) return nullptr;
    relaid_ = true;
    return &laid_->second;
}

void OverlayPictureCache::keepLaidHighlights(HighlightsKey key, std::vector<LaidHighlight> laid) {
    laid_.emplace(std::move(key), std::move(laid));
}

void OverlayPictureCache::endPaint() {
    // A paint that laid the kept highlights again used nothing else kept: what the paint
    // that made them used stays, for the next one that makes them anew.
    if (std::exchange(relaid_, false)) return;
    for (PaintCounts* counts : {&ringCounts_, &coveredCounts_, &outlineCounts_}) *counts = {0, counts->thisPaint};
    // The pictures a kept composed highlight hid it with stay made: a ring moved on
    // to a new place is composed with them again, though the paints since took it as kept.
    std::erase_if(entries_, [](const auto& entry) { return !entry.second.used && entry.second.made.use_count() == 1; });
    for (auto& [key, entry] : entries_) entry.used = false;
}

void paintCanvasOverlay(QPainter& painter, const CanvasOverlayState& state, OverlayPictureCache& pictures,
                        QSizeF viewSize, double pixelRatio) {
    OverlayPainter(state, pictures, viewSize, pixelRatio).paint(painter);
    pictures.endPaint();
}

} // namespace facetry
