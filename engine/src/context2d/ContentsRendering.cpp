// Drawing finished recordings into a 2-D context: handed on to the display list a recording
// context records into, else rasterised at the context's scale.

#include "context2d/ContentsRendering.h"

#include "base/Precondition.h"
#include "color/EnumConverters.h"
#include "color/SharedColorSpaces.h"
#include "context2d/ContextDelegate.h"
#include "context2d/ContextGeometry.h"
#include "cpu/Context.h"
#include "displaylist/Contents.h"
#include "displaylist/DisplayListRender.h"
#include "displaylist/Layer.h"
#include "displaylist/List.h"
#include "displaylist/XMLDisplayList.h"
#include "recorder/Recorder.h"

#include <algorithm>
#include <memory>

namespace QX {

using DisplayList::Contents;

namespace {

// Hands the contents on to the display list a recording context records into: as they
// are when drawn opaque and normally, else as one layer with the context's alpha and mode.
// False when the context records into nothing of ours.
bool pass_through(QXContext2D& context, const Contents& contents, const XML::Document* document) {
    float alpha = 0;
    QXBlendMode mode = 0;
    DisplayList::State* state = ContextDelegate::recording_state(context, &alpha, &mode);
    if (!state) return false;
    const bool direct = alpha == 1.0f && mode == default_blend_public;
    DisplayList::State& target = direct ? *state : DisplayList::begin_layer(*state, 0);
    DisplayList::List& list = DisplayList::List::of(target);
    list.ensure_contents();
    list.builder->draw(contents, target, 1.0f);
    if (XML::Document* recording = DisplayList::description(target); recording && document)
        XML::DisplayList::draw_list(*recording, &target, *document, 1.0f);
    if (!direct) DisplayList::draw_layer(*state, target, alpha, mode);
    return true;
}

// Draws the contents into a bitmap over the part of the context that can show them, at the
// scale and in the colour space asked for, and the bitmap into the context.
void rasterize(QXContext2D& context, const QXDisplayListRenderOptions* options, const Contents& contents) {
    const std::optional<ColorSpaceByte> asked =
        qx_color_space(options && options->colorSpace ? *options->colorSpace : 0);
    const ColorSpace space(asked ? *asked : *qx_color_space(1));
    const GXAffineTransform device = context.userToDevice();
    float sx, sy;
    if (options && options->rasterizationScale) {
        sx = sy = float(*options->rasterizationScale);
    } else {
        const auto scale = AffineTransform{device.a, device.b, device.c, device.d, device.tx, device.ty}.scale2();
        sx = scale.x;
        sy = scale.y;
    }
    if (!(sx > 0) || !(sy > 0)) return;
    // The root layer caches its bounds on first use; the contents are otherwise untouched.
    const Rect bounds = const_cast<DisplayList::Layer&>(contents.root).bounds();
    GXRect user =
        context.clipBoundingBox().intersection(GXRect(bounds.origin.x, bounds.origin.y, bounds.size.x, bounds.size.y));
    if (user.isEmpty() || is_infinite(user)) return;
    const GXRect pixels =
        GXRect(user.origin.x * sx, user.origin.y * sy, user.size.width * sx, user.size.height * sy).integral();
    if (!fits_bitmap_budget(pixels)) return;
    const GXColorSpace* platform_space = gx_color_space(space, false);
    std::unique_ptr<::GXContext> bitmap =
        ::GXContext::makeBitmap(size_t(pixels.size.width), size_t(pixels.size.height),
                                platform_space ? *platform_space : GXColorSpace::sRGB());
    if (!bitmap) return;
    bitmap->translateCTM(-pixels.origin.x, -pixels.origin.y);
    bitmap->scaleCTM(sx, sy);
    {
        GXContext wrapper(*bitmap, space, std::max(sx, sy));
        DisplayList::render(contents, wrapper);
    }
    context.drawImage(GXRect(pixels.origin.x / sx, pixels.origin.y / sy, pixels.size.width / sx,
                             pixels.size.height / sy),
                      bitmap->makeImage());
}

} // namespace

void render_contents(QXContext2D& context, const QXDisplayListRenderOptions* options, const Contents& contents,
                     const XML::Document* document) {
    if (!(options && options->disablePassthrough) && pass_through(context, contents, document)) return;
    if (options && options->rasterizationScale && !(*options->rasterizationScale > 0))
        precondition_failure("invalid rasterization scale: %g", *options->rasterizationScale);
    rasterize(context, options, contents);
}

void mark_context_frame(const DisplayList::Contents& contents, QXContext2D& context) {
    const GXRect box = context.clipBoundingBox();
    const GXSize size = box.isNull() ? GXSize() : box.size;
    Recorder::mark_frame("context", &context, contents.xml_document.get(), size.width, size.height, 17);
}

void render_list(DisplayList::List& list, QXContext2D& context, const QXDisplayListRenderOptions* options) {
    list.clear_caches();
    const DisplayList::Contents* contents = list.builder->contents();
    if (!contents) return;
    render_contents(context, options, *contents, list.xml.get());
    mark_context_frame(*contents, context);
}

} // namespace QX
