// The drawing-state styles that move what is drawn out of the plane of affine maps: a turn
// in 3-D seen in perspective, and a bend along a path.

#include "DrawingStateAccess.h"

#include "base/Precondition.h"
#include "displaylist/Builder.h"
#include "displaylist/State.h"
#include "displaylist/XMLDisplayList.h"
#include "displaylist/styles/GeometryStyles.h"
#include "geometry/PlatformGeometry.h"

// Adds the turn to the state first and describes it second. The style holds perspective and
// flip_width as floats, while the description is given the caller's doubles, so the two can differ
// in the last digits.
void QXDrawingStateAddRotation3DStyle(QXDrawingStateRef state, double angle, QXFloat3 axis, QXFloat3 anchor,
                                      double perspective, double flip_width) {
    QX::DisplayList::Builder& builder = QX::recording_builder(state);
    QX::GeometryStyle::Rotation3D rotation;
    rotation.angle = angle;
    rotation.axis = {axis.x, axis.y, axis.z};
    rotation.anchor = {anchor.x, anchor.y, anchor.z};
    rotation.perspective = float(perspective);
    rotation.flip_width = float(flip_width);
    QX::drawing_state(state).add_geometry_style(builder, rotation);
    // The document is null when the display list keeps no description; the style above is added
    // either way.
    if (QX::XML::Document* xml = QX::recording_document(state)) {
        const double axis3[] = {axis.x, axis.y, axis.z};
        const double anchor3[] = {anchor.x, anchor.y, anchor.z};
        QX::XML::DisplayList::add_rotation3d_style(*xml, &QX::drawing_state(state), angle, axis3, anchor3, perspective,
                                                   flip_width);
    }
}

// The path is bent along the segment from start to end, with an optional transform applied through
// m. The checks come before the builder is fetched, so a failed call has added nothing to the
// state.
void QXDrawingStateAddPathProjectionStyle(QXDrawingStateRef state, GXPoint start, GXPoint end, QXPath path,
                                          const GXAffineTransform* transform, uint32_t flags) {
    // A segment from (2, 3) to (2, 3) has no direction to project along. Sharing one coordinate is
    // fine: (2, 3) to (2, 9) passes.
    if (start.x == end.x && start.y == end.y)
        QX::precondition_failure("invalid zero-length vector: (%f, %f), (%f, %f)", start.x, start.y, end.x, end.y);
    QX::DisplayList::Builder& builder = QX::recording_builder(state);
    // A null transform stands for the identity. The style and the description both take m, so they
    // agree on that default.
    const QX::AffineTransform m = transform ? QX::from_gx(*transform) : QX::AffineTransform::identity();
    QX::drawing_state(state).add_path_projection(builder, {start.x, start.y}, {end.x, end.y}, path, m, flags);
    if (QX::XML::Document* xml = QX::recording_document(state))
        QX::XML::DisplayList::add_path_projection_style(*xml, &QX::drawing_state(state),
                                                        {float(start.x), float(start.y)}, {float(end.x), float(end.y)},
                                                        path, m, flags);
}
