// Paths derived from other paths: wrapped copies and the interpolation of two paths of the
// same structure.

#include "path/Callbacks.h"
#include "path/Elements.h"
#include "path/Queries.h"
#include "path/Shapes.h"
#include "path/Storage.h"
#include "path/Value.h"

#include "geometry/Geometry.h"

#include <cmath>
#include <vector>

using namespace QX;
using namespace QX::Path;

QXPath QX::Path::copy_transformed(QXPath path, const GXAffineTransform* transform) {
    if (path.callbacks == &empty_path_callbacks || !transform) return path;
    auto* info = new WrappedInfo;
    info->kind = WrappedInfo::Kind::transformed;
    info->source = call_retain(path);
    // The wrapper holds a reference of its own on the source and a copy of the matrix, so the
    // caller's transform need not outlive this call.
    info->transform = *transform;
    return make_wrapped(info);
}

// Records the stroke's parameters beside a retained source; no outline is computed here. An empty
// source gives the shared empty path, whatever the width or cap.
QXPath QX::Path::copy_stroked(QXPath path, QXLineCap cap, uint32_t join, const double* dashes, size_t count,
                              double width, double miter_limit, double phase) {
    if (call_is_empty(path)) return QXPathEmpty;
    auto* info = new WrappedInfo;
    info->kind = WrappedInfo::Kind::stroked;
    info->source = call_retain(path);
    info->cap = cap;
    info->join = join;
    // The dash lengths are copied, so the caller keeps its array. A null array leaves the list
    // empty and count is not looked at.
    if (dashes) info->dashes.assign(dashes, dashes + count);
    info->width = width;
    info->miter_limit = miter_limit;
    info->phase = phase;
    return make_wrapped(info);
}

// Start and end are stored as given, neither clamped nor put in order here.
QXPath QX::Path::copy_trimmed(QXPath path, double start, double end) {
    if (call_is_empty(path)) return QXPathEmpty;
    auto* info = new WrappedInfo;
    info->kind = WrappedInfo::Kind::trimmed;
    info->source = call_retain(path);
    info->start = start;
    info->end = end;
    return make_wrapped(info);
}

