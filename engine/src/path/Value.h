#pragma once

// Operations on the path value that both the engine and its public interface use:
// comparing paths, recognising a path that is one shape, and walking a path as platform
// elements or as flattened lines.

#include <Vantrel/QXPath.h>

namespace QX::Path {

// Same table and an is-equal slot: the table decides; otherwise the elements, kinds,
// values and extra data (an absent record standing for its defaults) are compared.
bool paths_equal(QXPath a, QXPath b);

// apply_shape's flag: a move and one line is not reported as a line.
inline constexpr uint32_t shape_no_lines = 1u << 0;

// Calls back at most once, with the shape the path is (a single shape or push block, or
// unless shape_no_lines is set a move and one line); whether it called back.
bool apply_shape(QXPath path, uint32_t flags, void* context, QXPathShapeCallback callback);

// The mapped elements as platform elements under the transform (or none); false once the
// callback has returned false.
bool apply_platform_elements(QXPath path, const GXAffineTransform* transform, void* context,
                             QXPathApplyCallback callback);

// The mapped elements with curves flattened into lines; false once the callback has
// returned false.
bool apply_lines(QXPath path, void* context, QXPathLineCallback callback, double flatness);

} // namespace QX::Path
