/*
 * Calls paths through their callback tables, picking the plain or extended signature of a slot
 * and, for several slots, falling back when one is missing, often to a walk over the elements. It
 * also builds views of a push block: a view keeps the path's own info and pairs it with a table
 * from nested_callbacks, whose slots go back to the base table and confine the walk to the block.
 * These tables are shared by all views of the same base and depth. The corner radius functions at
 * the end stand apart from this and work on plain numbers.
 */
#include "path/Callbacks.h"

#include "path/Elements.h"
#include "path/Storage.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace QX::Path {

const QXPathCallbacks empty_path_callbacks = {};

} // namespace QX::Path

extern "C" const QXPath QXPathEmpty = {nullptr, &QX::Path::empty_path_callbacks};
// Shares its table with QXPathEmpty, so both count as empty and only info tells them apart.
extern "C" const QXPath QXPathNull = {reinterpret_cast<void*>(1), &QX::Path::empty_path_callbacks};

namespace QX::Path {

namespace {

// Extended slots are stored with the plain slot types and called with their real ones;
// the cast goes through the generic function pointer type.
template <typename To, typename From>
To slot_cast(From f) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

// An extended slot takes its own table as an extra last argument. Args is deduced from the values
// passed, so these must have exactly the slot's parameter types, not merely convertible ones.
template <typename R, typename Slot, typename... Args>
R call_slot(const QXPathCallbacks* table, Slot slot, Args... args) {
    if (is_extended(table)) return slot_cast<R (*)(Args..., const QXPathCallbacks*)>(slot)(args..., table);
    return slot(args...);
}

} // namespace

// The retain slot may hand back a different info, so callers must go on with the returned path.
QXPath call_retain(QXPath path) {
    if (path.callbacks->retain) path.info = path.callbacks->retain(path.info);
    return path;
}

void call_release(QXPath path) {
    if (path.callbacks->release) path.callbacks->release(path.info);
}

// True means the walk ran to its end; a path without the slot has nothing to walk and counts as
// finished.
bool call_apply(QXPath path, void* context, QXPathElementCallback callback) {
    if (!path.callbacks->apply) return true;
    return call_slot<bool>(path.callbacks, path.callbacks->apply, path.info, context, callback);
}

bool call_is_equal(QXPath a, QXPath b) { return call_slot<bool>(a.callbacks, a.callbacks->isEqual, a.info, b.info); }

namespace {

bool note_element(void* context, QXPathElement, const double*, const void*) {
    *static_cast<bool*>(context) = true;
    // One element settles the question, so the walk stops here.
    return false;
}

} // namespace

bool call_is_empty(QXPath path) {
    if (path.callbacks == &empty_path_callbacks) return true;
    if (path.callbacks->isEmpty) return call_slot<bool>(path.callbacks, path.callbacks->isEmpty, path.info);
    bool any = false;
    call_apply(path, &any, note_element);
    return !any;
}

bool call_is_single_element(QXPath path) {
    if (path.callbacks->isSingleElement) {
        return call_slot<bool>(path.callbacks, path.callbacks->isSingleElement, path.info);
    }
    SingleElementWalk walk;
    call_apply(path, &walk, SingleElementWalk::callback);
    return walk.count.count == 1;
}

// A table that does not tell gets 3, the degree of a cubic.
uint32_t call_bezier_order(QXPath path) {
    if (!path.callbacks->bezierOrder) return 3;
    return call_slot<uint32_t>(path.callbacks, path.callbacks->bezierOrder, path.info);
}

GXRect call_bounding_rect(QXPath path, const GXAffineTransform* transform) {
    if (is_extended(path.callbacks)) {
        return slot_cast<GXRect (*)(void*, const GXAffineTransform*, const QXPathCallbacks*)>(
            path.callbacks->boundingRect)(path.info, transform, path.callbacks);
    }
    // A plain slot knows no transform, so its rectangle is transformed afterwards; under a
    // rotation this can be larger than the bounds of the rotated path.
    const GXRect rect = path.callbacks->boundingRect(path.info);
    return transform ? transform->apply(rect) : rect;
}

const GXPath* call_gx_path(QXPath path) {
    if (!path.callbacks->gxPath) return nullptr;
    return call_slot<const GXPath*>(path.callbacks, path.callbacks->gxPath, path.info);
}

QXPath call_nested_path(QXPath path) {
    if (path.callbacks->nestedPath) {
        return call_slot<QXPath>(path.callbacks, path.callbacks->nestedPath, path.info);
    }
    // The view borrows the same info and takes no reference of its own here.
    return QXPath{path.info, nested_callbacks(path.callbacks, 1)};
}

namespace {

bool storage_view_apply(void* info, void* context, QXPathElementCallback callback) {
    return static_cast<const Storage*>(info)->apply_elements(context, callback);
}

const QXPathCallbacks storage_view_callbacks = {0,       nullptr, nullptr, storage_view_apply,
                                                nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr};

} // namespace

// The view neither copies nor retains the storage, which must outlive it. The const_cast only fits
// the info field; the apply slot reads it as const again.
QXPath storage_view(const Storage& storage) { return QXPath{const_cast<Storage*>(&storage), &storage_view_callbacks}; }

// Nested views: the elements of one push block seen as a path of their own.
namespace {

// Valid only for the table inside a QXPathCallbacksExtended, which has to lie at that struct's
// start for the cast to hold.
const QXPathCallbacksExtended& extended(const QXPathCallbacks* table) {
    return *reinterpret_cast<const QXPathCallbacksExtended*>(table);
}

struct NestedFilter {
    void* context;
    QXPathElementCallback callback;
    uint64_t depth;
    // Pushes opened inside the block and not yet popped.
    uint64_t level = 0;
    uint64_t pushes = 0;
    bool reached_end = false;
};

// Skips elements until depth pushes have been seen, then forwards those up to the matching pop.
// With depth 1, "move, push, line, push, line, pop, pop" forwards "line, push, line, pop": the
// block's own push and pop are left out, inner ones are kept.
bool nested_filter(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& f = *static_cast<NestedFilter*>(context);
    if (f.pushes < f.depth) {
        if (kind == kQXPathElementPop) return false; // a pop before the block: no such block
        if (is_push(kind)) ++f.pushes;
        return true;
    }
    if (kind == kQXPathElementPop) {
        // At level 0 the pop closes the block itself; stopping here is a normal end, which
        // reached_end records.
        if (f.level == 0) {
            f.reached_end = true;
            return false;
        }
        --f.level;
    } else if (is_push(kind)) {
        ++f.level;
    }
    return f.callback(f.context, kind, values, info);
}

bool nested_apply(void* info, void* context, QXPathElementCallback callback, const QXPathCallbacks* table) {
    const auto& ext = extended(table);
    const QXPath base{info, ext.base};
    if (base.callbacks == &object_callbacks && info) {
        return static_cast<Object*>(info)->storage().apply_elements_at_depth(context, callback, ext.depth);
    }
    NestedFilter filter{context, callback, ext.depth};
    // The filter ends the base walk by returning false at the closing pop, so reached_end turns
    // that back into success. A stop asked for by the callback still gives false.
    return call_apply(base, &filter, nested_filter) || filter.reached_end;
}

// Walks the base directly, with the depth given to the walk itself, so a missing block can be told
// from one that holds a single element.
bool nested_is_single(void* info, const QXPathCallbacks* table) {
    const auto& ext = extended(table);
    SingleElementWalk walk;
    walk.depth = ext.depth;
    call_apply(QXPath{info, ext.base}, &walk, SingleElementWalk::callback);
    return !walk.no_such_block && walk.count.count == 1;
}

// The order is that of the whole base path, not of the block alone.
uint32_t nested_order(void* info, const QXPathCallbacks* table) {
    return call_bezier_order(QXPath{info, extended(table).base});
}

// A view of a view goes one level deeper on the same base instead of stacking filters: depth 1
// becomes depth 2.
QXPath nested_nested(void* info, const QXPathCallbacks* table) {
    const auto& ext = extended(table);
    return QXPath{info, nested_callbacks(ext.base, ext.depth + 1)};
}

struct Registry {
    std::mutex lock;
    // Kept sorted by base table and depth for the binary search.
    std::vector<std::pair<std::pair<const QXPathCallbacks*, uint64_t>, const QXPathCallbacksExtended*>> tables;
};

} // namespace

// nested_filter is local to this file, so code elsewhere can recognise it only through this
// function.
bool is_nested_filter(QXPathElementCallback callback) { return callback == nested_filter; }

// Returns the one table for this base and depth, making it on first use. Tables and registry are
// never freed, so views can hold the pointer without owning it, and equal keys give equal
// pointers.
const QXPathCallbacks* nested_callbacks(const QXPathCallbacks* base, uint64_t depth) {
    static Registry* registry = new Registry;
    const auto key = std::make_pair(base, depth);
    std::lock_guard guard(registry->lock);
    auto it = std::lower_bound(registry->tables.begin(), registry->tables.end(), key,
                               [](const auto& entry, const auto& k) { return entry.first < k; });
    if (it != registry->tables.end() && it->first == key) return &it->second->callbacks;
    auto* table = new QXPathCallbacksExtended{};
    table->callbacks.flags = kQXPathCallbacksExtended;
    // These work on info alone, without a table argument, so the base's slots can be copied even
    // when the base is extended.
    table->callbacks.retain = base->retain;
    table->callbacks.release = base->release;
    table->callbacks.apply = slot_cast<decltype(table->callbacks.apply)>(nested_apply);
    table->callbacks.isSingleElement = slot_cast<decltype(table->callbacks.isSingleElement)>(nested_is_single);
    table->callbacks.bezierOrder = slot_cast<decltype(table->callbacks.bezierOrder)>(nested_order);
    table->callbacks.nestedPath = slot_cast<decltype(table->callbacks.nestedPath)>(nested_nested);
    table->base = base;
    table->depth = depth;
    registry->tables.insert(it, {key, table});
    return &table->callbacks;
}

} // namespace QX::Path

