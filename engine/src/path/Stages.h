#pragma once

// The transform stages the path mapper stacks for push blocks: trimming to a fraction of
// the length, boolean operations, glyph dilation and affine maps; the buffer they share
// and the length measure of a buffered path.

#include "base/Vector.h"
#include "path/Consumer.h"

#include <Vantrel/QXPath.h>

#include <GXGraphics/GXPath.h>

#include <optional>

namespace QX::Path {

class BufferedTransform : public Consumer {
public:
    void closepath() override { kinds_.push_back(kQXPathElementClose); }
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;
    // Replays the recorded elements (no endpath).
    void apply(Consumer& consumer) const;

protected:
    ~BufferedTransform() = default;
    vector<uint8_t, 128> kinds_;
    vector<double, 512> points_;
};

class Cutter final : public BufferedTransform {
public:
    Cutter(Consumer& next, float start, float end) : next_(next), start_(start), end_(end) {}
    void endpath() override;

private:
    Consumer& next_;
    float start_, end_;
};

class DilateGlyphTransform final : public BufferedTransform {
public:
    DilateGlyphTransform(Consumer& next, double dx, double dy) : next_(next), dx_(dx), dy_(dy) {}
    void endpath() override;

private:
    Consumer& next_;
    double dx_, dy_;
};

class AffineTransformer final : public Consumer {
public:
    AffineTransformer(Consumer& next, const GXAffineTransform& t) : next_(next), t_(t) {}
    void endpath() override {}
    void closepath() override { next_.closepath(); }
    void moveto(GX::Point p) override { next_.moveto(map(p)); }
    void lineto(GX::Point p) override { next_.lineto(map(p)); }
    void quadto(GX::Point c, GX::Point p) override { next_.quadto(map(c), map(p)); }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override { next_.cubeto(map(c1), map(c2), map(p)); }

private:
    GX::Point map(GX::Point p) const { return {t_.a * p.x + t_.c * p.y + t_.tx, t_.b * p.x + t_.d * p.y + t_.ty}; }
    Consumer& next_;
    GXAffineTransform t_;
};

// Collects elements into a platform path.
class GXPathTransform : public Consumer {
public:
    void closepath() override;
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;
    void reset() { path_ = GXMutablePath(); }

protected:
    ~GXPathTransform() = default;
    std::optional<GXMutablePath> path_;
};

// Combines operand paths with a set operation. Operands end at each end-of-operand element
// and at the block's pop; the first becomes the result and each later one is combined with
// it, once. The operation works on polygons: curves are flattened finely enough for the
// scale the result is drawn at, and come out as polylines. Operands beyond the range the
// polygon library can hold (or not numbers at all) leave the result empty.
class BooleanTransform final : public GXPathTransform {
public:
    BooleanTransform(Consumer& next, QXPathBooleanOperation operation, bool even_odd, double tolerance)
        : next_(next), operation_(operation), even_odd_(even_odd), tolerance_(tolerance) {}
    // The end of one operand.
    void endpath() override;
    // Emits the result (nothing when there is none).
    void commit();

private:
    Consumer& next_;
    QXPathBooleanOperation operation_;
    bool even_odd_;
    double tolerance_;
    std::optional<GXPath> result_;
    bool started_ = false;  // the first operand has been taken
    bool combined_ = false; // the last end combined an operand, so an end with nothing new adds none
};

// The flattening tolerance of boolean operands whose result is drawn enlarged by this scale.
double boolean_flattening_tolerance(double drawing_scale);

// Per-element lengths of a path and their total (curves measured by arc length at the
// tolerance). Open subpaths are not closed.
struct Lengths final : Consumer {
    explicit Lengths(double tolerance = 0.5) : tolerance(tolerance) {}
    double tolerance;
    vector<double, 128> lengths;
    double total = 0;
    GX::Point current, start;

    void endpath() override {}
    void closepath() override;
    void moveto(GX::Point p) override { current = start = p; }
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;

private:
    void record(double length);
};

} // namespace QX::Path
