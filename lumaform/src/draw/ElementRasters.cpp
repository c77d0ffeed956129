#include "draw/ElementRasters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <unordered_map>

#include "draw/BitmapScaling.h"
#include "draw/Elements.h"
#include "draw/Fills.h"
#include "draw/RowFills.h"
#include "raster/PixelBuffer.h"
#include "raster/PixelMemory.h"
#include "support/SharedWork.h"

namespace lmf {

namespace {

// Enough for the elements of several renditions of a large icon drawn side by side.
constexpr std::size_t sharedRasterBudget = std::size_t(256) << 20;

std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash;
}

std::uint64_t mix(std::uint64_t hash, double value) { return mix(hash, std::bit_cast<std::uint64_t>(value)); }

// A prefilter only: equal keys compare their contents in full.
std::uint64_t contentsHash(const Icon::Element::Contents& contents) {
    if (const SCXOpaqueDocument* document = contents.svgDocument()) {
        return mix(1, std::uint64_t(reinterpret_cast<std::uintptr_t>(document)));
    }
    const GXImage* bitmap = contents.bitmap();
    if (!bitmap) return 0;
    std::uint64_t hash = mix(mix(2, std::uint64_t(bitmap->width())), std::uint64_t(bitmap->height()));
    // A few thousand words spread over the pixels tell most images apart.
    const auto bytes = bitmap->data();
    const std::size_t words = bytes.size() / 8, step = std::max<std::size_t>(1, words / 4096);
    for (std::size_t i = 0; i < words; i += step) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i * 8, 8);
        hash = mix(hash, word);
    }
    return hash;
}

bool sameContents(const Icon::Element::Contents& a, const Icon::Element::Contents& b) {
    if (a.svgDocument() || b.svgDocument()) return a.svgDocument() == b.svgDocument();
    const GXImage *x = a.bitmap(), *y = b.bitmap();
    return x && y && *x == *y;
}

struct RasterKey {
    // Kept, not only compared: a document stays alive while its key does, so
    // another document cannot take its address.
    Icon::Element::Contents contents;
    GXRect box;
    double scale, offsetX, offsetY;
    PixelRegion region;
    std::uint64_t hash;

    bool operator==(const RasterKey& other) const {
        return box == other.box && scale == other.scale && offsetX == other.offsetX && offsetY == other.offsetY &&
               region.x == other.region.x && region.y == other.region.y && region.width == other.region.width &&
               region.height == other.region.height && sameContents(contents, other.contents);
    }
};

SharedWork<RasterKey, ElementRaster>& sharedRasters() {
    static auto* const store = new SharedWork<RasterKey, ElementRaster>(sharedRasterBudget);
    return *store;
}

// The rasters live drawings drew lately, for the other live pictures drawn at the same
// size: a window's tiles draw the same elements at the same places, one picture after
// another. Only documents' rasters (a bitmap is cheap to draw again), the oldest let go
// first past a bound; a raster a drawing keeps for its next one lives on in that
// drawing's memo whatever this store lets go. The key holds the document, so no other
// document can take its address while the raster is here.
class RecentLiveRasters {
public:
    std::shared_ptr<const ElementRaster> find(const RasterKey& key) {
        std::lock_guard lock(mutex_);
        const auto [first, last] = byHash_.equal_range(key.hash);
        for (auto at = first; at != last; ++at) {
            if (at->second->key == key) return at->second->raster;
        }
        return nullptr;
    }

    void add(RasterKey key, std::shared_ptr<const ElementRaster> raster) {
        const std::size_t bytes = rasterBytes(*raster);
        if (bytes > budget / 64) return;
        std::lock_guard lock(mutex_);
        if (entries_.size() >= maximumEntries) dropOldest();
        const std::uint64_t hash = key.hash;
        entries_.push_back({std::move(key), std::move(raster), bytes});
        byHash_.emplace(hash, std::prev(entries_.end()));
        used_ += bytes;
        while (used_ > budget) dropOldest();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        byHash_.clear();
        entries_.clear();
        used_ = 0;
    }

private:
    // Enough for the elements of a large icon at a tile's size several times over; the
    // count bounds the documents kept alive.
    static constexpr std::size_t budget = std::size_t(16) << 20;
    static constexpr std::size_t maximumEntries = 4096;

