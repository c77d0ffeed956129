#pragma once

// The symbol as its owner configured it: which vector glyph, in which rendering mode, with
// which colours, fills and opacities, where and how large. Shared and copy-on-write: the
// animator changes its model through copy_on_write and the setters; presentations and
// running effects keep the model that was current when they were made.

#include "base/Refcount.h"
#include "symbols/GlyphCache.h"

#include <GXGraphics/GXGeometry.h>
#include <Vantrel/QXColor.h>
#include <Vantrel/QXSymbol.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace QX::Symbol {

// A symbol transform: scale (two floats) and offset (two floats).
struct Transform {
    float sx = 1, sy = 1, tx = 0, ty = 0;
    bool operator==(const Transform&) const = default;
};

// Sets a fill for the rectangle it will cover.
using FillCallback = std::function<void(FillObject& fill, GXRect rect)>;

const char* style_name(QXSymbolStyle style);
const char* rendering_mode_name(QXSymbolRenderingMode mode);

class Model : public Refcount<Model> {
public:
    static constexpr uint32_t no_color_index = 0xFFFFFFFFu;
    static constexpr uint32_t option_variable_draw = 1u << 5;

    Model() = default;
    // Every field but the glyph info (resolved again on first use); the count starts at 1.
    Model(const Model& other);
    Model& operator=(const Model&) = delete;
    ~Model() override;

    static uint32_t style_color_index(QXSymbolStyle style);
    // Replaces a shared model by a private copy before a write.
    static void copy_on_write(refcounted_ptr<Model>& model);

    void set_glyph(const VectorGlyph* glyph, float value);
    void set_rendering_mode(QXSymbolRenderingMode mode, float value);
    void set_rendering_options(uint32_t options, float value);
    void set_flips_rtl(bool flips);
    // The alpha of a hierarchy level (levels past 3 read level 3).
    float alpha(uint32_t level) const;
    const Glyph& glyph_info() const;
    float glyph_value_index(float value) const;
    bool should_variable_draw(const Glyph& glyph) const;
    Glyph::DrawParams variable_draw_params(float value, const Glyph::Layer& layer) const;

    // Colours and fills by style; false for a style without a colour index.
    bool set_color(QXSymbolStyle style, QXColor color);
    bool set_fill(QXSymbolStyle style, std::shared_ptr<const FillCallback> fill);
    QXColor color(uint32_t index) const;
    const FillCallback* fill(uint32_t index) const;
    void set_hidden(bool hidden);

    QXSymbolRenderingMode rendering_mode() const { return flags & 0xff; }
    uint32_t rendering_options() const { return (flags >> 8) & 0xff; }
    int8_t scale_level() const { return int8_t((flags >> 16) & 0xff); }
    void set_scale_level(int8_t level) { flags = (flags & ~(0xffu << 16)) | (uint32_t(uint8_t(level)) << 16); }
    bool hidden() const { return flags & (1u << 24); }
    bool flips_rtl() const { return flags & (1u << 25); }
    const VectorGlyph* glyph() const { return glyph_.get(); }

    std::vector<QXColor> colors;
    std::vector<std::shared_ptr<const FillCallback>> fills;
    GXPoint anchor_point{0.5, 0.5};
    GXPoint position{0, 0};
    GXSize size{INFINITY, INFINITY};
    Transform transform;
    float value_index = NAN;
    uint32_t version = 0;
    uint32_t flags = 0;
    uint8_t alphas[4] = {255, 127, 63, 46};

private:
    void drop_glyph_info() { glyph_info_.reset(); }

    refcounted_ptr<const VectorGlyph> glyph_;
    mutable GlyphCache::Handle glyph_info_;
};

} // namespace QX::Symbol
