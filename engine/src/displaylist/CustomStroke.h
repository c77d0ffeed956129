#pragma once

// The coverage of a client's stroke object: a line stroke (elements with per-point
// attributes) or a particle stroke (an image stamped along it), with the stroke settings
// taken from the object. The GPU stroke renderer draws both kinds. On a 2-D context a
// particle stroke is stamped into a mask of device pixels the same way, through which it
// clips and fills; a line stroke draws nothing there and, as a clip, lets nothing through.

#include "base/BlendMode.h"
#include "base/Refcount.h"
#include "color/EnumConverters.h"
#include "coverage/StrokeCoverage.h"
#include "cpu/Context.h"
#include "displaylist/fills/Image.h"
#include "gpu/Frame.h"

#include <Vantrel/QXStroke.h>

#include <memory>

namespace QX {
class Decoder;
class Encoder;
} // namespace QX

namespace QX::Coverage {

class CustomStroke final : public StrokeGenerator {
public:
    std::shared_ptr<QXStroke> stroke;
    mutable Rect bounds_cache = Rect::infinite();
    uint8_t stroke_type = line_stroke; // a StrokeKind
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    BlendMode blend = BlendMode::maximum;
    uint8_t aliased = 0;
    float miter_limit = 10;

    // The settings a shape takes from the object; a stroke type other than a line or
    // particle stroke stops the process.
    static CustomStroke from(std::shared_ptr<QXStroke> stroke, bool aliased);

    void generate(::QX::Stroke::LineConsumer<::QX::Stroke::Point>& consumer, GX::Vector offset,
                  const RenderParams& params, const AffineTransform& m, const Rect& clip) const override;
    void generate(::QX::Stroke::ParticleRenderer& renderer, GX::Vector offset, const RenderParams& params,
                  const AffineTransform& m, const Rect& clip) const override;
    // Asks the object once; the cached rect serves every later transform.
    Rect bounds(const AffineTransform& m, uint32_t flags = 0) const;
    Mixable can_mix(const CustomStroke& other) const {
        return stroke && stroke == other.stroke ? Mixable::equal : Mixable::none;
    }

    // The particle image as the texture caches and the archive name it: the image object,
    // made with the coverage (a decoded one: when first asked for) and shared by its copies,
    // so that every frame drawing it finds the same cache; null without a particle image.
    const ImageObject* particle_image() const;
    // How the particle image is cut into frames: the object's image count and scale (1 and
    // 1 without an object).
    void image_frames(uint64_t& image_count, float& image_scale) const;

    // On a 2-D context, under its current transform: clips to the stroke, or fills it with
    // the colour.
    void clip(GXContext& context) const;
    void fill(GXContext& context, const Fill::Color& color) const;

    void prepare_encode(Encoder& encoder) const;
    void encode(Encoder& encoder) const;
    void decode(Decoder& decoder);
    void attributes(XML::Element& element) const;

private:
    // The particle image as the archive shares it, made when first archived.
    mutable refcounted_ptr<ImageObject> image_object_;
};

} // namespace QX::Coverage
