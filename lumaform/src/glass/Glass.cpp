#include "glass/Glass.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "support/Parallel.h"
#include "support/UnitInterval.h"

namespace lmf {

namespace {

// The smooth fields of the glass (softened coverage, rim light, shadow, blurred
// backdrop) vary over tens of pixels at large sizes, so they are worked out at a
// fraction of the resolution and read back bilinearly; the coverage itself stays
// sharp. One working pixel covers at most this share of the canvas.
constexpr double workingUnit = 512;

std::size_t workingFactor(double unit) { return std::size_t(std::max(1.0, std::floor(unit / workingUnit))); }

// The mean colour of the layer's pixels (straight, alpha-weighted); mid grey when
// the layer is empty. Every other pixel of every other row is plenty.
std::array<float, 3> meanColor(const PixelView& layer) {
    double r = 0, g = 0, b = 0, a = 0;
    for (std::size_t y = 0; y < layer.height; y += 2) {
        for (std::size_t x = 0; x < layer.width; x += 2) {
            const Premultiplied c = readPixel(layer.pixel(x, y));
            r += c.r, g += c.g, b += c.b, a += c.a;
        }
    }
    if (a <= 0) return {0.5f, 0.5f, 0.5f};
    return {float(r / a), float(g / a), float(b / a)};
}

// Lets the blurred backdrop through the glass in proportion to its translucency.
// In premultiplied terms the glass keeps (1 - w) of itself and takes w of the
// backdrop at its own alpha, so over an opaque backdrop the centre of a glass at
// translucency 1 shows mostly the blurred backdrop, and over nothing the glass
// becomes as transparent.
void letBackdropThrough(const PixelView& layer, const Plane& coverage, const GlassBackdrop& backdrop, float share) {
    const ColorPlanes& b = backdrop.planes;
    const std::size_t f = backdrop.factor;
    parallelBands(layer.height, layer.width, [&](std::size_t begin, std::size_t end) {
        std::vector<float> rows(layer.width * 4);
        float *red = rows.data(), *green = red + layer.width, *blue = green + layer.width, *alpha = blue + layer.width;
        for (std::size_t y = begin; y < end; ++y) {
            upsampledRow(b.r, f, y, BlurEdge::extend, red, layer.width);
            upsampledRow(b.g, f, y, BlurEdge::extend, green, layer.width);
            upsampledRow(b.b, f, y, BlurEdge::extend, blue, layer.width);
            upsampledRow(b.a, f, y, BlurEdge::extend, alpha, layer.width);
            for (std::size_t x = 0; x < layer.width; ++x) {
                const float w = share * std::min(1.f, coverage.at(x, y));
                if (w <= 0) continue;
                std::uint8_t* p = layer.pixel(x, y);
                const Premultiplied c = readPixel(p);
                const float taken = alpha[x] * c.a * w;
                writePixel(p, {c.r * (1 - w) + red[x] * taken, c.g * (1 - w) + green[x] * taken,
                               c.b * (1 - w) + blue[x] * taken, c.a * (1 - w) + taken});
            }
        }
    });
}

// The rim light at working resolution: where the softened coverage changes (the
// edge), brightest where the edge faces the light, a faint glint where it faces away.
Plane rimLight(const Plane& working, std::size_t factor, const GlassSetting& setting) {
    const RenderingParameters& p = setting.parameters;
    const double rimRadius = std::max(1.0, p.rimWidth * setting.unit) / double(factor);
    Plane edge = working;
    blur(edge, std::max(0.5, rimRadius), BlurEdge::transparent);
    // A blurred step rises over about 2.5 radii: scaled so the middle of the rim reaches 1.
    const float gradientScale = float(2.5 * std::max(0.5, rimRadius));
    const float lx = float(setting.light.x), ly = float(setting.light.y);
    const float exponent = float(p.specularExponent), glint = float(p.oppositeGlint);
    Plane light(edge.width, edge.height);
    parallelBands(edge.height, edge.width, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            for (std::size_t x = 0; x < edge.width; ++x) {
                const long ix = long(x), iy = long(y);
                // The outward normal points down the coverage's slope.
                const float gx = -(edge.sample(ix + 1, iy) - edge.sample(ix - 1, iy)) / 2;
                const float gy = -(edge.sample(ix, iy + 1) - edge.sample(ix, iy - 1)) / 2;
                const float length = std::sqrt(gx * gx + gy * gy);
                if (length < 1e-4f) continue;
                const float rim = std::min(1.f, length * gradientScale);
                const float facing = (gx * lx + gy * ly) / length;
                light.at(x, y) = rim * (std::pow(std::max(0.f, facing), exponent) +
                                        glint * std::pow(std::max(0.f, -facing), exponent));
            }
        }
    });
    return light;
}

