// Contents objects: what finished recordings tell about themselves, and interpolations
// frozen at one progress with their in-between recording made on demand, once per scale.

#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXXMLRecorder.h>

#include <Vantrel/QXContext2D.h>

#include "DisplayListInterpolator.h"
#include "DrawingStateAccess.h"
#include "base/Precondition.h"
#include "base/SexpString.h"
#include "color/EnumConverters.h"
#include "color/SharedColorSpaces.h"
#include "context2d/ContentsRendering.h"
#include "context2d/ContextGeometry.h"
#include "displaylist/Builder.h"
#include "displaylist/Contents.h"
#include "displaylist/DisplayListRender.h"
#include "displaylist/Layer.h"
#include "displaylist/XMLDisplayList.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

using QX::DisplayList::Contents;

// Pairs an interpolator with one progress, both const after construction. The scale is therefore
// the only input that can change, and one scale beside the cached recording is enough to tell
// whether it still fits.
struct QXInterpolatedDisplayListContentsObject {
    QXInterpolatedDisplayListContentsObject(const QX::DisplayListInterpolator& interpolator, float progress)
        : interpolator(interpolator), progress(progress) {}

    // Held by value, not as a reference, so this object does not depend on the interpolator it was
    // built from staying allocated.
    const QX::DisplayListInterpolator interpolator;
    const float progress;

    // The recording at the scale last asked for, with one reference of its own.
    QX::refcounted_ptr<Contents> recording_at(double scale) {
        // Held while recording as well as while looking: a second thread asking for the same scale
        // waits, then finds the recording ready instead of making another.
        std::lock_guard<std::mutex> hold(lock_);
        // One recording is kept. Requests at scales 2, 2, 1, 2 record, reuse, record and record
        // again. The flag is needed besides the scale because a null result counts as recorded
        // too, and because scale_ starts at 0, which a first request for 0 would otherwise match.
        if (!recorded_ || scale_ != scale) {
            // Recorded as a client's list is, so that the recorder describes it too.
            QXDisplayListRef list = QXDisplayListCreate(false);
            // Alpha is 1 here, since whoever draws the recording applies its own opacity later.
            QX::draw_in_state(interpolator, QXDisplayListGetState(list), 1, progress, scale);
            // The contents are moved out before the list is released. adopt takes over the
            // reference that the move hands back, and the assignment drops the cache's reference
            // to the previous recording.
            cached_ = QX::refcounted_ptr<Contents>::adopt(reinterpret_cast<Contents*>(QXDisplayListMoveContents(list)));
            QXDisplayListRelease(list);
            scale_ = scale;
            recorded_ = true;
        }
        // The returned pointer is copied before the lock is let go, so another thread that
        // replaces the cache cannot free this recording under the caller.
        return cached_;
    }

private:
    // Guards the three fields below, which change together in recording_at.
    std::mutex lock_;
    bool recorded_ = false;
    QX::refcounted_ptr<Contents> cached_;
    double scale_ = 0;
};

