#pragma once

// The icon a document's window shows: the composition drawn by the renderer in
// the light appearance on the document's first supported platform.

#include <FacetryModel/IconComposition.h>

#include <QPixmap>

#include <memory>
#include <optional>

namespace facetry {

// The icon in a square of `side` points, drawn at the whole scale that covers
// `pixelRatio`; none when the renderer gives no picture.
std::optional<QPixmap> renderedIcon(const std::shared_ptr<IconComposition>& composition, double side,
                                    double pixelRatio);

} // namespace facetry
