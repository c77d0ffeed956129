#pragma once

// The glyph provider: symbol files. A symbol file is an SVG document whose layer groups
// carry the attributes of symbol layers and whose root carries the glyph's metrics
// (SymbolFiles.md beside this file describes the format). Reading one gives a vector
// glyph: the metrics and, per rendering mode, the layers that mode draws, with their
// outlines in glyph space (y down, origin at the alignment rectangle's top-left corner).
//
// Files are untrusted: reading is bounded in size, layer count and nesting, and a file
// that breaks a rule is refused with a message that names the rule.

#include "base/Refcount.h"

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>
#include <Vantrel/QXColor.h>
#include <Vantrel/QXPath.h>
#include <Vantrel/QXSymbol.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QX::Symbol {

// The bounds a symbol file is read within.
inline constexpr size_t max_symbol_file_bytes = 1u << 20;
inline constexpr size_t max_symbol_layers = 256;      // layers and sublayers together
inline constexpr int max_symbol_nesting = 16;         // element depth below the root
inline constexpr size_t max_symbol_tags = 16;         // per layer
inline constexpr size_t max_symbol_sizes = 32;        // available sizes
inline constexpr size_t max_symbol_image_side = 1024; // fill images, pixels a side
inline constexpr size_t max_symbol_keyframes = 256;   // stroke keyframes per layer
inline constexpr size_t max_symbol_attachments = 16;  // per layer, and figures per attachment

// Owns one reference to a path value.
class PathRef {
public:
    PathRef() = default;
    // Takes over the caller's reference.
    static PathRef adopt(QXPath path);
    PathRef(const PathRef& other);
    PathRef(PathRef&& other) noexcept;
    PathRef& operator=(const PathRef& other);
    PathRef& operator=(PathRef&& other) noexcept;
    ~PathRef();
    QXPath get() const { return path_; }
    bool is_null() const { return path_.callbacks == nullptr; }

private:
    QXPath path_{nullptr, nullptr};
};

class VectorGlyph : public Refcount<VectorGlyph> {
public:
    // One layer as the file gives it.
    struct Layer {
        std::vector<std::string> tags;
        PathRef outline; // null for a layer of sublayers
        float stroke_width = 0;
        QXLineCap line_cap = kQXLineCapRound;
        QXLineJoin line_join = kQXLineJoinRound;
        std::vector<Layer> sublayers;
        float value_threshold = INFINITY;
        uint32_t motion_group = 0;
        float opacity = 1;
        bool eraser = false;
        bool always_pulses = false;
        bool always_rotates = false;
        bool variable_draw = false;
        float variable_offset = 0, variable_length = 0;
        uint32_t hierarchy_level = 0;
        std::string color_name; // multicolour layers; empty: the layer's own colour
        QXColor fill_color{0, 0, 0, 1};
        QXColor stroke_color{0, 0, 0, 1};
        bool evenodd = false;
        // Kept flat where gradients shade the glyph's other layers.
        bool flat_gradient = false;
        // Gradients and images fill the layer's own bounds, not the glyph's.
        bool fills_own_bounds = false;
        // Paints a filled multicolour layer instead of its colour.
        std::optional<GXImage> fill_image;
        // A filled outline drawn on and off along these keyframes, as a stroke would be.
        std::vector<QXPathClipStrokeKeyframe> stroke_keyframes;
        // Parts of the layer that follow where another layer's stroke is drawn to.
        struct Attachment {
            static constexpr uint8_t flag_still = 1, flag_unturned = 2, flag_grows_in = 4, flags_mask = 7;
            uint32_t target = 0;       // the layer followed: its index in the list of the mode
            uint32_t keyframe = 0;     // the figure of the target's outline it sits on
            uint8_t flags = 0;         // bit 0 and 1 together: shown and hidden only; bit 1: not
                                       // turned; bit 2: appears from `second`, growing
            float first = 0;           // the target's progress it sits at
            float second = 0;          // the target's progress from which it shows
            GXPoint anchor;            // near where it sits: x, and y up from the bottom edge
            std::vector<float> values; // the figures of this layer that follow
        };
        std::vector<Attachment> attachments;
    };

    // The file's glyph, or null with error set to why it is refused.
    static refcounted_ptr<VectorGlyph> read(std::span<const uint8_t> bytes, std::string& error);
    static refcounted_ptr<VectorGlyph> read_file(const std::string& path, std::string& error);

    const std::string& name() const { return name_; }
    uint64_t hash() const { return hash_; }
    // Provider equality: the same bytes.
    bool equals(const VectorGlyph& other) const { return hash_ == other.hash_ && bytes_ == other.bytes_; }
    // The file's bytes, for drawing it as an SVG document.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    QXSymbolRenderingMode preferred_rendering_mode() const { return preferred_mode_; }
    float point_size() const { return point_size_; }
    float reference_point_size() const { return point_size_; }
    float matching_scale_factor() const { return 1; }
    float scale() const { return scale_; }
    // In the provider's space: x as in the file, y up from the baseline.
    GXRect alignment_rect() const;
    GXRect content_bounds() const;
    float cap_height() const { return cap_height_; }
    // Height of the baseline above the alignment rectangle's bottom edge.
    float baseline_offset() const;
    // Relative to the alignment rectangle's bottom-left corner, y up.
    std::optional<GXPoint> metric_centre() const;
    std::optional<GXPoint> rotation_anchor() const;
    const std::vector<float>& available_sizes() const { return sizes_; }
    bool draw_reverses_motion_groups() const { return reverses_groups_; }
    // 2 when gradients shade the glyph's layers unless they are kept flat; else 0.
    uint32_t fill_style() const { return fill_style_; }
    // The layers a mode lists (1 monochrome, 2 multicolour, 3 hierarchical, 4 palette);
    // null for any other mode.
    const std::vector<Layer>* layers(QXSymbolRenderingMode mode) const;

    // The file's alignment rectangle in its own (y-down) user space.
    GXRect file_alignment_rect() const { return alignment_; }

private:
    VectorGlyph() = default;
    friend class SymbolFileReader;

    std::string name_;
    std::vector<uint8_t> bytes_;
    uint64_t hash_ = 0;
    QXSymbolRenderingMode preferred_mode_ = kQXSymbolRenderingModeMonochrome;
    float point_size_ = 0;
    float scale_ = 1;
    GXRect alignment_;
    GXSize canvas_;
    float cap_height_ = 0;
    float baseline_ = 0;                     // y of the baseline in the file's user space
    std::optional<GXPoint> centre_, anchor_; // in the file's user space
    std::vector<float> sizes_;
    bool reverses_groups_ = false;
    uint32_t fill_style_ = 0;
    std::vector<Layer> lists_[4];
};

} // namespace QX::Symbol
