#pragma once

// Custom strokes: objects that describe a stroke as a stream of elements (moves, lines,
// curves and closes, with width, alpha and particle attributes in between) and its style.
// QXStrokeAccumulator is the engine's own: it records the stream and the style.

#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXPath.h>

#include <cstdint>
#include <optional>
#include <vector>

typedef uint8_t QXStrokeElement;

// Called with count element kinds and their float arguments, taken in order.
typedef void (*QXStrokeApplyFunction)(uint64_t count, const QXStrokeElement* elements, const float* arguments,
                                      void* info);

// What the engine asks of a stroke object.
class VANTREL_EXPORT QXStroke {
public:
    virtual ~QXStroke();
    virtual void applyFunction(QXStrokeApplyFunction function, void* info) const = 0;
    // 0 line stroke, 1 particle stroke.
    virtual int32_t strokeType() const = 0;
    virtual GXRect boundingRect() = 0;
    // How far the drawing may reach beyond the path.
    virtual float borderWidth() = 0;
    // Line strokes: a public line cap, a platform line join (0 miter, 1 round, 2 bevel).
    virtual int32_t lineCap() const = 0;
    virtual int32_t lineJoin() const = 0;
    virtual float miterLimit() const = 0;
    virtual float maxLineWidth() const = 0;
    // Particle strokes.
    virtual const std::optional<GXImage>& image() const = 0;
    virtual float imageScale() const = 0;
    virtual uint64_t imageCount() const = 0;
    virtual bool rotatesImage() const = 0;
    virtual int32_t blendMode() const = 0;
    virtual int64_t seed() const = 0;
};

class VANTREL_EXPORT QXStrokeAccumulator final : public QXStroke {
public:
    QXStrokeAccumulator();
    ~QXStrokeAccumulator() override;
    // A copy that is not committed, with the same elements, style and cached bounds.
    QXStrokeAccumulator(const QXStrokeAccumulator& other);
    QXStrokeAccumulator& operator=(const QXStrokeAccumulator&) = delete;

    // Appends one element, taking its arguments from args.
    void addElement(QXStrokeElement element, const float* args);
    // Appends a platform path's elements, mapped by the transform.
    void addPath(const GXPath& path, const GXAffineTransform& transform);
    void removeAllElements();
    // Freezes the accumulator: every mutation afterwards stops the process.
    void commit();
    bool committed() const { return committed_; }

    void applyFunction(QXStrokeApplyFunction function, void* info) const override;
    GXRect boundingRect() override;
    float borderWidth() override;

    int32_t strokeType() const override { return strokeType_; }
    int32_t lineCap() const override { return lineCap_; }
    int32_t lineJoin() const override { return lineJoin_; }
    float miterLimit() const override { return miterLimit_; }
    float maxLineWidth() const override { return maxLineWidth_; }
    const std::optional<GXImage>& image() const override { return image_; }
    float imageScale() const override { return imageScale_; }
    uint64_t imageCount() const override { return imageCount_; }
    bool rotatesImage() const override { return rotatesImage_; }
    int32_t blendMode() const override { return blendMode_; }
    int64_t seed() const override { return seed_; }

    void setStrokeType(int32_t value);
    void setLineCap(int32_t value);
    void setLineJoin(int32_t value);
    void setMiterLimit(float value);
    void setImage(std::optional<GXImage> image);
    void setImageScale(float value);
    void setImageCount(uint64_t value);
    void setRotatesImage(bool value);
    void setBlendMode(int32_t value);
    void setSeed(int64_t value);

private:
    void mutate() const;
    void compute_bounds();

    std::vector<QXStrokeElement> elements_;
    std::vector<float> values_;
    std::optional<GXImage> image_;
    float imageScale_ = 1;
    uint64_t imageCount_ = 1;
    int32_t strokeType_ = 0;
    int32_t blendMode_ = 0;
    int32_t lineCap_ = 1;
    int32_t lineJoin_ = 1;
    float miterLimit_ = 10;
    float maxLineWidth_ = 0;
    int64_t seed_ = 0;
    GXRect bounds_;
    float borderWidth_ = 0;
    bool hasBounds_ = false;
    bool committed_ = false;
    bool rotatesImage_ = false;
};

// A box that contains the stroke as drawn; the border width (how far the drawing reaches
// beyond the path) goes to borderWidth when it is not null.
VANTREL_EXPORT GXRect QXStrokeBoundingRect(QXStroke* stroke, float* borderWidth);
