#include "Polyline.h"

#include <cmath>

namespace gxpath {

std::vector<GXFloat> normalizedDashPattern(std::span<const GXFloat> lengths) {
    GXFloat sum = 0;
    for (GXFloat l : lengths) {
        if (!(l >= 0) || !std::isfinite(l)) return {};
        sum += l;
    }
    if (!(sum > 0)) return {};
    std::vector<GXFloat> pattern(lengths.begin(), lengths.end());
    // An odd pattern alternates its meaning on each repeat: writing it twice makes
    // the on and off entries line up.
    if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), lengths.begin(), lengths.end());
    return pattern;
}

namespace {

// Walks one polyline, cutting it where the pattern switches between on and off.
class Dasher {
public:
    Dasher(const std::vector<GXFloat>& pattern, GXFloat phase) : pattern_(pattern) {
        GXFloat period = 0;
        for (GXFloat l : pattern) period += l;
        GXFloat offset = std::fmod(phase, period);
        if (offset < 0) offset += period;
        // Find the entry the phase lands in.
        // An offset that lands exactly on the end of an entry starts the next one,
        // but a zero-length dash at offset zero is kept: it marks a dot.
        while (offset > 0 && offset >= pattern_[index_]) {
            offset -= pattern_[index_];
            index_ = (index_ + 1) % pattern_.size();
        }
        remaining_ = pattern_[index_] - offset;
    }

    std::vector<Polyline> run(const Polyline& line) {
        std::vector<Polyline> out;
        const auto& pts = line.points;
        const bool startsOn = isOn();
        Polyline dash;
        if (isOn()) dash.points.push_back(pts.front());
        const size_t segments = line.closed ? pts.size() : pts.size() - 1;
        for (size_t i = 0; i < segments; ++i) {
            const GXPoint a = pts[i];
            const GXPoint b = pts[(i + 1) % pts.size()];
            const GXFloat len = std::hypot(b.x - a.x, b.y - a.y);
            GXFloat done = 0;
            while (len - done > remaining_) {
                done += remaining_;
                const GXPoint cut = a + (b - a) * (done / len);
                if (isOn()) {
                    dash.points.push_back(cut);
                    dash.drawn = true;
                    out.push_back(std::move(dash));
                    dash = Polyline();
                } else {
                    dash.points.push_back(cut);
                }
                advance();
            }
            remaining_ -= len - done;
            if (isOn()) {
                dash.points.push_back(b);
                dash.drawn = true;
            }
        }
        const bool endsOn = isOn();
        if (endsOn && !dash.points.empty()) out.push_back(std::move(dash));
        if (line.closed && startsOn && endsOn) {
            if (out.size() == 1 && !cutAny_) {
                // Never switched off: the whole closed outline stays closed, keeping its joins.
                out.front().points.pop_back();
                out.front().closed = true;
            } else if (out.size() > 1) {
                // The last dash runs on into the first one across the closing point.
                Polyline& last = out.back();
                Polyline& first = out.front();
                last.points.insert(last.points.end(), first.points.begin() + 1, first.points.end());
                first = std::move(last);
                out.pop_back();
            }
        }
        return out;
    }

private:
    bool isOn() const { return index_ % 2 == 0; }
    void advance() {
        index_ = (index_ + 1) % pattern_.size();
        remaining_ = pattern_[index_];
        cutAny_ = true;
    }

    const std::vector<GXFloat>& pattern_;
    size_t index_ = 0;
    GXFloat remaining_ = 0;
    bool cutAny_ = false;
};

} // namespace

std::vector<Polyline> dashPolylines(const std::vector<Polyline>& lines, GXFloat phase,
                                    const std::vector<GXFloat>& pattern) {
    // A pattern far finer than the path (lengths from a document can be anything)
    // would cut it into billions of dashes; past a bound the line is drawn solid,
    // which is what such a pattern looks like at any useful resolution anyway.
    constexpr GXFloat maximumDashes = 1e6;
    GXFloat period = 0;
    for (GXFloat l : pattern) period += l;
    GXFloat total = 0;
    for (const Polyline& line : lines) {
        for (size_t i = 1; i < line.points.size(); ++i)
            total += std::hypot(line.points[i].x - line.points[i - 1].x, line.points[i].y - line.points[i - 1].y);
        if (line.closed && line.points.size() > 1)
            total +=
                std::hypot(line.points.back().x - line.points.front().x, line.points.back().y - line.points.front().y);
    }
    if (!(total / period * GXFloat(pattern.size()) <= maximumDashes)) return lines;

    std::vector<Polyline> out;
    for (Polyline line : lines) {
        removeDuplicatePoints(line);
        if (line.points.empty() || !line.drawn) continue;
        // Every subpath starts the pattern afresh at the phase.
        Dasher dasher(pattern, phase);
        if (line.points.size() == 1) {
            if (dasher.run(line).empty()) continue;
            out.push_back(line);
            continue;
        }
        for (Polyline& dash : dasher.run(line)) out.push_back(std::move(dash));
    }
    return out;
}

} // namespace gxpath
