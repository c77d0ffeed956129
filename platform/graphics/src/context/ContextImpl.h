#pragma once

// The inside of a GXContext, shared by the files of this folder (one concern each).

#include <GXGraphics/GXContext.h>

#include "context/CairoHandles.h"
#include "context/FixedPath.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace gxraster {
class DeviceClip;
struct GradientStop;
struct LinearGradient;
struct RadialGradient;
} // namespace gxraster

// A colour ready for Cairo: straight red, green, blue, alpha in the context's
// space (grey contexts repeat the grey in all three; alpha contexts use only alpha).
using GXDeviceColor = std::array<double, 4>;

// A solid colour at an alpha as the premultiplied pixel word it lands as (alpha in the
// high byte), every channel the nearest of the 256 levels to its exact value.
std::uint32_t solidPixel(const GXDeviceColor& color, double alpha);
// Makes that colour the source of c: it lands as exactly solidPixel's bytes.
void setSolidSource(cairo_t* c, const GXDeviceColor& color, double alpha);

struct GXContext::Impl {
    struct State {
        GXAffineTransform ctm; // user space to base space
        // False while ctm cannot be handed to Cairo (singular or not finite):
        // path elements and drawing are then dropped.
        bool ctmUsable = true;
        GXDeviceColor fill{0, 0, 0, 1};
        GXDeviceColor stroke{0, 0, 0, 1};
        std::shared_ptr<const GXPattern> fillPattern;
        double fillPatternAlpha = 1;
        double alpha = 1;
        GXBlendMode blendMode = GXBlendMode::normal;
        GXInterpolationQuality interpolation = GXInterpolationQuality::defaultQuality;
        GXStrokeStyle strokeStyle;
        // The mask clip: an A8 surface over the whole bitmap in device pixels, or
        // none. Saved states share it; clipping to another mask makes a new one.
        std::shared_ptr<cairo_surface_t> mask;
        // Every path clipped to, in device pixels: Cairo's clip in the form our
        // own drawing straight into the pixels uses (direct_drawing.cpp). Saved
        // states share the list; clipping again makes a new one.
        using DeviceClips = std::vector<std::shared_ptr<const gxraster::DeviceClip>>;
        std::shared_ptr<const DeviceClips> deviceClips;
        const DeviceClips& clips() const {
            static const DeviceClips none;
            return deviceClips ? *deviceClips : none;
        }
    };

    // What a drawing operation paints with: a solid colour, or a Cairo pattern
    // whose matrix maps device space to pattern space.
    struct Source {
        GXDeviceColor color{0, 0, 0, 0};
        cairo_pattern_t* pattern = nullptr;
        double alpha = 1; // on top of the global alpha
    };

    enum class Operation { fillWinding, fillEvenOdd, stroke, paint };

    Impl(CairoSurfacePtr surface, size_t width, size_t height, GXColorSpace space);

    // A context of this one's kind and space with its own pixels (pattern cells).
    std::unique_ptr<GXContext> makeCompatibleContext(size_t width, size_t height) const;
    static std::unique_ptr<GXContext> wrap(std::unique_ptr<Impl> impl);

    State& state() { return states.back(); }
    const State& state() const { return states.back(); }

    // Cairo's matrix for the user space of the current state.
    void applyCTM();
    GXAffineTransform baseTransform() const { return {1, 0, 0, -1, 0, static_cast<double>(height)}; }

    GXDeviceColor deviceColor(const GXColor& color) const;
    GXDeviceColor matchedDeviceColor(const GXColor& color) const;

    // The one drawing path: the current path (or the whole clip for paint) painted
    // with source under the global alpha, blend mode and mask clip.
    void draw(Operation operation, const Source& source);
    // Composites a finished group (a layer, or one drawing that needed one) onto
    // the current target.
    void compositeGroup(CairoPatternPtr group, double alpha, GXBlendMode mode, cairo_surface_t* mask);
    void setSource(const Source& source, double alpha);
    void perform(Operation operation);
    // A solid fill or stroke with source-over drawn by our own scan converter
    // (direct_drawing.cpp); false, with nothing done, where it does not apply.
    bool drawDirectly(Operation operation, const GXDeviceColor& color, double alpha);
    // The image surface drawn into rect (user space) the same way, where that
    // applies; imageToDevice maps its pixels to device space.
    bool drawImageDirectly(cairo_surface_t* image, const GXRect& rect, const GXAffineTransform& imageToDevice);
    // A gradient (in user space) painted over the clip the same way, where
    // that applies.
    bool paintGradientDirectly(const std::variant<gxraster::LinearGradient, gxraster::RadialGradient>& shape,
                               const std::vector<gxraster::GradientStop>& stops);

    // The current path in the current user space.
    GXPath currentPath() const;
    // Adds a path in the current user space to the current path.
    void addToPath(const GXPath& path);
    // Empties the current path, ours and Cairo's.
    void clearPath();
    // Hands the recorded paths to Cairo as they would have gone in when added: done
    // before anything of Cairo's reads or takes the current path.
    void settlePath() const;
    // The recorded paths in device space in Cairo's fixed point, as its path store
    // would hold them; false when a point lies beyond what that holds.
    bool recordedFixedPath(gxraster::FixedPath& fixed) const;
    // Clips Cairo to its current path and keeps the path as a device clip.
    void clipToCurrentPath(GXPathFillRule rule);

