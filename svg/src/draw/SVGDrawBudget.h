#pragma once

// The work one drawing call may do: pixels of offscreen layers and filter
// passes, nesting of offscreen layers, gradient stops and glyphs. A hostile
// document (nested masks and patterns, long filter chains, huge kernels,
// endless stops or text) would otherwise take minutes or never finish; once
// the budget is spent the rest of the drawing is skipped with one warning.
// Limits sit far above what any icon needs.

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
    // However large the target, a drawing ends within seconds.
    static constexpr double kMaximumPixels = double(1 << 30);
    static constexpr int kMaximumLayerDepth = 16;
    static constexpr size_t kMaximumGradientStops = 1 << 16;
    static constexpr size_t kMaximumGlyphs = 1 << 15;

    // targetPixels: the area of what the drawing goes into, in device pixels.
    explicit SVGDrawBudget(double targetPixels);

    // Each charge returns false, once and for all, when it does not fit: the
    // caller then skips that work.
    bool chargePixels(double pixels);
    bool chargeGradientStops(size_t count);
    bool chargeGlyphs(size_t count);
    // An offscreen layer of the given area opens inside the open ones; false
    // (nothing opened) when it is nested too deep or does not fit.
    bool enterLayer(double pixels);
    void leaveLayer();
    bool spent() const { return spent_; }
    double pixelsCharged() const { return pixels_; }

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

    // The budget of the drawing running on this thread, or none outside drawing.
    static SVGDrawBudget* active();

    // Makes a budget the active one for its lifetime unless one is active
    // already: nested drawing (mask, pattern and filter content) shares the
    // outermost call's budget.
    class Scope {
    public:
        explicit Scope(double targetPixels);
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
    double pixels_ = 0;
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
