#pragma once

// A recording through the drawing-state interface (or a 2-D context recording into it)
// that releases the shapes, fills, paths and contents it made.

#include "displaylist/Contents.h"

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>

#include <GXGraphics/GXPath.h>

#include <functional>
#include <vector>

namespace qxtest {

class ShapeRecording {
public:
    explicit ShapeRecording(bool optimize = false)
        : list_(QXDisplayListCreate(optimize)), state(QXDisplayListGetState(list_)) {}
    ~ShapeRecording() {
        for (QXShapeRef shape : shapes_) QXShapeRelease(shape);
        for (QXFillRef fill : fills_) QXFillRelease(fill);
        for (QXPath path : paths_) QXPathRelease(path);
        if (contents_) QXDisplayListContentsRelease(contents_);
        QXDisplayListRelease(list_);
    }
    ShapeRecording(const ShapeRecording&) = delete;
    ShapeRecording& operator=(const ShapeRecording&) = delete;

    QXShapeRef rect(GXRect r, double radius = 0) { return keep(QXShapeCreateRect(r, radius)); }
    QXShapeRef ellipse(GXRect r) { return keep(QXShapeCreateEllipse(r)); }
    QXShapeRef path(const GXPath& p, bool even_odd) {
        paths_.push_back(QXPathMakeWithGXPath(&p));
        return keep(QXShapeCreatePath(paths_.back(), even_odd));
    }
    // A shape made elsewhere, released with the recording.
    QXShapeRef shape(QXShapeRef made) { return keep(made); }
    // The platform path as a path value that lives as long as the recording.
    QXPath value(const GXPath& p) {
        paths_.push_back(QXPathMakeWithGXPath(&p));
        return paths_.back();
    }
    QXFillRef color(float r, float g, float b, float a = 1) {
        fills_.push_back(QXFillCreateColor(QXColorMake(r, g, b, a), 1));
        return fills_.back();
    }
    QXFillRef fill() {
        fills_.push_back(QXFillCreate());
        return fills_.back();
    }
    void draw(QXDrawingStateRef on, QXShapeRef shape, QXFillRef fill, float alpha = 1, QXBlendMode mode = 0) {
        QXDrawingStateDrawShape(on, shape, fill, alpha, mode);
    }
    // Draws through a 2-D context recording into the list.
    void through_context(const std::function<void(QXContext2D&)>& draw) {
        QXContext2D* context = QXDisplayListBeginGXContext(list_, 1, 0);
        draw(*context);
        QXDisplayListEndGXContext(list_);
    }
    QXDisplayListContentsRef finish() {
        contents_ = QXDisplayListMoveContents(list_);
        return contents_;
    }
    // The finished contents.
    QX::DisplayList::Contents& contents() { return *reinterpret_cast<QX::DisplayList::Contents*>(contents_); }

private:
    QXShapeRef keep(QXShapeRef shape) {
        shapes_.push_back(shape);
        return shape;
    }
    QXDisplayListRef list_;
    std::vector<QXShapeRef> shapes_;
    std::vector<QXFillRef> fills_;
    std::vector<QXPath> paths_;
    QXDisplayListContentsRef contents_ = nullptr;

public:
    QXDrawingStateRef state;
};

// A path made by the callback.
inline GXPath path_of(const std::function<void(GXMutablePath&)>& build) {
    GXMutablePath path;
    build(path);
    return path.copy();
}

} // namespace qxtest