    // Blend modes (blend_modes.cpp).
    static cairo_operator_t cairoOperator(GXBlendMode mode);
    // Whether Cairo composes the mode; the others are composed here pixel by pixel.
    static bool isNative(GXBlendMode mode);
    // Whether a group (a layer) in the mode is composed here pixel by pixel, though
    // Cairo composes the mode: in one rounding, as the GPU blends it.
    static bool composedInOneRounding(GXBlendMode mode);
    // One premultiplied source pixel composed onto one premultiplied target pixel:
    // a mode defined on bytes takes the source scaled in bytes by the alpha and the
    // mask coverage; the others take the factor and scale it in the one rounding of
    // their result.
    struct PixelCompositor {
        uint32_t (*bytes)(uint32_t source, uint32_t target) = nullptr;
        uint32_t (*scaled)(uint32_t source, double factor, uint32_t target) = nullptr;
    };
    static PixelCompositor pixelCompositor(GXBlendMode mode);
    // The group composed onto the current target with the alpha and through the
    // mask, each pixel by the compositor.
    void compositePixels(cairo_pattern_t* group, double alpha, cairo_surface_t* mask, PixelCompositor compose);

    // Images (images.cpp).
    CairoSurfacePtr surfaceForImage(const GXImage& image) const;
    static CairoSurfacePtr coverageSurface(const GXImage& image);
    static cairo_filter_t cairoFilter(GXInterpolationQuality quality);

    // Patterns (patterns.cpp): the repeating tile of the pattern, or none.
    CairoPatternPtr tilePattern(const GXPattern& pattern);

    // Grey contexts (bitmap_context.cpp).
    void loadGray();
    void storeGray();

    // The matrix that locks a pattern defined in current user space to device space.
    cairo_matrix_t deviceToUser() const;
    // The user-space length that stays within kDeviceTolerance on the device
    // in every direction: how finely curves are flattened for drawing.
    double userTolerance() const;

    CairoSurfacePtr surface;
    CairoContextPtr cr;
    size_t width;
    size_t height;
    GXColorSpace space;
    bool gray = false;
    bool alphaOnly = false;
    // The last colour deviceColor() matched and what it gave: a drawing sets the same
    // colour shape after shape, and matching it to the space costs more than filling
    // a small shape.
    mutable std::optional<std::pair<GXColor, GXDeviceColor>> lastDeviceColor;
    uint8_t* grayData = nullptr;
    size_t grayBytesPerRow = 0;
    std::vector<State> states;
    // The state count at each open transparency layer's begin.
    std::vector<size_t> layerDepths;
    // Cairo's matrix at each of the saves at the top of the stack that Cairo has not
    // made yet. A drawing saves and restores around nearly every shape, and most of
    // them change nothing of Cairo's state but its matrix: Cairo saves its state only
    // before something else of it changes (a clip, the line style, a layer), and until
    // then a restore puts back the matrix alone.
    std::vector<cairo_matrix_t> unsavedMatrices;
    // Has Cairo make the saves it has not made yet, each with its own matrix.
    void saveCairoState();
    // The current path while Cairo's is empty and each path added began with a move:
    // the paths with the matrix each was added under. A solid fill drawn straight into
    // the pixels flattens it from there (recordedFixedPath), without Cairo taking it in
    // and handing it back.
    struct RecordedPath {
        cairo_matrix_t toDevice;
        GXPath path;
    };
    mutable std::vector<RecordedPath> recordedPaths;
    // The pixel word of the last solid colour and alpha drawn straight into the pixels:
    // a drawing fills shape after shape in one colour.
    struct SolidWord {
        GXDeviceColor color;
        double alpha;
        std::uint32_t word;
    };
    std::optional<SolidWord> lastSolidWord;
};

// The cairo matrix of a transform.
inline cairo_matrix_t toCairoMatrix(const GXAffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

inline GXAffineTransform fromCairoMatrix(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

// Adds the path's elements to Cairo's current path under its current matrix
// (quadratic curves as the equal cubics).
void appendToCairo(cairo_t* cr, const GXPath& path);

// Adds a path that begins with a move to a fixed-point copy as appendToCairo adds
// it to Cairo's path under the matrix; false when a point lies beyond what the
// fixed point holds.
bool appendToFixedPath(gxraster::FixedPath& fixed, const cairo_matrix_t& toDevice, const GXPath& path);

// Curves become chords no farther than this from them, in device pixels (as
// Cairo flattens).
constexpr double kDeviceTolerance = 0.1;

// The larger factor by which the matrix stretches lengths.
double largestStretch(const cairo_matrix_t& m);

// Whether Cairo accepts the transform as a matrix (invertible, finite).
bool GXTransformIsUsable(const GXAffineTransform& t);