    struct Entry {
        RasterKey key;
        std::shared_ptr<const ElementRaster> raster;
        std::size_t bytes;
    };

    // The pixels and spans, and what an entry costs besides.
    static std::size_t rasterBytes(const ElementRaster& raster) {
        return raster.image.data().size() + 2 * sizeof(std::uint32_t) * raster.spanBegin.size() + 256;
    }

    void dropOldest() {
        const auto oldest = entries_.begin();
        const auto [first, last] = byHash_.equal_range(oldest->key.hash);
        for (auto at = first; at != last; ++at) {
            if (at->second == oldest) {
                byHash_.erase(at);
                break;
            }
        }
        used_ -= oldest->bytes;
        entries_.pop_front();
    }

    std::mutex mutex_;
    std::list<Entry> entries_;
    std::unordered_multimap<std::uint64_t, std::list<Entry>::iterator> byHash_;
    std::size_t used_ = 0;
};

RecentLiveRasters& recentLiveRasters() {
    static auto* const store = new RecentLiveRasters(); // never destroyed: drawings may run until exit
    return *store;
}

// The key of the raster of an element drawn over `region`'s pixels.
RasterKey rasterKey(const CanvasMapping& mapping, const Icon::Element& element, const GXRect& box,
                    const PixelRegion& region) {
    std::uint64_t hash = contentsHash(element.contents);
    for (double value : {box.origin.x, box.origin.y, box.size.width, box.size.height, mapping.scale, mapping.offsetX,
                         mapping.offsetY}) {
        hash = mix(hash, value);
    }
    return RasterKey{element.contents, box, mapping.scale, mapping.offsetX, mapping.offsetY, region, hash};
}

// One document may be handed to renderings on several threads; it is never drawn
// by two of them at once, whatever each draws it for.
std::mutex& documentLock(const SCXOpaqueDocument* document) {
    static std::mutex locks[16];
    return locks[(reinterpret_cast<std::uintptr_t>(document) >> 4) % 16];
}

// Where each row of freshly drawn pixels has anything, found once for every rendering
// that composites it.
void findSpans(const PixelView& view, std::vector<std::uint32_t>& spanBegin, std::vector<std::uint32_t>& spanEnd) {
    spanBegin.resize(view.height);
    spanEnd.resize(view.height);
    // The pixels started transparent: pixels on pages nothing was drawn on are clear, and
    // are not read, so that their pages stay unmapped until a later buffer uses them.
    const WrittenColumns written(view.data, view.width, view.height, view.bytesPerRow);
    for (std::size_t y = 0; y < view.height; ++y) {
        const WrittenColumns::Span span = written.drawnSpan(y, ~0u);
        spanBegin[y] = std::uint32_t(span.first);
        spanEnd[y] = std::uint32_t(span.end);
    }
}

// The element over `region`'s pixels into `pixels`, transparent at first, through
// `context`, a context over them; then the spans of what it drew.
void drawInto(const CanvasMapping& mapping, const Icon::Element& element, const GXRect& box, const PixelRegion& region,
              GXContext& context, const PixelView& pixels, std::vector<std::uint32_t>& spanBegin,
              std::vector<std::uint32_t>& spanEnd) {
    // An enlarged bitmap is filtered here, far faster than a context's best filter.
    if (const GXImage* bitmap = element.contents.bitmap()) {
        const GXRect rect = mapping.pixelRect(box);
        const GXRect inRegion(rect.origin.x - double(region.x), rect.origin.y - double(region.y), rect.size.width,
                              rect.size.height);
        if (drawEnlargedBitmap(pixels, *bitmap, inRegion)) {
            findSpans(pixels, spanBegin, spanEnd);
            return;
        }
    }
    mapping.applyCanvasSpace(context, region);
    if (const SCXOpaqueDocument* document = element.contents.svgDocument()) {
        std::lock_guard lock(documentLock(document));
        paintContents(context, element, box);
    } else {
        paintContents(context, element, box);
    }
    context.flush();
    findSpans(pixels, spanBegin, spanEnd);
}

