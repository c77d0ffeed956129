#pragma once

// Joining neighbouring figures of a stroke outline before it is trimmed: keyframes whose two
// positions lie on figures i and i + 1 mark the pair as one closed figure, which is rebuilt
// to start at the join point, and the keyframes are rewritten to address the merged
// figures. Without a consumer only the keyframes are rewritten.

#include "base/Vector.h"
#include "path/ClipStroke.h"
#include "path/Storage.h"

#include "path/Subpath.h"
#include <cmath>

#include <Vantrel/QXPath.h>

#include <cstdint>
#include <utility>

namespace QX::Path {

class JoinStroke final : public Consumer {
public:
    JoinStroke(Consumer* next, uint32_t flags, LineCap cap, const QXPathClipStrokeKeyframe* keyframes, uint64_t count,
               double tolerance);

    void endpath() override { end_figure(); }
    void closepath() override { end_figure(); }
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override { current_.add_lineto(p, INFINITY); }
    void quadto(GX::Point c, GX::Point p) override { current_.add_quadto(c, p, INFINITY); }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override { current_.add_cubeto(c1, c2, p, INFINITY); }

    // A keyframe flag the public header leaves unnamed: set on any keyframe of a joined pair,
    // the keyframes at the join point trade the merged figure's start and end between them.
    static constexpr uint32_t keyframe_join_reversed = 1u << 2;

    uint32_t flags() const { return flags_; }
    LineCap cap() const { return cap_; }
    const vector<QXPathClipStrokeKeyframe>& output_keyframes() const { return output_; }
    const vector<std::pair<uint64_t, uint64_t>>& joins() const { return joins_; }

private:
    void end_figure();
    void join_with_held(uint64_t first, uint64_t last, uint32_t flag_bits);

    Consumer* next_;
    uint32_t flags_;
    LineCap cap_;
    const QXPathClipStrokeKeyframe* keyframes_;
    uint64_t count_;
    vector<QXPathClipStrokeKeyframe> output_;
    vector<std::pair<uint64_t, uint64_t>> joins_;
    uint64_t next_keyframe_ = 0;
    uint64_t input_figure_ = 0;
    uint64_t output_figure_ = 0;
    uint64_t next_join_ = 0;
    Subpath current_;
    Subpath held_;
};

// The stage of a clip-stroke block that joins figures first: merged figures are stored, then
// trimmed at the end of the block.
class JoinAndClipStroke final : public Consumer {
public:
    JoinAndClipStroke(Consumer& next, uint32_t flags, float first, float second, LineCap cap,
                      const QXPathClipStrokeKeyframe* keyframes, uint64_t count);
    ~JoinAndClipStroke();
    JoinAndClipStroke(const JoinAndClipStroke&) = delete;
    JoinAndClipStroke& operator=(const JoinAndClipStroke&) = delete;

    void endpath() override;
    void closepath() override { join_.closepath(); }
    void moveto(GX::Point p) override { join_.moveto(p); }
    void lineto(GX::Point p) override { join_.lineto(p); }
    void quadto(GX::Point c, GX::Point p) override { join_.quadto(c, p); }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override { join_.cubeto(c1, c2, p); }

private:
    Consumer& next_;
    float first_, second_;
    Object* object_;
    Builder builder_;
    JoinStroke join_;
    bool ended_ = false;
};

} // namespace QX::Path