QXPath QXPathGetNestedPath(QXPath path) { return QX::Path::call_nested_path(path); }

namespace QX {

namespace {

// Makes a + b fit length by lowering the larger value towards the smaller first, then shrinking
// both in proportion. For length 10, 8 and 6 become 6 and 6, then 5 and 5; for length 6, 8 and 2
// become 4 and 2.
void fit_side(double& a, double& b, double length) {
    double over = length - (a + b);
    if (over < 0 && a != b) {
        const double reduce = std::min(-over, std::fabs(a - b));
        (a > b ? a : b) -= reduce;
        over += reduce;
    }
    if (over < 0) {
        const double delta = a * over / (a + b);
        const double a0 = a;
        a = a0 + delta;
        b = b + over - delta;
    }
}

} // namespace

// Neighbouring indices share a side: 0-1 and 3-2 the width, 0-3 and 1-2 the height. Fitting only
// lowers radii, so the height steps cannot undo the width steps. With 100 by 20 and four huge
// radii, each goes to 100, then 50, then 10.
void clamp_corner_radii(double radii[4], double width, double height) {
    const double W = std::fabs(width), H = std::fabs(height), M = std::max(W, H);
    for (int i = 0; i < 4; ++i) radii[i] = std::clamp(radii[i], 0.0, M);
    fit_side(radii[0], radii[1], W);
    fit_side(radii[3], radii[2], W);
    fit_side(radii[0], radii[3], H);
    fit_side(radii[1], radii[2], H);
}

// True when the radii differ and, on some side, their sum times the factor exceeds its length.
// Radii 20, 20, 0, 0 in 100 by 40 give false (about 61 and 31 fit); at height 30 they give true.
bool corners_are_uneven_pill(const double r[4], double width, double height) {
    const double S = std::max(r[0] + r[1], r[2] + r[3]);
    const double T = std::max(r[0] + r[3], r[1] + r[2]);
    constexpr double factor = 1.5286649465560913;
    if (S * factor <= std::fabs(width) && T * factor <= std::fabs(height)) return false;
    return !(r[0] == r[1] && r[1] == r[2] && r[2] == r[3]);
}

} // namespace QX