WritableElementRaster drawWritableRaster(const CanvasMapping& mapping, const Icon::Element& element, const GXRect& box,
                                         const PixelRegion& region) {
    WritableElementRaster raster{region, PixelBuffer(region.width, region.height), {}, {}};
    PixelBuffer& pixels = raster.pixels;
    drawInto(mapping, element, box, region, pixels.context(), pixels.view(), raster.spanBegin, raster.spanEnd);
    return raster;
}

std::shared_ptr<const ElementRaster> drawRaster(const CanvasMapping& mapping, const Icon::Element& element,
                                                const GXRect& box, const PixelRegion& region) {
    WritableElementRaster drawn = drawWritableRaster(mapping, element, box, region);
    return std::make_shared<const ElementRaster>(ElementRaster{region, std::move(drawn.pixels).takeImage(),
                                                               std::move(drawn.spanBegin), std::move(drawn.spanEnd)});
}

// Two pixels of room for the anti-aliased edge.
constexpr double rasterMargin = 2;

bool isWhole(double value) { return std::abs(value - std::round(value)) < 1e-9; }

// The pixels an element's raster covers, not cut at the picture's edge.
PixelRegion uncutRegion(const GXRect& pixelRect) {
    const double minX = std::floor(pixelRect.origin.x - rasterMargin);
    const double minY = std::floor(pixelRect.origin.y - rasterMargin);
    const double maxX = std::ceil(pixelRect.origin.x + pixelRect.size.width + rasterMargin);
    const double maxY = std::ceil(pixelRect.origin.y + pixelRect.size.height + rasterMargin);
    if (!(maxX > minX) || !(maxY > minY) || !std::isfinite(minX + minY + maxX + maxY)) return {};
    return {long(minX), long(minY), std::size_t(maxX - minX), std::size_t(maxY - minY)};
}

bool contains(const PixelRegion& outer, const PixelRegion& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + long(inner.width) <= outer.x + long(outer.width) &&
           inner.y + long(inner.height) <= outer.y + long(outer.height);
}

// How far past the picture a live drawing draws an element that reaches beyond
// it: a drag can bring that much of it in before it is drawn again.
PixelRegion pictureWithGuardBand(const CanvasMapping& mapping) {
    const long guard = long(std::max<std::size_t>(64, std::max(mapping.pixelWidth, mapping.pixelHeight) / 4));
    return {-guard, -guard, mapping.pixelWidth + std::size_t(2 * guard), mapping.pixelHeight + std::size_t(2 * guard)};
}

// The part of a raster within a region (which it covers), copied when it is not all of it.
std::shared_ptr<const ElementRaster> croppedTo(const std::shared_ptr<const ElementRaster>& raster,
                                               const PixelRegion& region) {
    const ElementRaster& whole = *raster;
    if (whole.region.x == region.x && whole.region.y == region.y && whole.region.width == region.width &&
        whole.region.height == region.height) {
        return raster;
    }
    const std::size_t dx = std::size_t(region.x - whole.region.x), dy = std::size_t(region.y - whole.region.y);
    PixelBuffer pixels(region.width, region.height, PixelBuffer::Start::unspecified);
    const PixelView target = pixels.view();
    const auto source = whole.image.data();
    std::vector<std::uint32_t> begin(region.height), end(region.height);
    for (std::size_t y = 0; y < region.height; ++y) {
        std::memcpy(target.pixel(0, y), source.data() + (y + dy) * whole.image.bytesPerRow() + dx * 4,
                    region.width * 4);
        const long first = long(whole.spanBegin[y + dy]) - long(dx), last = long(whole.spanEnd[y + dy]) - long(dx);
        begin[y] = std::uint32_t(std::clamp<long>(first, 0, long(region.width)));
        end[y] = std::uint32_t(std::clamp<long>(last, long(begin[y]), long(region.width)));
    }
    return std::make_shared<const ElementRaster>(
        ElementRaster{region, std::move(pixels).takeImage(), std::move(begin), std::move(end)});
}

} // namespace

