#pragma once

// Finished contents as objects: what a finished recording tells about itself, and an
// interpolation frozen at one progress, which stands in for the in-between recording
// wherever a finished list is drawn, measured, described or archived.

#include <Vantrel/QXArchive.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListInterpolator.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

#include <optional>

class QXContext2D;

// How contents are rendered into a 2-D context.
struct QXDisplayListRenderOptions {
    // Always rasterise, even into a context that records into a display list.
    bool disablePassthrough = false;
    // The space rasterised in; none means the space of public value 1.
    std::optional<QXColorSpace> colorSpace;
    // Device pixels per unit in both directions, above 0; none takes the context's scale.
    std::optional<double> rasterizationScale;
};

extern "C" {

typedef struct QXInterpolatedDisplayListContentsObject* QXInterpolatedDisplayListContentsRef;

// Null contents are empty.
VANTREL_EXPORT bool QXDisplayListContentsIsEmpty(QXDisplayListContentsRef contents);
// 0 for standard range.
VANTREL_EXPORT float QXDisplayListContentsGetContentHeadroom(QXDisplayListContentsRef contents);

// Renders the contents into the context. A context recording into a display list gets the
// drawing itself, as one layer when the context's alpha or blend mode ask for it; any other
// context gets it rasterised. Null contents draw nothing.
VANTREL_EXPORT void QXDisplayListContentsRenderInContext(QXDisplayListContentsRef contents, QXContext2D& context,
                                                         const QXDisplayListRenderOptions* options);
// What a display list recorded so far, rendered the same way.
VANTREL_EXPORT void QXDisplayListRenderInContext(QXDisplayListRef list, QXContext2D& context,
                                                 const QXDisplayListRenderOptions* options);

// Keeps a copy of the interpolator; null for none.
VANTREL_EXPORT QXInterpolatedDisplayListContentsRef
QXDisplayListInterpolatorCopyInterpolatedContents(QXDisplayListInterpolatorRef interpolator, float progress);
VANTREL_EXPORT void QXInterpolatedDisplayListContentsRelease(QXInterpolatedDisplayListContentsRef contents);
VANTREL_EXPORT float QXInterpolatedDisplayListContentsGetProgress(QXInterpolatedDisplayListContentsRef contents);
// Empty when the list drawn from is empty and the list drawn to is missing or empty.
VANTREL_EXPORT bool QXInterpolatedDisplayListContentsIsEmpty(QXInterpolatedDisplayListContentsRef contents);
VANTREL_EXPORT GXRect QXInterpolatedDisplayListContentsGetBoundingRect(QXInterpolatedDisplayListContentsRef contents);
// The larger headroom of the two ends.
VANTREL_EXPORT float QXInterpolatedDisplayListContentsGetContentHeadroom(QXInterpolatedDisplayListContentsRef contents);
VANTREL_EXPORT void QXInterpolatedDisplayListContentsDrawInState(QXInterpolatedDisplayListContentsRef contents,
                                                                 QXDrawingStateRef state, float alpha);
// The in-between recording made for the device scale, with one reference for the caller.
// One recording is kept: asking again at the same scale gives it again, another scale
// records anew and replaces it. Null when nothing was drawn.
VANTREL_EXPORT QXDisplayListContentsRef
QXInterpolatedDisplayListContentsCopyContents(QXInterpolatedDisplayListContentsRef contents, double deviceScale);
// The recording at the options' rasterisation scale (1 when none), rendered.
VANTREL_EXPORT void QXInterpolatedDisplayListContentsRenderInContext(QXInterpolatedDisplayListContentsRef contents,
                                                                     QXContext2D& context,
                                                                     const QXDisplayListRenderOptions* options);
// The recorder's XML description of the recording at scale 1 (malloc'd); null unless the
// recorder was installed when it was made and both ends have descriptions.
VANTREL_EXPORT char* QXInterpolatedDisplayListContentsCopyXMLDescription(QXInterpolatedDisplayListContentsRef contents);
// The s-expression description, "(display-list)" when nothing was drawn; free() it.
VANTREL_EXPORT char* QXInterpolatedDisplayListContentsCopyDescription(QXInterpolatedDisplayListContentsRef contents);
}

// The archive of the recording at scale 1, as QXDisplayListContentsCopyArchive writes it;
// none, with the error "QXCodableError" -1, when nothing was drawn or it cannot be written.
VANTREL_EXPORT std::optional<std::vector<uint8_t>> QXInterpolatedDisplayListContentsCopyArchive(
    QXInterpolatedDisplayListContentsRef contents, QXArchiveDelegateRef delegate,
    std::optional<DKError>* error = nullptr);
