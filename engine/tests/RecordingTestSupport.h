#pragma once

// Helpers of the tests that record through the interface: rectangles recorded into
// finished contents, their s-expression text, shape handles that release themselves, and
// the XML recorder installed for one test.

#include "QXShapeObject.h"
#include "recorder/Recorder.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXShape.h>
#include <Vantrel/QXXMLRecorder.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

namespace qxtest {

// Installs the recorder for one test and takes it away again, so other tests' display
// lists keep no descriptions.
struct InstalledRecorder {
    InstalledRecorder() { QXXMLRecorderInstall(); }
    ~InstalledRecorder() {
        QX::Recorder::settings().installed = false;
        QX::Recorder::settings().enabled = false;
    }
};

// One colour fill per rectangle, recorded as drawn; the content headroom first when given.
inline QXDisplayListContentsRef record_rects(std::initializer_list<GXRect> rects, float headroom = 0) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    if (headroom > 0) QXDrawingStateAddContentHeadroom(state, headroom);
    QXFillRef fill = QXFillCreateColor(QXColorMake(0.2f, 0.4f, 0.8f, 1), 1);
    for (const GXRect& r : rects) {
        QXShapeRef shape = QXShapeCreateRect(r, 0);
        QXDrawingStateDrawShape(state, shape, fill, 1, 2);
        QXShapeRelease(shape);
    }
    QXFillRelease(fill);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

// A copied C string as a string, the copy freed; empty for none.
inline std::string take_text(char* text) {
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

// The contents' description; empty for none.
inline std::string describe(QXDisplayListContentsRef contents) {
    if (!contents) return "";
    char* text = QXDisplayListContentsCopyDescription(contents);
    std::string result(text);
    std::free(text);
    return result;
}

struct ShapeDeleter {
    void operator()(QXShapeObject* shape) const { QXShapeRelease(shape); }
};
using ShapePtr = std::unique_ptr<QXShapeObject, ShapeDeleter>;

} // namespace qxtest
