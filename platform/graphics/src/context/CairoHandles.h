#pragma once

// One owner for each Cairo handle kind; nothing else calls the matching destroy function.

#include <cairo.h>

#include <memory>

struct CairoContextDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct CairoSurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoPatternDestroy {
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};

struct CairoPathDestroy {
    void operator()(cairo_path_t* path) const { cairo_path_destroy(path); }
};

using CairoContextPtr = std::unique_ptr<cairo_t, CairoContextDestroy>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;
using CairoPatternPtr = std::unique_ptr<cairo_pattern_t, CairoPatternDestroy>;
using CairoPathPtr = std::unique_ptr<cairo_path_t, CairoPathDestroy>;

// Shared ownership of a surface (mask clips are shared between saved graphics states).
inline std::shared_ptr<cairo_surface_t> shareCairoSurface(CairoSurfacePtr surface) {
    return std::shared_ptr<cairo_surface_t>(surface.release(), CairoSurfaceDestroy());
}

// A new reference to a surface Cairo hands out without one.
inline CairoSurfacePtr retainCairoSurface(cairo_surface_t* surface) {
    return CairoSurfacePtr(cairo_surface_reference(surface));
}