// Adds the rim light inside the glass, white picking up a little of its colour.
void addSpecular(const PixelView& layer, const Plane& coverage, const Plane& light, std::size_t factor,
                 const GlassSetting& setting, const std::array<float, 3>& layerColor) {
    const RenderingParameters& p = setting.parameters;
    const float strength = float(p.specularStrength * setting.light.intensity *
                                 (setting.darkStyle ? p.darkSpecularScale : 1.0));
    const std::array<float, 3> tint = {0.85f + 0.15f * layerColor[0], 0.85f + 0.15f * layerColor[1],
                                       0.85f + 0.15f * layerColor[2]};
    parallelBands(layer.height, layer.width, [&](std::size_t begin, std::size_t end) {
        std::vector<float> row(layer.width);
        for (std::size_t y = begin; y < end; ++y) {
            upsampledRow(light, factor, y, BlurEdge::transparent, row.data(), layer.width);
            for (std::size_t x = 0; x < layer.width; ++x) {
                const float inside = std::min(1.f, coverage.at(x, y));
                if (inside <= 0) continue;
                const float added = row[x] * strength * inside;
                if (added <= 0) continue;
                std::uint8_t* p8 = layer.pixel(x, y);
                const Premultiplied c = readPixel(p8);
                const float a = std::min(1.f, c.a + added * (1 - c.a));
                writePixel(p8, {c.r + added * tint[0], c.g + added * tint[1], c.b + added * tint[2], a});
            }
        }
    });
}

// A blurred copy of the softened coverage, pushed away from the light, drawn
// under what the layer already holds.
void addShadow(const PixelView& layer, const Plane& working, std::size_t factor, const GlassSetting& setting,
               const std::array<float, 3>& layerColor) {
    const Icon::GlassMaterial& material = setting.material;
    if (material.shadowStyle == Icon::GlassMaterial::ShadowStyle::none) return;
    const RenderingParameters& p = setting.parameters;
    const float opacity =
        float(unitInterval(material.shadowOpacity * (setting.darkStyle ? p.darkShadowBoost : 1.0)));
    if (opacity <= 0) return;
    const double scale = setting.unit / double(factor);
    Plane softened = working;
    blur(softened, p.edgeSoftening * scale, BlurEdge::transparent);
    const double offset = p.shadowOffset * scale;
    Plane shadow = shifted(softened, std::lround(-setting.light.x * offset), std::lround(-setting.light.y * offset));
    blur(shadow, p.shadowRadius * scale, BlurEdge::transparent);
    // Vibrant shadows take the layer's own colour, darkened; the others are black.
    std::array<float, 3> color = {0, 0, 0};
    if (material.shadowStyle == Icon::GlassMaterial::ShadowStyle::vibrant) {
        color = {layerColor[0] * 0.45f, layerColor[1] * 0.45f, layerColor[2] * 0.45f};
    }
    parallelBands(layer.height, layer.width, [&](std::size_t begin, std::size_t end) {
        std::vector<float> row(layer.width);
        for (std::size_t y = begin; y < end; ++y) {
            upsampledRow(shadow, factor, y, BlurEdge::transparent, row.data(), layer.width);
            for (std::size_t x = 0; x < layer.width; ++x) {
                const float s = std::min(1.f, row[x]) * opacity;
                if (s <= 0) continue;
                std::uint8_t* p8 = layer.pixel(x, y);
                const Premultiplied c = readPixel(p8);
                const float under = s * (1 - c.a);
                writePixel(p8, {c.r + color[0] * under, c.g + color[1] * under, c.b + color[2] * under, c.a + under});
            }
        }
    });
}

} // namespace

std::optional<GlassBackdrop> glassBackdrop(const PixelView& backdrop, const GlassSetting& setting) {
    if (!(setting.material.translucency > 0)) return std::nullopt;
    const double radius =
        unitInterval(setting.material.blurStrength) * setting.parameters.maximumBackdropBlur * setting.unit;
    // A light blur stays at full resolution so that a sharp backdrop stays sharp.
    const std::size_t working = workingFactor(setting.unit);
    const std::size_t factor = radius / double(working) >= 2 ? working : 1;
    GlassBackdrop result{colorPlanes(backdrop, factor), factor};
    ColorPlanes& planes = result.planes;
    for (Plane* plane : {&planes.r, &planes.g, &planes.b, &planes.a}) blur(*plane, radius / double(factor), BlurEdge::extend);
    // Straight colours, so the glass can take the backdrop at its own alpha.
    for (std::size_t i = 0; i < planes.a.samples.size(); ++i) {
        const float a = planes.a.samples[i];
        const float k = a > 1e-4f ? 1 / a : 0;
        planes.r.samples[i] *= k;
        planes.g.samples[i] *= k;
        planes.b.samples[i] *= k;
    }
    return result;
}

void applyGlass(const PixelView& layer, const std::vector<Plane>& coverages,
                const std::optional<GlassBackdrop>& backdrop, const GlassSetting& setting) {
    const std::array<float, 3> layerColor = meanColor(layer);
    const float share =
        float(unitInterval(setting.material.translucency) * setting.parameters.maximumTranslucency);
    const std::size_t factor = workingFactor(setting.unit);
    for (const Plane& coverage : coverages) {
        if (backdrop && share > 0) letBackdropThrough(layer, coverage, *backdrop, share);
        const Plane working = downsampled(coverage, factor);
        if (setting.material.hasSpecular) {
            addSpecular(layer, coverage, rimLight(working, factor, setting), factor, setting, layerColor);
        }
        addShadow(layer, working, factor, setting, layerColor);
    }
}

} // namespace lmf
