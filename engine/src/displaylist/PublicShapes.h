#pragma once

// Setting a shape from the public value types: platform rectangles, transforms and paths.
// The public shape setters and the 2-D context's recorder both set shapes through these.

#include "displaylist/ShapeData.h"

#include <GXGraphics/GXPath.h>

namespace QX {

void set_rect(Shape& shape, const GXRect& rect);
void set_antialiased(Shape& shape, bool antialiased);
void set_path(Shape& shape, QXPath path, const GXAffineTransform* transform);
// The platform path as a path value for as long as the shape is set.
void set_gx_path(Shape& shape, const GXPath& path, const GXAffineTransform* transform);
void set_stroked_path(Shape& shape, QXPath path, const GXAffineTransform* transform, double line_width, QXLineCap cap,
                      QXLineJoin join, double miter_limit, double dash_phase, const double* dashes, size_t dash_count);
void set_stroked_gx_path(Shape& shape, const GXPath& path, const GXAffineTransform* transform, double line_width,
                         QXLineCap cap, QXLineJoin join, double miter_limit, double dash_phase, const double* dashes,
                         size_t dash_count);

} // namespace QX
