#include "context/DeviceOutlines.h"

#include "context/CairoHandles.h"

namespace gxraster {

DeviceOutline flatDeviceOutline(cairo_t* cr) {
    DeviceOutline outline;
    CairoPathPtr path(cairo_copy_path_flat(cr));
    if (path->status != CAIRO_STATUS_SUCCESS) return outline;
    GXPoint start;
    bool open = false;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        const GXPoint point{d[1].point.x, d[1].point.y};
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            outline.push_back({point});
            start = point;
            open = true;
            break;
        case CAIRO_PATH_LINE_TO:
            if (!open) outline.push_back({start});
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
