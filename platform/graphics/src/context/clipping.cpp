// Clipping to paths (Cairo's own clip) and to image masks.
//
// Cairo clips to paths only. A mask clip is kept as one A8 coverage surface over
// the whole bitmap in device pixels: clipping to a further mask multiplies the
// coverages into a new surface, and saved states keep the surface they had. The
// compositing route (compositing.cpp) draws through it with cairo_mask.

#include "context/ContextImpl.h"
#include "context/DeviceOutlines.h"
#include "raster/DeviceClip.h"

void GXContext::Impl::clipToCurrentPath(GXPathFillRule rule) {
    cairo_t* c = cr.get();
    settlePath();
    saveCairoState();
    cairo_matrix_t user;
    cairo_get_matrix(c, &user);
    cairo_identity_matrix(c);
    gxraster::DeviceOutline outline = gxraster::flatDeviceOutline(c);
    cairo_set_matrix(c, &user);
    auto clips = std::make_shared<State::DeviceClips>(state().clips());
    clips->push_back(std::make_shared<const gxraster::DeviceClip>(std::move(outline), rule,
                                                                  gxraster::PixelBox{0, 0, int(width), int(height)}));
    state().deviceClips = std::move(clips);
    cairo_set_fill_rule(c, rule == GXPathFillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(c);
}

void GXContext::clip(GXPathFillRule rule) {
    cairo_t* cr = impl_->cr.get();
    if (!impl_->state().ctmUsable) {
        // Nothing drawn under a singular transform can show: clip everything away.
        impl_->clearPath();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_restore(cr);
    }
    impl_->clipToCurrentPath(rule);
}

void GXContext::clipToRect(const GXRect& rect) {
    beginPath();
    addRect(rect);
    clip();
}

void GXContext::clipToMask(const GXRect& rect, const GXImage& mask) {
    auto& impl = *impl_;
    auto& s = impl.state();
    clipToRect(rect);
    if (!s.ctmUsable || rect.isEmpty()) return;

    CairoSurfacePtr coverage = Impl::coverageSurface(mask);
    CairoSurfacePtr combined(
        cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(impl.width), static_cast<int>(impl.height)));
    if (cairo_surface_status(combined.get()) != CAIRO_STATUS_SUCCESS || !coverage) {
        // Without memory for the mask nothing may show through it.
        cairo_t* cr = impl.cr.get();
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_restore(cr);
        impl.clipToCurrentPath(GXPathFillRule::winding);
        return;
    }
    CairoContextPtr mc(cairo_create(combined.get()));
    cairo_matrix_t userToDevice;
    cairo_get_matrix(impl.cr.get(), &userToDevice);
    cairo_set_matrix(mc.get(), &userToDevice);
    const GXRect r = rect.standardized();
    const double iw = static_cast<double>(mask.width()), ih = static_cast<double>(mask.height());
    // The mask's first row lies at the top of the rectangle (its maxY, y being up).
    cairo_matrix_t imageToUser;
    cairo_matrix_init(&imageToUser, r.size.width / iw, 0, 0, -r.size.height / ih, r.origin.x,
                      r.origin.y + r.size.height);
    cairo_transform(mc.get(), &imageToUser);
    cairo_set_source_surface(mc.get(), coverage.get(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(mc.get()), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(mc.get()), Impl::cairoFilter(s.interpolation));
    cairo_rectangle(mc.get(), 0, 0, iw, ih);
    cairo_fill(mc.get());
    if (s.mask) {
        cairo_identity_matrix(mc.get());
        cairo_set_operator(mc.get(), CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_surface(mc.get(), s.mask.get(), 0, 0);
        cairo_paint(mc.get());
    }
    mc.reset();
    cairo_surface_flush(combined.get());
    s.mask = shareCairoSurface(std::move(combined));
}
