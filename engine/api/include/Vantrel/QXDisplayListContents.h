#pragma once

// Finished contents as objects: what a finished recording tells about itself, and an
// interpolation frozen at one progress, which stands in for the in-between recording
// wherever a finished list is drawn, measured, described or archived.

#include <Vantrel/QXArchive.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListInterpolator.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

extern "C" {

typedef struct QXInterpolatedDisplayListContentsObject* QXInterpolatedDisplayListContentsRef;

// Null contents are empty.
VANTREL_EXPORT bool QXDisplayListContentsIsEmpty(QXDisplayListContentsRef contents);
// 0 for standard range.
VANTREL_EXPORT float QXDisplayListContentsGetContentHeadroom(QXDisplayListContentsRef contents);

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
