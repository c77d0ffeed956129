#include <FacetryModel/HitMask.h>

#include <array>
#include <cmath>

#include <DKFoundation/DKError.h>

namespace facetry {

// One slice [startX, startX + width) x [startY, startY + height) of the mask.
struct HitMask::RectangleIntersector::Node {
    std::int64_t startX, startY, width, height;
    bool hasCoverage = false;
    // None for a leaf; else minXminY, minXmaxY, maxXminY, maxXmaxY.
    std::optional<std::array<std::unique_ptr<const Node>, 4>> quads;

    GXRect rect() const {
        return GXRect(static_cast<double>(startX), static_cast<double>(startY), static_cast<double>(width),
                      static_cast<double>(height));
    }
};

namespace {

using Node = HitMask::RectangleIntersector::Node;

bool anyCovered(const HitMask& mask, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    for (std::int64_t y = top; y < bottom; ++y) {
        for (std::int64_t x = left; x < right; ++x) {
            if (mask.bytes()[static_cast<size_t>(y * mask.width() + x)] != 0) return true;
        }
    }
    return false;
}

std::unique_ptr<const Node> buildNode(const HitMask& mask, std::int64_t startX, std::int64_t startY, std::int64_t width,
                                      std::int64_t height, std::int64_t minimumSliceSize) {
    auto node = std::make_unique<Node>(Node{startX, startY, width, height, false, std::nullopt});
    // A slice without pixels is a leaf: split on, a thin mask's empty halves would each grow a
    // tree as deep as the mask is long.
    if ((width <= minimumSliceSize && height <= minimumSliceSize) || width == 0 || height == 0) {
        node->hasCoverage = anyCovered(mask, startX, startY, startX + width, startY + height);
        return node;
    }
    // Only a side longer than the slice size is halved; the other is kept whole, so a mask
    // thinner than a slice is cut into slices along its length alone.
    const std::int64_t hw = width > minimumSliceSize ? width / 2 : 0;
    const std::int64_t hh = height > minimumSliceSize ? height / 2 : 0;
    node->quads = std::array<std::unique_ptr<const Node>, 4>{
        buildNode(mask, startX, startY, hw, hh, minimumSliceSize),
        buildNode(mask, startX, startY + hh, hw, height - hh, minimumSliceSize),
        buildNode(mask, startX + hw, startY, width - hw, hh, minimumSliceSize),
        buildNode(mask, startX + hw, startY + hh, width - hw, height - hh, minimumSliceSize),
    };
    for (const auto& child : *node->quads) node->hasCoverage = node->hasCoverage || child->hasCoverage;
    return node;
}

bool containsRect(const GXRect& outer, const GXRect& inner) {
    return outer.minX() <= inner.minX() && outer.minY() <= inner.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

bool intersects(const GXRect& a, const GXRect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace

HitMask::RectangleIntersector HitMask::rectangleIntersector(std::int64_t minimumSliceSize) const {
    // A slice one pixel wide keeps a one-pixel half, so without a positive size
    // the splitting would never end.
    DK_ASSERT(minimumSliceSize >= 1, "The minimum slice size must be at least 1");
    auto mask = std::make_shared<const HitMask>(*this);
    std::shared_ptr<const Node> root = buildNode(*mask, 0, 0, width_, height_, minimumSliceSize);
    return RectangleIntersector(std::move(mask), std::move(root));
}

bool HitMask::RectangleIntersector::anyPixelsIntersect(const GXRect& rect) const {
    // NaN or infinite corners leave no rectangle to test.
    if (!(std::isfinite(rect.minX()) && std::isfinite(rect.minY()) && std::isfinite(rect.maxX()) &&
          std::isfinite(rect.maxY()))) {
        return false;
    }
    const auto visit = [&](const auto& self, const Node& node) -> bool {
        const GXRect slice = node.rect();
        if (containsRect(rect, slice)) return node.hasCoverage;
        if (!intersects(rect, slice)) return false;
        if (node.quads) {
            for (const auto& child : *node.quads) {
                if (self(self, *child)) return true;
            }
            return false;
        }
        const GXRect overlap(std::max(rect.minX(), slice.minX()), std::max(rect.minY(), slice.minY()),
                             std::min(rect.maxX(), slice.maxX()) - std::max(rect.minX(), slice.minX()),
                             std::min(rect.maxY(), slice.maxY()) - std::max(rect.minY(), slice.minY()));
        const auto range = mask_->pixelRange(overlap);
        return anyCovered(*mask_, range.left, range.top, range.right, range.bottom);
    };
    return visit(visit, *root_);
}

} // namespace facetry
