/*
 * Evaluates keyframe tracks, prints them as s-expressions and closes the track lists built at run
 * time. A track's tagged reference is first turned into a pointer to its values plus a readable
 * count; evaluation then walks the segments to the one holding the local time and eases between
 * its two end values. Printing walks the same run but stops at the closing value. The curve and
 * name tables are shared, read-only and indexed directly by the enum values, so their order has to
 * follow the header.
 */
#include "symbolanimation/Keyframes.h"

#include "base/SexpString.h"

#include <algorithm>
#include <array>

namespace QX::Symbol {

namespace {

// A row's position is the Curve number stored in key values, so rows cannot be reordered or
// dropped, even where several hold the same numbers. Row 0 is the straight line.
constexpr float control_points[Keyframes::curve_count][4] = {
    {0, 0, 1, 1},
    {0.33, 0, 0.67, 1},
    {0.4, 0, 0.6, 1},
    {0.55, 0, 0.67, 1},
    {0.45, 0, 0.67, 1},
    {0.25, 0, 0.55, 1},
    {0.55, 0, 0.67, 1},
    {0.33, 0, 0.67, 1},
    {0.12, 0.17, 0.67, 1},
    {0.33, 0, 0.88, 0.83},
    {0.25, 0.25, 0.25, 1},
    {0.33, 0, 0.88, 0.83},
    {0.17, 0.17, 0.83, 0.83},
    {0.4, 0.5, 0.8, 1},
    {0.33, 0, 0.67, 1},
    {0.33, 0, 0.2, 1},
    {0.33, 0, 0.8, 0.7},
    {0.2, 0, 0.25, 1},
    {0.4, 0, 0.8, 1},
    {0.75, 0, 0.8, 1},
    {0.2, 0, 0.25, 1},
    {0.33, 0, 0.83, 0.83},
    {0.17, 0.17, 0.67, 1},
    {0.2, 0, 0.25, 1},
    {0.33, 0, 0.67, 1},
    {0.33, 0, 0.67, 1},
    {0.33, 0, 0.67, 1},
    {0.55, 0, 0.67, 1},
    {0.45, 0, 0.67, 1},
    {0.25, 0, 0.55, 1},
    {0.33, 0, 0.67, 1},
    {0.33, 0, 0.2, 1},
    {0.33, 0, 0.67, 1},
    {0.33, 0, 0.8, 0.7},
    {0.33, 0, 0.67, 1},
    {0.75, 0, 0.8, 1},
    {0.2, 0, 0.25, 1},
    {0.55, 0, 0.67, 1},
    {0.45, 0, 0.67, 1},
    {0.25, 0, 0.55, 1},
    {0.35, 0, 0.25, 1},
    {0.75, 0, 0.65, 1},
};

// Built on the first call and shared afterwards; C++ makes the initialisation of a function-local
// static thread-safe.
const std::array<Keyframes::CurveDef, Keyframes::curve_count>& curve_defs() {
    static const auto defs = [] {
        std::array<Keyframes::CurveDef, Keyframes::curve_count> result{};
        for (uint32_t i = 0; i < Keyframes::curve_count; ++i) {
            const float* p = control_points[i];
            result[i] = {p[0], p[1], p[2], p[3], BezierTiming(p[0], p[1], p[2], p[3])};
        }
        return result;
    }();
    return defs;
}

// Indexed by Property, in enum order.
constexpr const char* property_names[Keyframes::property_count] = {
    "none",
    "alpha",
    "scale",
    "scale-interpolant",
    "scale-badge",
    "translation",
    "symbol-rotation",
    "layer-rotation",
    "variable-alpha",
    "variable-alpha-max",
    "variable-alpha-fade",
    "variable-alpha-interpolant",
    "pulse-alpha",
    "clip-alpha",
    "stroke-start",
    "stroke-end",
    "stroke-attachment-scale",
};

// Indexed by bit number, so entry 3 names the flag 1 << 3.
constexpr const char* flag_names[8] = {"eraser", "slash", "badge",         "enclosure",
                                       "draws",  "value", "always-pulses", "always-rotates"};

} // namespace

// A number past the table gives the last curve here, whereas interpolant() treats it as linear.
const Keyframes::CurveDef& Keyframes::curve_def(Curve curve) {
    return curve_defs()[std::min<uint32_t>(curve, curve_count - 1)];
}

const char* Keyframes::property_name(uint32_t property) {
    return property < property_count ? property_names[property] : "unknown-property";
}

const char* Keyframes::flag_name(uint32_t bit) { return bit < 8 ? flag_names[bit] : nullptr; }

// A zero-length segment has progress 0, which also avoids the division. The derivative is per unit
// of progress, not per second: halfway through the smoothstep, u = 0.5 gives 0.5 and a rate of
// 1.5.
std::pair<float, float> Keyframes::Value::interpolant(float s) const {
    const float u = duration > 0 ? std::clamp(s / duration, 0.0f, 1.0f) : 0.0f;
    if (curve >= curve_count) return {u, 1.0f};
    const CurveDef& def = curve_defs()[curve];
    if (def.x1 == 0 && def.y1 == 0 && def.x2 == 1 && def.y2 == 1) return {u, 1.0f};
    // The most common curve is a smoothstep in all but name: evaluate it without solving.
    if (def.x1 == 0.33f && def.y1 == 0 && def.x2 == 0.67f && def.y2 == 1) {
        return {u * u * (3 - 2 * u), 6 * u * (1 - u)};
    }
    return def.timing.eval_with_derivative(u);
}

// The low bit tells the two kinds of reference apart: a Value's address is aligned and so even,
// while a storage reference is odd. For a storage run, count reaches to the end of the storage and
// may take in later runs, so callers must also stop at a negative duration.
const Keyframes::Value* Keyframes::resolve(const KeyframeStorage* storage, uint32_t& count) const {
    count = 0;
    if (values_ == 0) return nullptr;
    if ((values_ & 1) == 0) {
        // Static runs are ours and always closed; the walk stops at the closing value.
        count = UINT32_MAX;
        return reinterpret_cast<const Value*>(values_);
    }
    if (!storage) return nullptr;
    const uintptr_t first = values_ >> 1;
    const uint32_t size = storage->values().size();
    if (first >= size) return nullptr;
    count = uint32_t(size - first);
    return storage->values().data() + first;
}

// Times before the begin give the first value, since interpolant() clamps progress at 0. Example
// with linear curves: values 0 for 0.2 s, 1 for 0.3 s, closing 0.5, begin 0.1. At t = 0.45, s is
// 0.35, then 0.15 in the second segment, so progress is 0.5 and the result is 0.75 with rate -0.5.
std::pair<float, float> Keyframes::eval(float t, const KeyframeStorage* storage) const {
    uint32_t count = 0;
    const Value* run = resolve(storage, count);
    if (!run) return {0.0f, 0.0f};
    if (run[0].duration < 0 || count == 1) return {run[0].value, 0.0f};
    float s = t - begin_;
    uint32_t i = 0;
    while (!(s < run[i].duration)) {
        s = std::max(s - run[i].duration, 0.0f);
        ++i;
        // A run cut short in a storage holds its last value, like a closed one.
        if (i + 1 >= count || run[i].duration < 0) return {run[i].value, 0.0f};
    }
    // Reading run[i + 1] is valid because the loop and the early return have ruled out a closing
    // or last readable value at i.
    const auto [p, dp] = run[i].interpolant(s);
    const float delta = run[i + 1].value - run[i].value;
    return {run[i].value + delta * p, delta * dp};
}

void Keyframes::print(SexpString& sexp, uint32_t side, const KeyframeStorage* storage) const {
    if (values_ == 0) return;
    const uint32_t side_mask = layer_mask() & side_bits;
    // A track that tests no side prints for both; one that wants symbol_to is skipped when side is
    // symbol_from.
    if (((side ^ layer_match()) & side_mask) != 0) return;
    sexp.push(property_name(property()));
    if (begin_ != 0) sexp.printf(false, "(begin %.4f)", begin_);
    if (side_mask != 0) {
        const uint32_t match = layer_match() & side_bits;
        if (match == symbol_from) sexp.print(false, "(symbol from)");
        if (match == symbol_to) sexp.print(false, "(symbol to)");
    }
    for (uint32_t bit = 0; bit < 8; ++bit) {
        if ((layer_mask() & (1u << bit)) == 0) continue;
        if (layer_match() & (1u << bit)) {
            sexp.printf(false, "%s", flag_names[bit]);
        } else {
            sexp.printf(false, "(not %s)", flag_names[bit]);
        }
    }
    switch (index_kind()) {
    case timing_group_index: sexp.printf(false, "(timing-group-index %u)", index_); break;
    case layer_index: sexp.printf(false, "(layer-index %u)", index_); break;
    case value_index: sexp.printf(false, "(value-index %u)", index_); break;
    case no_index: break;
    }
    uint32_t count = 0;
    if (const Value* run = resolve(storage, count)) {
        for (uint32_t i = 0; i < count; ++i) {
            const Value& v = run[i];
            sexp.push("value");
            sexp.printf(false, "(value %.2f)", v.value);
            if (!(v.duration < 0)) sexp.printf(false, "(duration %.4f)", v.duration);
            if (v.curve >= 1 && v.curve < curve_count) {
                const CurveDef& def = curve_defs()[v.curve];
                sexp.printf(false, "(curve %.2f %.2f %.2f %.2f)", def.x1, def.y1, def.x2, def.y2);
            }
            sexp.pop();
            // Without this stop a storage run would go on into the values of the next track.
            if (v.duration < 0) break;
        }
    }
    sexp.pop();
}

// The terminator is added before data() is taken, because the push may move the array. Pushing
// more tracks afterwards can invalidate the returned pointer, and clear() must come before the
// storage is reused for another list.
const Keyframes* KeyframeStorage::commit() {
    if (!committed_) {
        tracks_.push_back(Keyframes());
        committed_ = true;
    }
    return tracks_.data();
}

} // namespace QX::Symbol
