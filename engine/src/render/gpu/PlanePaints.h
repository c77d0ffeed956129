#pragma once

// The paints that fill the coverage the path renderer accumulated: a gradient, an image
// fill, a texture pixel for pixel (a finished task's, a fill target's), and the clip mask.

#include "coverage/PathRenderer.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/ImageRendering.h"
#include "gpu/DrawFormats.h"
#include "gpu/Frame.h"
#include "gpu/ShaderGlobals.h"
#include "render/gpu/FillTargetsGPU.h"

#include <array>

namespace QX::GPURender {

// The paint state of a fill's program over the coverage the renderer accumulated.
RenderState paint_state(uint8_t program, uint32_t coverage_state, bool clipped, const RenderPass& pass, uint8_t blend);

// Binds the plane over the bounds as the draw's parameters.
void bind_plane(RenderPass& pass, const Bounds& bounds);

// Binds the plane over the bounds and an alpha after it, as the draws of the programs that
// take one alpha (entering or leaving a layer, the coverage into the clip mask) read them.
void bind_plane_alpha(RenderPass& pass, const Bounds& bounds, float alpha);

// An image fill's globals under m at the alpha, its texture bound to slot 0 as the image
// programs sample it; flagged opaque when it covers its pixels whole.
Shader::ImageGlobals image_globals(RenderPass& pass, const Fill::Image& image, const Texture* texture,
                                   const AffineTransform& m, float alpha);

// A gradient over the covered area, its item's alpha passed apart from its stops.
class GradientPaint final : public Path::Renderer::Paint {
public:
    GradientPaint(const Fill::Gradient& gradient, const AffineTransform& m, float alpha, bool clipped, uint8_t blend)
        : gradient_(gradient), m_(m), alpha_(alpha), clipped_(clipped), blend_(blend) {}
    void fill(Path::Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) override {
        RenderPass& pass = renderer.pass();
        RenderState state = paint_state(Program::accumulator_gradient, coverage_state, clipped_, pass, blend_);
        gradient_.set_fill_state(state, pass, alpha_);
        gradient_.bind_gradient(pass, alpha_, m_);
        bind_plane(pass, bounds);
        renderer.paint_quad(state, bounds);
    }

private:
    const Fill::Gradient& gradient_;
    AffineTransform m_;
    float alpha_;
    bool clipped_;
    uint8_t blend_;
};

// An image fill's texture over the covered area; the texture's slot is let go after.
class ImagePaint final : public Path::Renderer::Paint {
public:
    ImagePaint(const Fill::Image& image, const Texture* texture, const AffineTransform& m, float alpha, bool clipped,
               uint8_t blend)
        : image_(image), texture_(texture), m_(m), alpha_(alpha), clipped_(clipped), blend_(blend) {}
    void fill(Path::Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) override {
        RenderPass& pass = renderer.pass();
        const Shader::ImageGlobals globals = image_globals(pass, image_, texture_, m_, alpha_);
        const RenderState state = paint_state(Program::accumulator_image, coverage_state, clipped_, pass, blend_) |
                                  (RenderState(globals.flags) << fill_state_shift);
        if (Fill::set_image_globals(pass, &globals, sizeof globals, 4, state)) {
            bind_plane(pass, bounds);
            renderer.paint_quad(state, bounds);
        }
        pass.set_texture(0, nullptr);
    }

private:
    const Fill::Image& image_;
    const Texture* texture_;
    AffineTransform m_;
    float alpha_;
    bool clipped_;
    uint8_t blend_;
};

// A texture over the covered area, pixel for pixel (by the map from clip space to its
// coordinates), with an alpha: a finished task's, or a fill's drawn before the passes.
class BlitPaint final : public Path::Renderer::Paint {
public:
    BlitPaint(const Texture* texture, std::array<float, 6> map, std::array<float, 4> clamp, float alpha, bool clipped,
              uint8_t blend, const std::array<float, 9>* projected = nullptr, int filter = 0)
        : texture_(texture), map_(map), clamp_(clamp), alpha_(alpha), clipped_(clipped), blend_(blend),
          projected_(projected), filter_(filter) {}
    void fill(Path::Renderer& renderer, const Bounds& bounds, uint32_t coverage_state) override {
        RenderPass& pass = renderer.pass();
        pass.set_texture(0, texture_, image_filter_sampler(filter_));
        const RenderState state = paint_state(Program::accumulator_image, coverage_state, clipped_, pass, blend_) |
                                  (projected_ ? bind_projected_image_globals(pass, alpha_, *projected_, clamp_)
                                              : bind_pixel_image_globals(pass, alpha_, map_, clamp_));
        bind_plane(pass, bounds);
        renderer.paint_quad(state, bounds);
        pass.set_texture(0, nullptr);
    }

private:
    const Texture* texture_;
    std::array<float, 6> map_;
    std::array<float, 4> clamp_;
    float alpha_;
    bool clipped_;
    uint8_t blend_;
    // Through a projection: the map to homogeneous texture coordinates, clamp_ the
    // texels' bounds.
    const std::array<float, 9>* projected_;
    int filter_;
};

// Puts the coverage a stroke or glyph renderer added up into the clip mask at the alpha,
// by the clip mode, over the whole of the pass's area: the renderers paint only where
// their coverage lies, and the mask must be set (or intersected) everywhere else too,
// where the added-up coverage is nothing.
class ClipPaint final : public Path::Renderer::Paint {
public:
    // The coverage state of a paint over what the renderers added up.
    static constexpr uint32_t filled_coverage = 1;
    ClipPaint(float alpha, uint8_t mode) : alpha_(alpha), mode_(mode) {}
    void fill(Path::Renderer& renderer, const Bounds&, uint32_t coverage_state) override {
        RenderPass& pass = renderer.pass();
        const Bounds& area = pass.bounds;
        bind_plane_alpha(pass, area, alpha_);
        renderer.paint_quad(paint_state(Program::accumulator_coverage, coverage_state, false, pass, mode_), area);
        painted_ = true;
    }
    bool painted() const { return painted_; }

private:
    float alpha_;
    uint8_t mode_;
    bool painted_ = false;
};

} // namespace QX::GPURender