namespace {

// How close to 0 or 1 a clip-stroke value counts as at the end of its range.
constexpr float clip_end_slack = 0.0001f;

// The number of points, two doubles each, at the front of an element's values; mix_element doubles
// it to find which values scale as coordinates. The index is not checked, so kind must be below
// element_kind_count.
uint8_t leading_vec2s(uint32_t kind) {
    static const uint8_t counts[element_kind_count] = {1, 1, 2, 3, 0, 2, 2, 2, 3, 3, 2, 2, 1,
                                                       1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return counts[kind];
}

// What can-mix records of the first path.
struct Record {
    // One entry per element, while the vectors below hold entries only for their own kind of push.
    // The matcher therefore keeps a separate cursor for each. Clips and clip_values grow together
    // and share one.
    std::vector<uint8_t> kinds;
    std::vector<QXPathClipStrokeTransform> clips;
    std::vector<float> clip_values;
    std::vector<QXPathBooleanTransform> booleans;
};

bool record_kinds(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& r = *static_cast<Record*>(context);
    r.kinds.push_back(static_cast<uint8_t>(kind));
    if (kind == kQXPathElementPushClipStroke) {
        // A push without a record is stored as this default, so it compares equal to one that
        // spells the same settings out. match_kind has to substitute the same default for the
        // second path.
        r.clips.push_back(info ? *static_cast<const QXPathClipStrokeTransform*>(info)
                               : QXPathClipStrokeTransform{0, kQXLineCapRound, 0, nullptr});
        r.clip_values.push_back(static_cast<float>(values[0]));
    } else if (kind == kQXPathElementPushBool) {
        r.booleans.push_back(info ? *static_cast<const QXPathBooleanTransform*>(info)
                                  : QXPathBooleanTransform{kQXPathBooleanNormalize, 0});
    }
    return true;
}

struct MatchState {
    const Record* a;
    size_t next = 0, next_clip = 0, next_boolean = 0;
    // One entry per open block, above a bottom entry that stays, so back() is valid even when a
    // path has more pops than pushes.
    std::vector<bool> in_cut{false};
    bool failed = false;
};

// Compares one element of the second path with the recorded element at the same position. A
// mismatch both sets failed and returns false.
bool match_kind(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& m = *static_cast<MatchState*>(context);
    if (m.next >= m.a->kinds.size()) {
        m.failed = true;
        return false;
    }
    const uint32_t ak = m.a->kinds[m.next++];
    // Read before the stack changes, so a push is itself judged by the block around it. A block
    // nested in a cut counts as inside the cut too.
    const bool inside_cut = m.in_cut.back();
    if (is_push(kind)) m.in_cut.push_back(kind == kQXPathElementPushCut || inside_cut);
    if (kind == kQXPathElementPop && m.in_cut.size() > 1) m.in_cut.pop_back();
    bool ok = ak == kind;
    if (!ok) {
        // Inside a cut block a rectangle's corner order decides where the cut starts.
        const auto loose = [&](uint32_t k) {
            return k == kQXPathElementRectStar || (k == kQXPathElementRect && !inside_cut);
        };
        // Two different rounded kinds do not match each other: one side has to be a loose
        // rectangle, whose corners can stand in as zero.
        ok = (loose(ak) && (loose(kind) || is_rounded(kind))) || (is_rounded(ak) && loose(kind));
    }
    if (ok && kind == kQXPathElementPushClipStroke) {
        const QXPathClipStrokeTransform& x = m.a->clips[m.next_clip];
        const float av = m.a->clip_values[m.next_clip++];
        const QXPathClipStrokeTransform y = info ? *static_cast<const QXPathClipStrokeTransform*>(info)
                                                 : QXPathClipStrokeTransform{0, kQXLineCapRound, 0, nullptr};
        const auto bv = static_cast<float>(values[0]);
        // A clip at either end of its range reads the same inverted, from the other end.
        const bool forgiven = (x.flags ^ y.flags) == kQXPathClipStrokeInverse &&
                              (av < clip_end_slack || av > 1 - clip_end_slack) &&
                              std::fabs(av + bv - 1) <= clip_end_slack;
        ok = x.cap == y.cap && (x.flags == y.flags || forgiven);
    } else if (ok && kind == kQXPathElementPushBool) {
        const QXPathBooleanTransform& x = m.a->booleans[m.next_boolean++];
        const QXPathBooleanTransform y = info ? *static_cast<const QXPathBooleanTransform*>(info)
                                              : QXPathBooleanTransform{kQXPathBooleanNormalize, 0};
        ok = x.operation == y.operation && x.evenOdd == y.evenOdd;
    }
    if (!ok) m.failed = true;
    return ok;
}

} // namespace

// Returns 4 for equal paths, 1 for paths whose elements match one by one, and 0 otherwise.
uint8_t QXPathCanMix(QXPath a, QXPath b) {
    if (paths_equal(a, b)) return 4;
    Record record;
    call_apply(a, &record, record_kinds);
    MatchState state{&record};
    const bool completed = call_apply(b, &state, match_kind);
    // A second path that ends early raises no mismatch during the walk; comparing the count of
    // matched elements with the recorded count catches it.
    return completed && !state.failed && state.next == record.kinds.size() ? 1 : 0;
}

namespace {

// A recorded kind byte: the kind, and whether a transform was recorded for the element.
enum : uint8_t { recorded_kind_mask = 0x7f, recorded_transform = 0x80 };

// The first path flattened into three streams. The values carry no lengths: the reader takes
// argument_count of each kind, so it must consume the elements in recorded order and skip none.
struct MixRecord {
    std::vector<uint8_t> kinds;
    std::vector<GXAffineTransform> transforms;
    std::vector<double> values;
};

bool record_mix(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& r = *static_cast<MixRecord*>(context);
    uint8_t code = static_cast<uint8_t>(kind);
    // An identity transform is left out and its flag stays clear, so it reads back just like an
    // absent one.
    if (carries_transform(kind) && info &&
        !(*static_cast<const GXAffineTransform*>(info) == GXAffineTransform::identity())) {
        code |= recorded_transform;
        r.transforms.push_back(*static_cast<const GXAffineTransform*>(info));
    }
    r.kinds.push_back(code);
    r.values.insert(r.values.end(), values, values + argument_count(kind));
    return true;
}

// Blends the recorded path a into out while b is being walked. sa and sb bring each path's
// coordinates to a common scale, and so takes the result to the output's scale.
struct Mixer {
    const MixRecord* a;
    Storage* out;
    float t, sa, sb, so;
    size_t next = 0, next_transform = 0, next_value = 0;
    bool failed = false;
};

bool mix_element(void* context, QXPathElement kind, const double* bv, const void* info) {
    auto& m = *static_cast<Mixer*>(context);
    // Elements of b beyond the end of a are appended unmixed.
    if (m.next >= m.a->kinds.size()) {
        m.out->append_element(kind, bv, info);
        return true;
    }
    const uint8_t code = m.a->kinds[m.next++];
    uint32_t ak = code & recorded_kind_mask;
    const GXAffineTransform* at = (code & recorded_transform) ? &m.a->transforms[m.next_transform++] : nullptr;
    // The zeros matter when a plain rectangle meets a rounded one: the missing radii read as 0.
    // With all scales 1, a radius of 8 in b at t = 0.25 becomes 0 + 0.25 * 8 = 2.
    double av[8] = {};
    const uint8_t an = argument_count(ak);
    for (int i = 0; i < an; ++i) av[i] = m.a->values[m.next_value++];

    double bvals[8] = {};
    for (int i = 0; i < argument_count(kind); ++i) bvals[i] = bv[i];
    uint32_t out_kind = kind;
    if (ak != kind) {
        if (is_rect(ak) && is_rounded(kind)) {
            out_kind = kind; // a's rectangle with zero corners stands in
        } else if (is_rounded(ak) && is_rect(kind)) {
            out_kind = ak;
        } else if (is_rect(ak) && is_rect(kind)) {
            out_kind = ak;
        } else {
            m.failed = true;
            return false;
        }
    }
    const uint8_t n = argument_count(out_kind);
    // The leading points, and an uneven rectangle's four radii, follow the coordinate scale.
    const uint8_t leading = leading_vec2s(out_kind) * 2 + (is_uneven(out_kind) ? 4 : 0);
    double mixed[8];
    for (int i = 0; i < n; ++i) {
        const double x = av[i], y = bvals[i];
        double v;
        if (i < leading) {
            // With sa = 2, sb = 1, so = 1 and t = 0.5, x = 10 and y = 30 give 20 + 0.5 * (30 - 20)
            // = 25.
            v = (x * m.sa + m.t * (y * m.sb - x * m.sa)) * m.so;
        } else {
            v = x + m.t * (y - x);
        }
        // Equal infinities on both sides subtract to NaN; a's value is kept instead of letting
        // that into the path.
        mixed[i] = std::isnan(v) ? x : v;
    }
    // Transforms of the transform-carrying kinds mix, the identity standing in for an
    // absent one; push records are b's.
    const void* extra = info;
    // Declared outside the branch because extra may point to it until append_element has run.
    GXAffineTransform mixed_transform;
    if (carries_transform(out_kind)) {
        const auto* bt = static_cast<const GXAffineTransform*>(info);
        if (bt && *bt == GXAffineTransform::identity()) bt = nullptr;
        extra = nullptr;
        if (at || bt) {
            const GXAffineTransform& x = at ? *at : GXAffineTransform::identity();
            const GXAffineTransform& y = bt ? *bt : GXAffineTransform::identity();
            const AffineTransform r = QX::mix(AffineTransform{x.a, x.b, x.c, x.d, x.tx, x.ty},
                                              AffineTransform{y.a, y.b, y.c, y.d, y.tx, y.ty}, m.t);
            mixed_transform = {r.a, r.b, r.c, r.d, r.tx, r.ty};
            extra = &mixed_transform;
        }
    }
    m.out->append_element(out_kind, mixed, extra);
    return true;
}

float transform_scale(const GXAffineTransform* t) {
    if (!t) return 1;
    return AffineTransform{t->a, t->b, t->c, t->d, t->tx, t->ty}.scale();
}

} // namespace

// Gives the caller a reference to release, either to an input or to a new path, or QXPathNull when
// two elements cannot be blended. t is not clamped, so numbers outside 0 to 1 extrapolate the
// element values.
QXPath QXPathMix(QXPath a, QXPath b, float t, const GXAffineTransform* Ta, const GXAffineTransform* Tb,
                 const GXAffineTransform* Tout) {
    if (t == 0 || (a.info == b.info && a.callbacks == b.callbacks)) return call_retain(a);
    if (t == 1) return call_retain(b);
    // Elements arrive through callbacks, so the two paths cannot be stepped side by side; a is
    // recorded in full first and b's walk then drives the blend.
    MixRecord record;
    call_apply(a, &record, record_mix);
    auto* object = new Object;
    Mixer mixer{&record, &object->storage(), t, transform_scale(Ta), transform_scale(Tb), 1.0f / transform_scale(Tout)};
    call_apply(b, &mixer, mix_element);
    if (mixer.failed) {
        // Elements mixed before the failure are already in the object, so the partial path is
        // dropped as a whole.
        object->release();
        return QXPathNull;
    }
    return make_path(object);
}
