#pragma once

// The composition model's colours and background thumbnails as Qt sees them. They
// live with the views because the desktop layer sits below the model and never
// sees its types.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryModel/IconColor.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <QColor>
#include <QImage>

#include <optional>

namespace facetry {

// The toolkit colour of a model colour, made from its graphics colour. A colour
// the conversion cannot match is unreachable: every model colour lives in a
// matchable space.
FACETRY_KIT_VIEWS_EXPORT QColor viewColor(const IconColor& color);

// A toolkit colour as a model colour. Qt colours are concrete (no appearance to
// resolve them in), so the light appearance is the colour itself; none when the
// colour is invalid or matches no model case.
FACETRY_KIT_VIEWS_EXPORT std::optional<IconColor> iconCompositionColorResolvedInLightAppearance(const QColor& color);

// The system hue a toolkit colour is: equal (by Qt's colour equality) to the
// standard hue of a case, or to that case's system colour; none otherwise.
FACETRY_KIT_VIEWS_EXPORT std::optional<IconColor::SystemColorName> systemColorName(const QColor& color);

// The background bitmap's thumbnail for a view at `scale`; none when it cannot be read.
FACETRY_KIT_VIEWS_EXPORT std::optional<QImage> viewThumbnail(const RenderingConfiguration::Background::Bitmap& bitmap,
                                                             double scale);

} // namespace facetry
