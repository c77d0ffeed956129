#include "context/DeviceOutlines.h"

#include "context/CairoHandles.h"

namespace gxraster {

DeviceOutline flatDeviceOutline(cairo_t* cr) {
    DeviceOutline outline;
    CairoPathPtr path(cairo_copy_path_flat(cr));
    if (path->status != CAIRO_STATUS_SUCCESS) return outline;
    // A contour is held at its final size from the start: a path of many small
    // shapes would otherwise grow each of its contours a few times over.
    const auto startContour = [&](int from, GXPoint first) {
        std::size_t lines = 0;
        for (int j = from; j < path->num_data; j += path->data[j].header.length) {
            if (path->data[j].header.type != CAIRO_PATH_LINE_TO) break;
            ++lines;
        }
        std::vector<GXPoint>& contour = outline.emplace_back();
        contour.reserve(1 + lines);
        contour.push_back(first);
    };
    // A contour starts at a move, or at a line after a close: no more than there are of those.
    std::size_t starts = 0;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const auto type = path->data[i].header.type;
        starts += type == CAIRO_PATH_MOVE_TO || type == CAIRO_PATH_CLOSE_PATH;
    }
    outline.reserve(starts);
    GXPoint start;
    bool open = false;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        const GXPoint point{d[1].point.x, d[1].point.y};
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            startContour(i + d->header.length, point);
            start = point;
            open = true;
            break;
        case CAIRO_PATH_LINE_TO:
            if (!open) startContour(i, start);
            outline.back().push_back(point);
            open = true;
            break;
        case CAIRO_PATH_CLOSE_PATH: open = false; break;
        case CAIRO_PATH_CURVE_TO: break; // a flat copy has none
        }
    }
    // A lone move (Cairo adds one after each closed subpath) outlines nothing.
    std::erase_if(outline, [](const std::vector<GXPoint>& contour) { return contour.size() < 2; });
    return outline;
}

} // namespace gxraster
