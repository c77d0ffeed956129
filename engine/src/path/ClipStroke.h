#pragma once

// Trimming a stroke's outline to the part whose keyframed progress lies in a range, with a
// cap closing each cut: the draw-on and draw-off of vector symbols. Keyframes attach
// progress values to positions on the outline (figure index plus fraction of its length);
// each figure is collected into a Subpath before it is cut. The length estimator and the
// attachment resolver read the same keyframes without drawing.

#include "base/Vector.h"
#include "color/EnumConverters.h"
#include "path/Subpath.h"

#include <Vantrel/QXPath.h>

#include <GXGraphics/GXGeometry.h>

#include <cstdint>
#include <optional>

namespace QX::Path::ClipStroke {

enum TransformFlag : uint32_t {
    flag_clamp_range = 1u << 1,   // clamp lo and hi into [0, 1]; caps never extend past the keyframes
    flag_inclusive = 1u << 2,     // the range test is inclusive; an empty range keeps the path
    flag_straight_caps = 1u << 3, // caps are straight lines, and recorded
    flag_drop_unkeyed = 1u << 4,  // figures without keyframes are dropped
};

enum KeyframeFlag : uint32_t {
    keyframe_corner = 1u << 0,
    keyframe_cap_shape = 1u << 1,
    keyframe_bisecting = 1u << 3,
    keyframe_record_caps = 1u << 7,
};

struct SubpathTransform {
    uint64_t figure;
    GXAffineTransform transform;
    bool hidden;
};

struct RecordedCap {
    uint32_t identifier;
    GX::Point start, end;
};

struct SingleKeyframe {
    double distance;
    float value; // +infinity: ignored
    uint32_t index;
    uint32_t flags;
};

struct KeyframesMetadata {
    float smallest = 0, largest = 0;
    double distance_covered = 0;
    float value_change = 0;
};

// Two single keyframes per keyframe, sorted by distance along a figure of the length, with
// what they say of the range of values. Keyframes that cannot meet lo or hi are ignored
// when lo and hi are given.
KeyframesMetadata make_keyframes(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint32_t first_index,
                                 double length, vector<SingleKeyframe, 8>& out, const float* range);

class KeyframeConsumer : public Consumer {
public:
    KeyframeConsumer(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, double tolerance)
        : keyframes_(keyframes), count_(count), figure_(tolerance, LineCap::butt) {}

    void endpath() override { end_figure(); }
    void closepath() override { end_figure(); }
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;
    // The keyframes of the figure just ended (first_index: where they start in the list).
    virtual void subpath_keyframes(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint64_t first_index) = 0;

protected:
    ~KeyframeConsumer() = default;
    void end_figure();

    const QXPathClipStrokeKeyframe* keyframes_;
    uint64_t count_;
    uint64_t first_keyframe_ = 0;
    uint64_t figure_index_ = 0;
    Subpath figure_;
};

class Transform final : public KeyframeConsumer {
public:
    Transform(Consumer& next, uint32_t flags, float first, float second, LineCap cap,
              const QXPathClipStrokeKeyframe* keyframes, uint64_t count, double tolerance,
              const SubpathTransform* subpath_transforms, uint64_t subpath_transform_count,
              vector<RecordedCap>* recorded_caps);

    void endpath() override;
    void closepath() override;
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;
    void subpath_keyframes(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint64_t first_index) override;

    bool pass_through() const { return pass_through_; }
    bool discards() const { return discard_; }

    struct Keyframes {
        vector<QXPathClipStrokeKeyframe, 8> list;
        uint32_t first_index = 0; // index of list[0] in the caller's whole list
    };
    class Clipper;

private:
    friend class Clipper;
    void emit(const Subpath& figure, const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint32_t first_index,
              uint32_t flags, const Subpath* head, const Subpath* tail, int depth);
    void emit_bisections(const Subpath& figure, const QXPathClipStrokeKeyframe* keyframes, uint64_t count,
                         uint32_t first_index, const Subpath* head, const Subpath* tail, int depth);
    void emit_corners(const Subpath& figure, const QXPathClipStrokeKeyframe* keyframes, uint64_t count,
                      uint32_t first_index, const Subpath* head, const Subpath* tail, int depth);
    const SubpathTransform* subpath_transform(uint64_t figure) const;

    Consumer& next_;
    const SubpathTransform* subpath_transforms_;
    uint64_t subpath_transform_count_;
    vector<RecordedCap>* recorded_caps_;
    uint32_t flags_;
    float lo_, hi_;
    LineCap cap_;
    bool pass_through_ = false;
    bool discard_ = false;
};

// How much outline length one unit of progress covers: the sum and the largest of the
// figures' rates.
class LengthEstimator final : public KeyframeConsumer {
public:
    LengthEstimator(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, double tolerance)
        : KeyframeConsumer(keyframes, count, tolerance) {}
    void subpath_keyframes(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint64_t first_index) override;

    double sum = 0, maximum = 0;

private:
    vector<SingleKeyframe, 8> singles_;
};

// Where on one figure a progress value sits: the two outline points of the keyframe that
// carries it (the one nearest a reference point when several do).
class AttachmentResolver final : public KeyframeConsumer {
public:
    AttachmentResolver(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint64_t figure, float value,
                       GX::Point reference, double tolerance)
        : KeyframeConsumer(keyframes, count, tolerance), figure_wanted_(figure), value_(value), reference_(reference) {}
    void subpath_keyframes(const QXPathClipStrokeKeyframe* keyframes, uint64_t count, uint64_t first_index) override;

    bool found = false;
    uint32_t keyframe_index = 0;
    GX::Point start, end;

private:
    uint64_t figure_wanted_;
    float value_;
    GX::Point reference_;
};

} // namespace QX::Path::ClipStroke
