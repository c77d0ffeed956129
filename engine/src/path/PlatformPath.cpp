/*
 * Presents a GXPath through the QXPath callbacks. Two tables share every function but the one for
 * bounds: short paths have theirs computed at each request, longer ones once, then kept in the
 * info under its lock. make_with_gx_path picks the table by element count.
 */
#include "path/PlatformPath.h"

namespace QX::Path {

namespace {

const GXPath& path_of(void* info) { return static_cast<PlatformPathInfo*>(info)->path; }

void* platform_retain(void* info) {
    static_cast<PlatformPathInfo*>(info)->retain();
    return info;
}
void platform_release(void* info) { static_cast<PlatformPathInfo*>(info)->release(); }

// Flattens the points to x, y pairs, so point i lands in values[2i] and values[2i + 1]; slots
// beyond the element's own points stay unset and must not be read. A callback returning false ends
// the walk, and the caller gets that false.
bool platform_apply(void* info, void* context, QXPathElementCallback callback) {
    for (const GXPathElement& element : path_of(info).elements()) {
        double values[6];
        const int n = element.pointCount();
        for (int i = 0; i < n; ++i) {
            values[2 * i] = element.points[i].x;
            values[2 * i + 1] = element.points[i].y;
        }
        if (!callback(context, static_cast<QXPathElement>(element.type), values, nullptr)) return false;
    }
    return true;
}

bool platform_equal(void* a, void* b) { return path_of(a) == path_of(b); }
bool platform_empty(void* info) { return path_of(info).isEmpty(); }
// Answers false without looking at the path, even for one that holds a single element.
bool platform_single(void*) { return false; }
GXRect platform_bounds(void* info) { return path_of(info).pathBoundingBox(); }
const GXPath* platform_gxpath(void* info) { return &path_of(info); }

GXRect cached_bounds(void* info) {
    auto* p = static_cast<PlatformPathInfo*>(info);
    // Held while computing too, so that threads asking together neither race on the optional nor
    // repeat the work. The stored box is not renewed here, so the path must not change after the
    // first request.
    std::lock_guard guard(p->lock);
    if (!p->bounds) p->bounds = p->path.pathBoundingBox();
    return *p->bounds;
}

} // namespace

const QXPathCallbacks cached_gxpath_callbacks = {
    0,       platform_retain, platform_release, platform_apply, platform_equal, platform_empty, platform_single,
    nullptr, cached_bounds,   platform_gxpath,  nullptr};

QXPath make_with_gx_path(const GXPath& path) {
    auto* info = new PlatformPathInfo(path);
    // A path with exactly the limit still counts as primitive and goes without the cache.
    const bool primitive = path.elements().size() <= primitive_gxpath_elements;
    return QXPath{info, primitive ? &QXPathGXPathCallbacks : &cached_gxpath_callbacks};
}

} // namespace QX::Path

// The linkage specification also gives this const table external linkage, which a namespace-scope
// const would otherwise lack.
extern "C" const QXPathCallbacks QXPathGXPathCallbacks = {0,
                                                          QX::Path::platform_retain,
                                                          QX::Path::platform_release,
                                                          QX::Path::platform_apply,
                                                          QX::Path::platform_equal,
                                                          QX::Path::platform_empty,
                                                          QX::Path::platform_single,
                                                          nullptr,
                                                          QX::Path::platform_bounds,
                                                          QX::Path::platform_gxpath,
                                                          nullptr};
