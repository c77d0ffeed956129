#pragma once

// The work one drawing call may do: pixels of offscreen layers and filter
// passes, the number and nesting of offscreen layers, the memory of the layers
// open at once, gradient stops and glyphs. A hostile document (nested masks
// and patterns, long filter chains, huge kernels, endless stops or text) would
// otherwise take minutes or gigabytes, or never finish; once the budget is
// spent the rest of the drawing is skipped with one warning. Limits sit far
// above what any icon needs.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace scalvex {

class SVGDrawBudget {
public:
    // Pixels that any drawing may process, whatever it draws into.
    static constexpr double kMinimumPixels = double(1 << 26);
    // A larger target legitimately takes more work: this many full-target layers.
    static constexpr double kPixelsPerTargetPixel = 64;
    // However large the target, a drawing ends within seconds: at the largest
    // export (10240 pixels square) this is five full-target layers.
    static constexpr double kMaximumPixels = double(1 << 29);
    // Every offscreen layer (pattern cell, mask, clip mask, filter source, group)
    // costs at least this many pixels: making, clearing and compositing one has
    // a cost of its own that a sub-pixel area would hide.
    static constexpr double kMinimumLayerPixels = 4096;
    // However cheap each one is, a drawing opens no more layers than this.
    static constexpr size_t kMaximumLayers = 1 << 14;
    static constexpr int kMaximumLayerDepth = 16;
    // The pixels of the layers open at once, four bytes each: a few times the
    // target, between 256 MB and 2 GB.
    static constexpr double kMinimumOpenPixels = double(1 << 26);
    static constexpr double kOpenPixelsPerTargetPixel = 4;
    static constexpr double kMaximumOpenPixels = double(1 << 29);
    static constexpr size_t kMaximumGradientStops = 1 << 16;
    static constexpr size_t kMaximumGlyphs = 1 << 15;

    // targetPixels: the area of what the drawing goes into, in device pixels.
    // workScale scales the work allowed (pixels, layers, stops, glyphs), for a
    // process that runs slower than an ordinary build.
    explicit SVGDrawBudget(double targetPixels, double workScale = 1);

    // Each charge returns false, once and for all, when it does not fit: the
    // caller then skips that work.
    bool chargePixels(double pixels);
    bool chargeGradientStops(size_t count);
    bool chargeGlyphs(size_t count);
    // An offscreen layer of the given area opens inside the open ones; false
    // (nothing opened) when it is nested too deep, is one too many, or does
    // not fit in the work or in the memory left.
    bool enterLayer(double pixels);
    void leaveLayer();
    // Memory held for a while outside any layer (a filter's intermediate
    // images), within the same ceiling as the open layers; false when it does
    // not fit. Each hold is released once.
    bool holdPixels(double pixels);
    void releasePixels(double pixels);
    // What a hold or a layer may still take of the memory ceiling.
    double pixelsLeftToHold() const { return spent_ ? 0 : openPixelLimit_ - openPixels_; }
    bool spent() const { return spent_; }
    double pixelsCharged() const { return pixels_; }
    size_t layersOpened() const { return layers_; }
    double openPixels() const { return openPixels_; }

    // An offscreen layer (mask, pattern cell, filter, group opacity) open for
    // the scope's lifetime, charged by its area; refused() when it does not fit.
    class Layer {
    public:
        Layer(SVGDrawBudget* budget, double pixels);
        ~Layer();
        Layer(const Layer&) = delete;
        Layer& operator=(const Layer&) = delete;
        bool refused() const { return refused_; }

    private:
        SVGDrawBudget* budget_;
        bool refused_ = false;
    };

    // Memory held for the scope's lifetime; refused() when it does not fit.
    class Hold {
    public:
        Hold(SVGDrawBudget* budget, double pixels);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        bool refused() const { return refused_; }

    private:
        SVGDrawBudget* budget_;
        double pixels_;
        bool refused_ = false;
    };

    // The budget of the drawing running on this thread, or none outside drawing.
    static SVGDrawBudget* active();

    // Makes a budget the active one for its lifetime unless one is active
    // already: nested drawing (mask, pattern and filter content) shares the
    // outermost call's budget.
    class Scope {
    public:
        explicit Scope(double targetPixels, double workScale = 1);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        SVGDrawBudget* budget() const { return active(); }

    private:
        std::unique_ptr<SVGDrawBudget> owned_;
    };

private:
    bool refuse(const char* what);

    double pixelLimit_;
    double openPixelLimit_;
    size_t layerLimit_;
    size_t gradientStopLimit_;
    size_t glyphLimit_;
    double pixels_ = 0;
    double openPixels_ = 0;
    // Areas of the open layers, innermost last, so each is given back as charged.
    double openLayerPixels_[kMaximumLayerDepth] = {};
    size_t layers_ = 0;
    size_t gradientStops_ = 0;
    size_t glyphs_ = 0;
    int depth_ = 0;
    bool spent_ = false;
};

// The charges against the active budget; true when none is active.
bool SVGDrawChargePixels(double pixels);
bool SVGDrawChargeGradientStops(size_t count);
bool SVGDrawChargeGlyphs(size_t count);
bool SVGDrawBudgetSpent();

} // namespace scalvex
