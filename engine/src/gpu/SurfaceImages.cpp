/*
 * Holds one process-wide table of surface-reading callbacks, created on first use and replaced
 * whole when registering.
 */
#include "gpu/SurfaceImages.h"

namespace QX {

namespace {
SurfaceImageReader& registered() {
    static SurfaceImageReader reader;
    return reader;
}
} // namespace

void set_surface_image_reader(const SurfaceImageReader& reader) { registered() = reader; }

const SurfaceImageReader& surface_image_reader() { return registered(); }

} // namespace QX