namespace {

// The public ref and the engine object are the same pointer. The cast adds no reference and lets
// null through, so callers test for it.
const Contents* engine_contents(QXDisplayListContentsRef ref) { return reinterpret_cast<const Contents*>(ref); }

bool is_empty(const Contents* contents) { return !contents || contents->root.empty(); }

// Null contents give 0, which lets the larger of two sides be taken without a separate null test.
float content_headroom(const Contents* contents) { return contents ? float(contents->root.color_info().headroom) : 0; }

// Allocated with malloc so that C callers can free it with free. The extra byte is the terminator:
// "abc" takes 4 bytes. Returns null when the allocation fails.
char* copy_c_string(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

extern "C" {

void QXDisplayListContentsRenderInContext(QXDisplayListContentsRef ref, QXContext2D& context,
                                          const QXDisplayListRenderOptions* options) {
    const Contents* contents = engine_contents(ref);
    if (!contents) return;
    QX::render_contents(context, options, *contents, contents->xml_document.get());
    // Marks the frame after rendering; with null contents neither step happens.
    QXXMLRecorderMarkGXFrame(ref, context);
}

void QXInterpolatedDisplayListContentsRenderInContext(QXInterpolatedDisplayListContentsRef contents,
                                                      QXContext2D& context, const QXDisplayListRenderOptions* options) {
    if (!contents) return;
    const double scale = options && options->rasterizationScale ? *options->rasterizationScale : 1.0;
    // The local reference keeps the recording alive through the whole render, even if another
    // thread replaces the cached one. A null recording passes on as a null ref and draws nothing.
    QX::refcounted_ptr<Contents> recording = contents->recording_at(scale);
    QXDisplayListContentsRenderInContext(reinterpret_cast<QXDisplayListContentsRef>(recording.get()), context, options);
}

void QXXMLRecorderMarkGXFrame(QXDisplayListContentsRef contents, QXContext2D& context) {
    if (const Contents* engine = engine_contents(contents)) QX::mark_context_frame(*engine, context);
}

bool QXDisplayListContentsIsEmpty(QXDisplayListContentsRef contents) { return is_empty(engine_contents(contents)); }

float QXDisplayListContentsGetContentHeadroom(QXDisplayListContentsRef contents) {
    return content_headroom(engine_contents(contents));
}

// The caller owns the result and ends it with the matching Release. Progress is stored as given,
// without clamping, and nothing is recorded yet.
QXInterpolatedDisplayListContentsRef QXDisplayListInterpolatorCopyInterpolatedContents(
    QXDisplayListInterpolatorRef interpolator, float progress) {
    if (!interpolator) return nullptr;
    return new QXInterpolatedDisplayListContentsObject(*reinterpret_cast<QX::DisplayListInterpolator*>(interpolator),
                                                       progress);
}

// Deletes outright, as there is no count on this object; null is harmless. Contents handed out by
// CopyContents carry their own reference and outlive it.
void QXInterpolatedDisplayListContentsRelease(QXInterpolatedDisplayListContentsRef contents) { delete contents; }

float QXInterpolatedDisplayListContentsGetProgress(QXInterpolatedDisplayListContentsRef contents) {
    return contents->progress;
}

// Empty only when both ends are empty, whatever the progress. Nothing is recorded to find out.
bool QXInterpolatedDisplayListContentsIsEmpty(QXInterpolatedDisplayListContentsRef contents) {
    const QX::DisplayListInterpolator& interpolator = contents->interpolator;
    if (!is_empty(interpolator.from())) return false;
    return is_empty(interpolator.to());
}

GXRect QXInterpolatedDisplayListContentsGetBoundingRect(QXInterpolatedDisplayListContentsRef contents) {
    const QX::Rect r = contents->interpolator.bounding_rect(contents->progress);
    return GXRect{{r.origin.x, r.origin.y}, {r.size.x, r.size.y}};
}

float QXInterpolatedDisplayListContentsGetContentHeadroom(QXInterpolatedDisplayListContentsRef contents) {
    const float from = content_headroom(contents->interpolator.from());
    const float to = content_headroom(contents->interpolator.to());
    // Takes the larger headroom regardless of progress: from 1 and to 4 give 4. If either value is
    // NaN the comparison is false and from is returned.
    return std::isless(from, to) ? to : from;
}

void QXInterpolatedDisplayListContentsDrawInState(QXInterpolatedDisplayListContentsRef contents,
                                                  QXDrawingStateRef state, float alpha) {
    if (!contents) return;
    // The ref type is not const, hence the cast. The call only draws, and draw_in_state takes the
    // interpolator by const reference. It draws directly, without using or filling the cached
    // recording.
    QXDisplayListInterpolatorRef interpolator = reinterpret_cast<QXDisplayListInterpolatorRef>(
        const_cast<QX::DisplayListInterpolator*>(&contents->interpolator));
    QXDisplayListInterpolatorDrawInStateWithAlpha(interpolator, state, alpha, contents->progress);
}

QXDisplayListContentsRef QXInterpolatedDisplayListContentsCopyContents(QXInterpolatedDisplayListContentsRef contents,
                                                                       double deviceScale) {
    QX::refcounted_ptr<Contents> recording = contents->recording_at(deviceScale);
    if (!recording) return nullptr;
    // The local pointer gives up its reference on return, so this extra one is what the caller
    // receives and must release.
    recording->retain();
    return reinterpret_cast<QXDisplayListContentsRef>(recording.get());
}

char* QXInterpolatedDisplayListContentsCopyXMLDescription(QXInterpolatedDisplayListContentsRef contents) {
    // Shares the single cache slot: describing at scale 1 displaces a recording kept for scale 2,
    // and the next render at 2 records again.
    QX::refcounted_ptr<Contents> recording = contents->recording_at(1);
    return QXDisplayListContentsXMLDescription(reinterpret_cast<QXDisplayListContentsRef>(recording.get()));
}

char* QXInterpolatedDisplayListContentsCopyDescription(QXInterpolatedDisplayListContentsRef contents) {
    QX::refcounted_ptr<Contents> recording = contents->recording_at(1);
    if (!recording) return copy_c_string("(display-list)");
    // C callers cannot catch exceptions, so running out of memory while printing becomes a null
    // result.
    try {
        QX::SexpString sexp;
        recording->print(sexp);
        return copy_c_string(sexp.text());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // extern "C"

std::optional<std::vector<uint8_t>> QXInterpolatedDisplayListContentsCopyArchive(
    QXInterpolatedDisplayListContentsRef contents, QXArchiveDelegateRef delegate, std::optional<DKError>* error) {
    QX::refcounted_ptr<Contents> recording = contents->recording_at(1);
    if (!recording) {
        // An error already stored by the caller is kept; this one is written only into an empty
        // slot.
        if (error && !*error) *error = DKError("QXCodableError", -1);
        return std::nullopt;
    }
    return QXDisplayListContentsCopyArchive(reinterpret_cast<QXDisplayListContentsRef>(recording.get()), delegate,
                                            error);
}