void forgetRastersSharedByLiveDrawings() { recentLiveRasters().clear(); }

bool identicalContents(const Icon::Element::Contents& a, const Icon::Element::Contents& b) {
    if (a.svgDocument() || b.svgDocument()) return a.svgDocument() == b.svgDocument();
    const GXImage *x = a.bitmap(), *y = b.bitmap();
    return x && y && x->data().data() == y->data().data() && x->width() == y->width() && x->height() == y->height();
}

namespace {

// Equal for contents that identicalContents() finds identical: the document, or the
// bitmap's pixels' storage.
std::uintptr_t contentsIdentity(const Icon::Element::Contents& contents) {
    if (const SCXOpaqueDocument* document = contents.svgDocument()) return reinterpret_cast<std::uintptr_t>(document);
    const GXImage* bitmap = contents.bitmap();
    return bitmap ? reinterpret_cast<std::uintptr_t>(bitmap->data().data()) : 0;
}

} // namespace

std::shared_ptr<const ElementRaster> RasterMemo::find(const CanvasMapping& mapping, const Icon::Element& element,
                                                      const GXRect& box) const {
    const GXRect rect = mapping.pixelRect(box.standardized());
    const PixelRegion needed = intersection(uncutRegion(rect), mapping.wholePicture());
    if (needed.isEmpty()) return nullptr;
    const std::uintptr_t identity = contentsIdentity(element.contents);
    for (auto at = std::lower_bound(previousByIdentity_.begin(), previousByIdentity_.end(),
                                    std::pair(identity, std::size_t(0)));
         at != previousByIdentity_.end() && at->first == identity; ++at) {
        const Entry& entry = previous_[at->second];
        const double dx = rect.origin.x - entry.pixelRect.origin.x, dy = rect.origin.y - entry.pixelRect.origin.y;
        if (entry.scale != mapping.scale || entry.pixelRect.size != rect.size || !isWhole(dx) || !isWhole(dy) ||
            !identicalContents(entry.contents, element.contents)) {
            continue;
        }
        // Only the entry that is used has its row spans copied.
        PixelRegion movedRegion = entry.raster->region;
        movedRegion.x += long(std::round(dx));
        movedRegion.y += long(std::round(dy));
        if (!contains(movedRegion, needed)) continue;
        if (dx == 0 && dy == 0) return entry.raster;
        ElementRaster moved = *entry.raster;
        moved.region = movedRegion;
        return std::make_shared<const ElementRaster>(std::move(moved));
    }
    return nullptr;
}

void RasterMemo::remember(const CanvasMapping& mapping, const Icon::Element& element, const GXRect& box,
                          std::shared_ptr<const ElementRaster> raster) {
    if (!raster) return;
    current_.push_back({element.contents, contentsIdentity(element.contents), mapping.scale,
                        mapping.pixelRect(box.standardized()), std::move(raster), layer_});
}

void RasterMemo::keepLayer(std::size_t layer) {
    for (auto at = std::lower_bound(previousByLayer_.begin(), previousByLayer_.end(), std::pair(layer, std::size_t(0)));
         at != previousByLayer_.end() && at->first == layer; ++at) {
        current_.push_back(previous_[at->second]);
    }
}

void RasterMemo::endDrawing() {
    previous_ = std::move(current_);
    current_.clear();
    // Ordered by place after identity or layer: of two entries that fit an element, the
    // first kept is taken, and a layer kept again keeps its entries' order.
    previousByIdentity_.clear();
    previousByLayer_.clear();
    for (std::size_t index = 0; index < previous_.size(); ++index) {
        previousByIdentity_.emplace_back(previous_[index].identity, index);
        previousByLayer_.emplace_back(previous_[index].layer, index);
    }
    std::sort(previousByIdentity_.begin(), previousByIdentity_.end());
    std::sort(previousByLayer_.begin(), previousByLayer_.end());
    layer_ = 0;
}

