// Equality of paths by their elements: a is copied into a storage and read in step with
// b's walk.

#include "path/Value.h"

#include "path/Callbacks.h"
#include "path/Elements.h"
#include "path/Storage.h"

namespace QX::Path {

namespace {

// A null pointer counts as the identity, so an element pushed without a transform equals one
// pushed with an explicit identity.
bool transforms_equal(const void* a, const void* b) {
    const GXAffineTransform& x = a ? *static_cast<const GXAffineTransform*>(a) : GXAffineTransform::identity();
    const GXAffineTransform& y = b ? *static_cast<const GXAffineTransform*>(b) : GXAffineTransform::identity();
    return x == y;
}

// Called once kind and values are known to match. The first group of kinds returns true without
// reading either pointer; elsewhere a null info compares as that kind's fallback record or, in the
// default case, as the identity.
bool extras_equal(uint32_t kind, const void* a, const void* b) {
    switch (kind) {
    case kQXPathElementClose:
    case kQXPathElementPop:
    case kQXPathElementPushCut:
    case kQXPathElementPushDilateGlyph:
    case kQXPathElementPushOffset: return true;
    case kQXPathElementPushStroke: {
        static const QXPathStrokeTransform fallback{kQXLineCapButt, kQXLineJoinMiter, 0, nullptr};
        const auto* x = a ? static_cast<const QXPathStrokeTransform*>(a) : &fallback;
        const auto* y = b ? static_cast<const QXPathStrokeTransform*>(b) : &fallback;
        // The counts are compared before the loop, so one index is valid for both arrays; with the
        // fallback's count of 0 its null dashes are never read.
        if (x->cap != y->cap || x->join != y->join || x->dashCount != y->dashCount) return false;
        for (uint64_t i = 0; i < x->dashCount; ++i) {
            if (x->dashes[i] != y->dashes[i]) return false;
        }
        return true;
    }
    case kQXPathElementPushBool: {
        static const QXPathBooleanTransform fallback{kQXPathBooleanNormalize, 0};
        const auto* x = a ? static_cast<const QXPathBooleanTransform*>(a) : &fallback;
        const auto* y = b ? static_cast<const QXPathBooleanTransform*>(b) : &fallback;
        return x->operation == y->operation && x->evenOdd == y->evenOdd;
    }
    case kQXPathElementPushClipStroke: {
        static const QXPathClipStrokeTransform fallback{0, kQXLineCapRound, 0, nullptr};
        const auto* x = a ? static_cast<const QXPathClipStrokeTransform*>(a) : &fallback;
        const auto* y = b ? static_cast<const QXPathClipStrokeTransform*>(b) : &fallback;
        if (x->flags != y->flags || x->cap != y->cap || x->keyframeCount != y->keyframeCount) return false;
        for (uint64_t i = 0; i < x->keyframeCount; ++i) {
            const auto &p = x->keyframes[i], &q = y->keyframes[i];
            if (p.flags != q.flags || p.value != q.value || p.start != q.start || p.end != q.end) return false;
        }
        return true;
    }
    // Infos of the remaining kinds are read as GXAffineTransform, so a kind carrying a different
    // record needs a case of its own.
    default: return transforms_equal(a, b);
    }
}

struct Comparison {
    const Storage* a;
    Storage::Iterator iterator;
    Storage::Element element;
};

bool compare_element(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& c = *static_cast<Comparison*>(context);
    // False here means that a ran out while b still had an element.
    if (!c.iterator.next(*c.a, c.element)) return false;
    if (c.element.kind != kind) return false;
    for (int i = 0; i < argument_count(kind); ++i) {
        // Exact, with no tolerance: 0.0 equals -0.0, and a NaN differs even from itself.
        if (c.element.values[i] != values[i]) return false;
    }
    return extras_equal(kind, c.element.info(), info);
}

} // namespace

bool paths_equal(QXPath a, QXPath b) {
    if (a.callbacks == b.callbacks) {
        if (a.info == b.info) return true;
        if (a.callbacks->isEqual) return call_is_equal(a, b);
    } else {
        const auto is_null = [](QXPath p) { return p.callbacks == &empty_path_callbacks && p.info == QXPathNull.info; };
        // Two null paths have already matched on callbacks and info, so a null path found here
        // faces a different one and is unequal even to an empty path. The test has to precede the
        // emptiness checks, since a null path carries empty_path_callbacks too.
        if (is_null(a) || is_null(b)) return false;
        if (a.callbacks == &empty_path_callbacks) return call_is_empty(b);
        if (b.callbacks == &empty_path_callbacks) return call_is_empty(a);
    }
    alignas(8) unsigned char record[1088];
    auto* storage = new (record) Storage(sizeof record);
    storage->append_path(a);
    Comparison comparison{storage, {}, {}};
    bool equal = call_apply(b, &comparison, compare_element);
    if (equal) {
        uint8_t kind;
        // The walk ends with b, so a may still have elements: with five in a and four in b, four
        // compare equal and the fifth is found here.
        equal = !comparison.iterator.next_type(*storage, kind);
    }
    // Built by placement new in the stack record, so it is destroyed by hand and not deleted.
    storage->~Storage();
    return equal;
}

} // namespace QX::Path