PixelRegion elementRasterRegion(const CanvasMapping& mapping, const GXRect& box) {
    return intersection(mapping.region(box, rasterMargin), mapping.wholePicture());
}

WritableElementRaster writableElementRaster(const CanvasMapping& mapping, const Icon::Element& element,
                                            const GXRect& box) {
    return drawWritableRaster(mapping, element, box, elementRasterRegion(mapping, box));
}

void drawElementInPlace(const CanvasMapping& mapping, const Icon::Element& element, const GXRect& box,
                        const PixelView& pixels, std::vector<std::uint32_t>& spanBegin,
                        std::vector<std::uint32_t>& spanEnd) {
    const PixelRegion region = elementRasterRegion(mapping, box);
    auto context =
        GXContext::makeBitmap(pixels.data, pixels.width, pixels.height, pixels.bytesPerRow, GXColorSpace::displayP3());
    if (!context) throw std::bad_alloc();
    drawInto(mapping, element, box, region, *context, pixels, spanBegin, spanEnd);
}

std::shared_ptr<const ElementRaster> elementRaster(const CanvasMapping& mapping, const Icon::Element& element,
                                                   const GXRect& box, RasterMemo* memo) {
    const PixelRegion region = elementRasterRegion(mapping, box);
    if (region.isEmpty()) return nullptr;
    if (memo) {
        if (auto kept = memo->find(mapping, element, box)) {
            memo->remember(mapping, element, box, kept);
            return croppedTo(kept, region);
        }
        // Drawn past the picture's edge where the element reaches beyond it.
        const PixelRegion drawn =
            intersection(uncutRegion(mapping.pixelRect(box.standardized())), pictureWithGuardBand(mapping));
        if (!contains(drawn, region)) return nullptr;
        std::shared_ptr<const ElementRaster> whole;
        if (element.contents.svgDocument()) {
            RasterKey key = rasterKey(mapping, element, box, drawn);
            whole = recentLiveRasters().find(key);
            if (!whole) {
                whole = drawRaster(mapping, element, box, drawn);
                recentLiveRasters().add(std::move(key), whole);
            }
        } else {
            whole = drawRaster(mapping, element, box, drawn);
        }
        memo->remember(mapping, element, box, whole);
        return croppedTo(whole, region);
    }
    RasterKey key = rasterKey(mapping, element, box, region);
    return sharedRasters().get(key, region.width * region.height * 4,
                               [&] { return drawRaster(mapping, element, box, region); });
}

ElementPixels elementPixels(const ElementRaster& raster, const CanvasMapping& mapping, const Icon::Element& element,
                            const GXRect& box, bool asImage) {
    const std::uint32_t *spanBegin = raster.spanBegin.data(), *spanEnd = raster.spanEnd.data();
    if (!element.fill) return {raster.image, {}, spanBegin, spanEnd};
    if (!asImage) {
        if (auto colors = rowColors(*element.fill, box, mapping, std::size_t(raster.region.y), raster.region.height)) {
            return {raster.image, std::move(*colors), spanBegin, spanEnd};
        }
    }
    PixelBuffer pixels(raster.region.width, raster.region.height);
    GXContext& context = pixels.context();
    context.drawImage(GXRect(0, 0, double(raster.region.width), double(raster.region.height)), raster.image);
    mapping.applyCanvasSpace(context, raster.region);
    // Source-in: the fill's colour where the element has coverage, at its alpha.
    context.setBlendMode(GXBlendMode::sourceIn);
    paintFill(context, *element.fill, box);
    // Source-in keeps the raster's alpha, and with it its spans.
    return {std::move(pixels).takeImage(), {}, spanBegin, spanEnd};
}

} // namespace lmf
