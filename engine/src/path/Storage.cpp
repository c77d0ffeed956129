/*
 * Keeps a path's elements packed in bytes and answers walks, bounds and comparisons from them. An
 * element is a tag byte, giving its kind and the width of its numbers, then its arguments, then
 * any transform, dashes, operation or keyframes. The bytes start inside the storage object and
 * move to a heap buffer when they outgrow it. An append drops the caches derived from the old
 * contents before it writes, then records the new size, and keeps the content flags and the
 * element count in step. Readers decode through an Iterator, scan the bytes directly or copy them
 * whole.
 */
#include "path/Storage.h"

#include "base/Allocation.h"
#include "base/Precondition.h"
#include "path/Callbacks.h"
#include "path/Iteration.h"
#include "path/MapCache.h"
#include "path/Queries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace QX::Path {

// Shared by all storages. The constructor uses the value after its increment, so the first storage
// gets 1.
std::atomic<uint32_t> Storage::_last_identifier{0};

namespace {

// The low five bits of a tag are the element kind. With neither width bit set the numbers are
// doubles; tag_extra says that more data follows the arguments.
enum : uint8_t { tag_int16 = 1u << 5, tag_float = 1u << 6, tag_extra = 1u << 7, tag_kind_mask = 0x1f };

// Longer dash and keyframe lists are cut: they are stored with a 16-bit count, and no
// drawing needs more.
constexpr size_t max_dashes = 4096;
constexpr size_t max_keyframes = 2048;
constexpr size_t keyframe_bytes = 13; // flags byte and three floats, unaligned
// Values stored as 16-bit integers or floats must fit the integers' range...
constexpr double narrow_value_limit = 32767;
// ...and a value this close to an integer is stored as that integer.
constexpr double integer_closeness = 0.00001;

// One width serves all the numbers of an element that share it, so a single wide number widens the
// rest.
enum class Width { int16, float32, float64 };

size_t width_bytes(Width width) { return width == Width::int16 ? 2 : width == Width::float32 ? 4 : 8; }

// floor(v + 0.5) for v within the integers' range, the nearest integer (halves rounded
// up), without a library call: every element stored comes here.
double nearest_integer(double v) {
    // The cast truncates toward zero, which for negative numbers can land one too high. For -2.7,
    // x is -2.2 and truncates to -2, so one is taken off to give -3; for -2.5, x is exactly -2 and
    // stays.
    const double x = v + 0.5;
    const double truncated = static_cast<double>(static_cast<int32_t>(x));
    return truncated > x ? truncated - 1 : truncated;
}

// Narrows the width so far by one more number sharing it.
Width narrowest(Width so_far, double v) {
    // The width can only grow from one number to the next. 3.000001 still fits int16 and is stored
    // as 3, 0.5 needs float32, and 40000 needs float64, as do infinities and NaN, which the
    // integer cast in nearest_integer could not take.
    if (so_far == Width::float64 || std::isnan(v) || std::fabs(v) > narrow_value_limit) return Width::float64;
    if (so_far == Width::float32) return Width::float32;
    return std::fabs(v - nearest_integer(v)) <= integer_closeness ? Width::int16 : Width::float32;
}

void put(uint8_t*& out, const void* bytes, size_t n) {
    std::memcpy(out, bytes, n);
    out += n;
}

void put_value(uint8_t*& out, double v, Width width) {
    switch (width) {
    case Width::int16: {
        // narrowest has already limited the value to the range of int16_t, so the cast cannot
        // overflow.
        const auto i = static_cast<int16_t>(nearest_integer(v));
        put(out, &i, 2);
        break;
    }
    case Width::float32: {
        const auto f = static_cast<float>(v);
        put(out, &f, 4);
        break;
    }
    case Width::float64: put(out, &v, 8); break;
    }
}

// Reads one number at the width the tag gives and moves past it. The copy through memcpy is needed
// because numbers follow a one-byte tag and are not aligned.
double get_value(const uint8_t*& in, uint8_t tag) {
    if (tag & tag_int16) {
        int16_t i;
        std::memcpy(&i, in, 2);
        in += 2;
        return i;
    }
    if (tag & tag_float) {
        float f;
        std::memcpy(&f, in, 4);
        in += 4;
        return f;
    }
    double d;
    std::memcpy(&d, in, 8);
    in += 8;
    return d;
}

// Reads `count` values stored as 16-bit integers or floats, each exactly as a float.
template <int count>
void get_narrow_values(const uint8_t*& in, uint8_t tag, float (&out)[count]) {
    // The other branch takes the bytes as floats, so a caller must first rule out an element
    // stored as doubles.
    if (tag & tag_int16) {
        int16_t i[count];
        std::memcpy(i, in, sizeof i);
        in += sizeof i;
        for (int k = 0; k < count; ++k) out[k] = i[k];
    } else {
        std::memcpy(out, in, sizeof out);
        in += sizeof out;
    }
}

template <typename T>
T get_raw(const uint8_t*& in) {
    T value;
    std::memcpy(&value, in, sizeof(T));
    in += sizeof(T);
    return value;
}

// Treats the six fields from a to ty as consecutive doubles. Writing and reading both use this
// order, so a stored transform comes back field by field.
const double* transform_values(const GXAffineTransform& t) { return &t.a; }

// A null transform counts as the identity. append_element stores neither, so a reader of such an
// element gets null info.
bool is_identity(const GXAffineTransform* t) {
    return !t || (t->a == 1 && t->b == 0 && t->c == 0 && t->d == 1 && t->tx == 0 && t->ty == 0);
}

// Feeds one move, line or cube element of narrow values (16-bit integers or floats) to a
// sink that takes its points as floats, without a round trip through doubles (which
// would give the same floats back); false, having read nothing, for any other element.
template <typename Sink>
bool feed_narrow_element(const uint8_t*& in, uint8_t tag, uint8_t kind, Sink& sink) {
    // Expects the read position just after the tag. Quadratics are left to the general path in
    // feed_plain_figures, which can still read them because nothing has been consumed.
    if (!(tag & (tag_int16 | tag_float))) return false;
    const size_t value_bytes = (tag & tag_int16) ? 2 : 4;
    switch (kind) {
    case kQXPathElementMoveTo:
    case kQXPathElementLineTo: {
        float f[2];
        get_narrow_values(in, tag, f);
        sink.end_floats({f[0], f[1]});
        return true;
    }
    case kQXPathElementCubeTo: {
        // A sink that wants only end points skips the two controls, four numbers: 8 bytes as
        // int16, 16 as floats.
        if constexpr (Sink::ends_only) {
            in += 4 * value_bytes; // past the controls, to the end point
            float f[2];
            get_narrow_values(in, tag, f);
            sink.end_floats({f[0], f[1]});
        } else {
            float f[6];
            get_narrow_values(in, tag, f);
            sink.cubeto_floats({f[0], f[1]}, {f[2], f[3]}, {f[4], f[5]});
        }
        return true;
    }
    default: return false;
    }
}

// Reads a storage of plain figures (moves, lines, curves and closes, none transformed)
// straight from its bytes into the sink, as mapping it would feed the sink; false, with the
// sink half fed, when it holds anything else.
template <typename Sink>
bool feed_plain_figures(const uint8_t* in, const uint8_t* end, Sink& sink) {
    // Decodes the layout that append_element and append_figure_element write, so a change to the
    // format has to be made here as well as in Iterator::next and next_type.
    while (in < end) {
        const uint8_t tag = *in++;
        // Extra data means a transform or a block, which this walk cannot interpret; the caller
        // then falls back to mapping the elements.
        if (tag & tag_extra) return false;
        const uint8_t kind = tag & tag_kind_mask;
        if (feed_narrow_element(in, tag, kind, sink)) continue;
        double v[6] = {};
        switch (kind) {
        case kQXPathElementMoveTo:
        case kQXPathElementLineTo:
            v[0] = get_value(in, tag);
            v[1] = get_value(in, tag);
            if (kind == kQXPathElementMoveTo) {
                sink.moveto({v[0], v[1]});
            } else {
                sink.lineto({v[0], v[1]});
            }
            break;
        case kQXPathElementQuadTo:
        case kQXPathElementCubeTo: {
            const int count = kind == kQXPathElementQuadTo ? 4 : 6;
            if constexpr (Sink::ends_only) {
                // Past the controls, to the end point.
                in += (count - 2) * ((tag & tag_int16) ? 2 : (tag & tag_float) ? 4 : 8);
                // The controls in v stay zero here, which does no harm because a sink with
                // ends_only set ignores them.
                for (int i = count - 2; i < count; ++i) v[i] = get_value(in, tag);
            } else {
                for (int i = 0; i < count; ++i) v[i] = get_value(in, tag);
            }
            if (count == 4) {
                sink.quadto({v[0], v[1]}, {v[2], v[3]});
            } else {
                sink.cubeto({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]});
            }
            break;
        }
        // A close runs between two points already fed, so it cannot enlarge a box.
        case kQXPathElementClose: break;
        default: return false;
        }
    }
    return true;
}

// The box of the points on the curves alone (ends, not controls).
struct OnCurveBox {
    // Lets the feeding templates skip control points at compile time instead of decoding them for
    // nothing.
    static constexpr bool ends_only = true;
    BoundingRect box;
    void moveto(GX::Point p) { box.moveto(p); }
    void lineto(GX::Point p) { box.moveto(p); }
    void quadto(GX::Point, GX::Point p) { box.moveto(p); }
    void cubeto(GX::Point, GX::Point, GX::Point p) { box.moveto(p); }
    void end_floats(Point2f p) { box.moveto_floats(p); }
};

// The box of whole curves, extrema included.
struct WholeCurves {
    static constexpr bool ends_only = false;
    BoundingRect box;
    void moveto(GX::Point p) { box.moveto(p); }
    void lineto(GX::Point p) { box.lineto(p); }
    void quadto(GX::Point c, GX::Point p) { box.quadto(c, p); }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) { box.cubeto(c1, c2, p); }
    void end_floats(Point2f p) { box.moveto_floats(p); } // a move's or a line's end
    void cubeto_floats(Point2f c1, Point2f c2, Point2f p) { box.cubeto_floats(c1, c2, p); }
};

// The bounds of plain figures, as mapping them into a BoundingRect finds them, or nothing
// when the storage holds anything else. The box of the points on the curves comes first,
// so that the curves' extrema are solved only where they could reach beyond all of them,
// not merely beyond the points seen so far. The second walk merges again, in the same
// order, every point that could bound a side, so even which zero bounds it stays the same.
std::optional<GXRect> plain_figures_bounds(const uint8_t* begin, const uint8_t* end) {
    // An example: with a curve from (0, 0) to (10, 0) bulging to y = 5 and a later line to (0,
    // 20), the first walk already finds y from 0 to 20, so the bulge cannot matter in the second.
    OnCurveBox on_curve;
    if (!feed_plain_figures(begin, end, on_curve)) return std::nullopt;
    WholeCurves sink;
    sink.box.min = on_curve.box.min;
    sink.box.max = on_curve.box.max;
    // The result needs no check: the first walk has read the same bytes to their end and found
    // nothing it could not feed.
    feed_plain_figures(begin, end, sink);
    return sink.box.rect();
}

} // namespace

// Sits at the start of the heap block, ahead of the element bytes. heap().buffer points past it,
// so freeing and reallocating have to step back by heap_prefix_bytes.
struct Storage::HeapPrefix {
    SingleElementCount count;
};
// The prefix keeps the elements 16-byte aligned, as the allocator gives them.
static constexpr size_t heap_prefix_bytes = (sizeof(SingleElementCount) + 15) & ~size_t(15);

// The pointer leads into this Element, not into the storage's bytes, so it holds only until the
// Element is read into again or destroyed. Elements stored without extra data give null.
const void* Storage::Element::info() const {
    if (!has_extra) return nullptr;
    switch (kind) {
    case kQXPathElementPushStroke: return &stroke;
    case kQXPathElementPushBool: return &boolean;
    case kQXPathElementPushClipStroke: return &clip;
    default: return carries_transform(kind) ? &transform : nullptr;
    }
}

// The capacity counts the header too, and what remains is for inline elements. The identifier
// needs only the atomic increment to be unique, not any ordering with other memory, hence the
// relaxed order.
Storage::Storage(uint32_t capacity) {
    if (capacity < min_capacity) precondition_failure("invalid capacity");
    // The inline capacity is kept in a bit field of flags_, so it is cut to the largest number
    // that field can hold.
    const uint32_t inline_capacity = std::min<uint32_t>(capacity - header_bytes, inline_count_mask);
    flags_ = inline_capacity << inline_capacity_shift;
    identifier_ = _last_identifier.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Copies the elements and the flags that describe them, but neither the identifier nor the caches.
// The size is set before the count is taken because the count's iterator stops at the recorded
// size.
Storage::Storage(uint32_t capacity, const Storage& other) : Storage(capacity) {
    const size_t used = other.bytes_used();
    std::memcpy(reserve(used), other.bytes(), used);
    set_bytes_used(used);
    flags_ |= other.flags_ & content_flags;
    if (!is_inline()) count_elements_from(0);
}

// The caches go first, while the heap record that holds one of them can still be read.
Storage::~Storage() {
    invalidate_caches();
    if (!is_inline()) std::free(heap().buffer - heap_prefix_bytes);
}

// An inline storage packs its size into flags_; once out of line, the size lives in the heap
// record.
size_t Storage::bytes_used() const {
    return is_inline() ? (flags_ >> inline_used_shift) & inline_count_mask : heap().used;
}

const uint8_t* Storage::bytes() const { return is_inline() ? inline_area() : heap().buffer; }

void Storage::set_bytes_used(size_t used) {
    if (is_inline()) {
        flags_ = (flags_ & ~(inline_count_mask << inline_used_shift)) |
                 (static_cast<uint32_t>(used) << inline_used_shift);
    } else {
        heap().used = used;
    }
}

// Room for extra more bytes; returns where they go. The caller records the new size.
uint8_t* Storage::reserve(size_t extra) {
    const size_t used = bytes_used();
    const size_t capacity = is_inline() ? inline_capacity() : heap().capacity;
    if (used + extra > capacity) reserve_slow(used + extra);
    return (is_inline() ? inline_area() : heap().buffer) + used;
}

// Moves inline elements to a first heap block, or enlarges the existing one. The contents and
// their size stay the same; only where they live and the capacity change.
void Storage::reserve_slow(size_t needed) {
    const size_t current = is_inline() ? inline_capacity() : heap().capacity;
    // At least doubles, so a run of small appends seldom reallocates. With 100 bytes of capacity
    // and 120 needed it asks for 200, plus the prefix, before good_size adjusts the figure.
    const size_t capacity = good_size(heap_prefix_bytes + std::max(needed, current * 2)) - heap_prefix_bytes;
    if (is_inline()) {
        auto* block = static_cast<uint8_t*>(std::malloc(heap_prefix_bytes + capacity));
        if (!block) precondition_failure("allocation failure");
        // The last count the inline elements need: from here on it is kept as they arrive.
        new (block) HeapPrefix{single_element_count()};
        uint8_t* buffer = block + heap_prefix_bytes;
        // Read before the flags change: from then on bytes_used would look in the heap record,
        // which is not filled in yet.
        const size_t used = bytes_used();
        std::memcpy(buffer, inline_area(), used);
        // The inline bytes may hold a bounds block placed after the elements: drop it.
        invalidate_caches();
        flags_ = (flags_ & ~(inline_count_mask << inline_used_shift)) | flag_out_of_line;
        new (&heap()) Heap{buffer, used, capacity, {}, {nullptr}};
    } else {
        // The prefix lies in the same block, so the element count moves along with the bytes.
        auto* block =
            static_cast<uint8_t*>(std::realloc(heap().buffer - heap_prefix_bytes, heap_prefix_bytes + capacity));
        if (!block) precondition_failure("allocation failure");
        heap().buffer = block + heap_prefix_bytes;
        heap().capacity = capacity;
    }
}

// Valid only out of line, since an inline storage has no prefix.
SingleElementCount& Storage::heap_count() {
    return reinterpret_cast<HeapPrefix*>(heap().buffer - heap_prefix_bytes)->count;
}

SingleElementCount Storage::single_element_count() const {
    if (!is_inline()) return const_cast<Storage*>(this)->heap_count();
    // An inline storage holds at most a few kilobytes: counting them again costs less
    // than a place to keep the count would take from every record.
    SingleElementCount count;
    Iterator iterator;
    uint8_t kind;
    while (!count.settled() && iterator.next_type(*this, kind)) count.add(kind);
    return count;
}

// Brings the kept count up to date with the elements from this byte position on.
void Storage::count_elements_from(size_t position) {
    SingleElementCount& count = heap_count();
    Iterator iterator(position);
    uint8_t kind;
    while (!count.settled() && iterator.next_type(*this, kind)) count.add(kind);
}

// The low bits of the bounds word tell where the box lies: 1 marks a separate allocation, which is
// freed here, and 2 an offset within the storage, which needs no freeing.
void Storage::drop_caches() {
    if (bounds_.load(std::memory_order_relaxed)) {
        const uint64_t word = bounds_.exchange(0, std::memory_order_acq_rel);
        if (word & 1) std::free(reinterpret_cast<void*>(word & ~uint64_t(3)));
    }
    if (flags_ & flag_map_cacheable) MapCache::shared().remove(*this);
    if (!is_inline() && heap().gxpath.load(std::memory_order_relaxed)) {
        delete heap().gxpath.exchange(nullptr, std::memory_order_acq_rel);
    }
}

// An out-of-line storage keeps its buffer and capacity, so refilling it need not allocate again.
void Storage::clear() {
    invalidate_caches();
    set_bytes_used(0);
    flags_ &= ~uint32_t(content_flags);
    if (!is_inline()) heap_count() = {};
}

// Accepts any element kind with its extra data. The sequence matters: old caches are dropped,
// flags are set while emptiness can still be seen, one width is chosen for the whole element, the
// bytes are written, and then the size is recorded and the count updated.
void Storage::append_element(uint32_t kind, const double* values, const void* info) {
    if (kind >= element_kind_count) precondition_failure("invalid path element: %d", static_cast<int>(kind));
    // Rounded shapes without rounding are plain rectangles.
    if (is_rounded(kind) && values[4] == 0 && values[5] == 0 &&
        (!is_uneven(kind) || (values[6] == 0 && values[7] == 0))) {
        kind = kQXPathElementRectStar;
    }
    // Looked up after the kind may have changed, so a rounded shape turned into a rectangle is
    // stored with the rectangle's arguments.
    const uint8_t count = argument_count(kind);

    invalidate_caches();
    const bool was_empty = empty();
    flags_ |= kind_flags(kind);
    // Round caps and joins are drawn with cubic arcs.
    if (kind == kQXPathElementPushStroke && info &&
        (static_cast<const QXPathStrokeTransform*>(info)->cap == kQXLineCapRound ||
         static_cast<const QXPathStrokeTransform*>(info)->join == kQXLineJoinRound)) {
        flags_ |= flag_has_cubic;
    }
    if (kind == kQXPathElementPushClipStroke && info &&
        static_cast<const QXPathClipStrokeTransform*>(info)->cap == kQXLineCapRound) {
        flags_ |= flag_has_cubic;
    }
    // A first guess that holds for most kinds. A close or a pop can add nothing to the count, so
    // these two have the flag worked out again at the end.
    if (was_empty) {
        flags_ |= flag_single_element;
    } else {
        flags_ &= ~flag_single_element;
    }

    // Which extra data follows, and the numbers that share the values' width.
    const GXAffineTransform* transform = nullptr;
    const auto* stroke = kind == kQXPathElementPushStroke ? static_cast<const QXPathStrokeTransform*>(info) : nullptr;
    const auto* boolean = kind == kQXPathElementPushBool ? static_cast<const QXPathBooleanTransform*>(info) : nullptr;
    const auto* clip = kind == kQXPathElementPushClipStroke ? static_cast<const QXPathClipStrokeTransform*>(info)
                                                            : nullptr;
    // An identity transform is left out, which makes the element smaller and lets bounding_rect
    // take its shortcut for a lone shape.
    if (carries_transform(kind) && !is_identity(static_cast<const GXAffineTransform*>(info))) {
        transform = static_cast<const GXAffineTransform*>(info);
    }
    const size_t dash_count = stroke ? std::min<uint64_t>(stroke->dashCount, max_dashes) : 0;
    const size_t keyframe_count = clip ? std::min<uint64_t>(clip->keyframeCount, max_keyframes) : 0;

    // Arguments, transform and dashes are stored at one width because the tag has room for just
    // one. A single dash of 2.5 therefore turns whole-number dashes beside it into floats.
    Width width = Width::int16;
    for (int i = 0; i < count; ++i) width = narrowest(width, values[i]);
    if (transform) {
        for (int i = 0; i < 6; ++i) width = narrowest(width, transform_values(*transform)[i]);
    }
    for (size_t i = 0; i < dash_count; ++i) width = narrowest(width, stroke->dashes[i]);

    // Without info, a stroke, boolean or clip block is stored as a bare tag and arguments, and its
    // reader gets null info.
    const bool extra = transform || stroke || boolean || clip;
    const size_t value_bytes = width_bytes(width);
    // Has to match what is written below byte for byte, since reserve makes room for exactly this
    // much. The extra part of a float stroke with two dashes is 4 + 2 * 4 = 12 bytes; that of a
    // clip with two keyframes is 4 + 2 * 13 = 30.
    size_t size = 1 + count * value_bytes;
    if (transform) size += 6 * value_bytes;
    if (stroke) size += 4 + dash_count * value_bytes;
    if (boolean) size += 2;
    if (clip) size += 4 + keyframe_count * keyframe_bytes;

    uint8_t* out = reserve(size);
    uint8_t* const begin = out;
    // Where this element starts, kept as an offset so that counting can begin there after the size
    // has moved on.
    const size_t position = bytes_used();
    *out++ = static_cast<uint8_t>(kind |
                                  (width == Width::int16     ? tag_int16
                                   : width == Width::float32 ? tag_float
                                                             : 0) |
                                  (extra ? tag_extra : 0));
    for (int i = 0; i < count; ++i) put_value(out, values[i], width);
    if (transform) {
        for (int i = 0; i < 6; ++i) put_value(out, transform_values(*transform)[i], width);
    } else if (stroke) {
        *out++ = static_cast<uint8_t>(stroke->cap);
        *out++ = static_cast<uint8_t>(stroke->join);
        // The count written is the one after cutting to the limit; writing the caller's own would
        // send readers past the element's end.
        const auto n = static_cast<uint16_t>(dash_count);
        put(out, &n, 2);
        for (size_t i = 0; i < dash_count; ++i) put_value(out, stroke->dashes[i], width);
    } else if (boolean) {
        *out++ = boolean->operation;
        *out++ = boolean->evenOdd;
    } else if (clip) {
        *out++ = static_cast<uint8_t>(clip->flags);
        *out++ = static_cast<uint8_t>(clip->cap);
        const auto n = static_cast<uint16_t>(keyframe_count);
        put(out, &n, 2);
        for (size_t i = 0; i < keyframe_count; ++i) {
            // Keyframes keep their floats whatever width the arguments use, so they take no part
            // in choosing it.
            const QXPathClipStrokeKeyframe& k = clip->keyframes[i];
            *out++ = static_cast<uint8_t>(k.flags);
            put(out, &k.value, 4);
            put(out, &k.start, 4);
            put(out, &k.end, 4);
        }
    }
    set_bytes_used(bytes_used() + static_cast<size_t>(out - begin));
    if (!is_inline()) count_elements_from(position);

    // After a shape a close adds no element, and a pop completes a block that counts as one, so in
    // both cases the path may again be a single element.
    if (kind == kQXPathElementClose || kind == kQXPathElementPop) update_single_element();
}

// The short way in for moves, lines and curves: no extra data, no change of kind and no recount of
// the single-element flag. The number of coordinates alone decides which curve flag is set. A line
// to (1, 2) takes 1 + 2 * 2 = 5 bytes, and one to (0.5, 2) takes 1 + 2 * 4 = 9.
template <int count>
void Storage::append_figure_element(uint8_t kind, const double* values) {
    static_assert(count == 2 || count == 4 || count == 6);
    invalidate_caches();
    flags_ |= count == 4 ? flag_has_quadratic : count == 6 ? flag_has_cubic : 0;
    flags_ = empty() ? flags_ | flag_single_element : flags_ & ~flag_single_element;

    Width width = Width::int16;
    for (int i = 0; i < count; ++i) width = narrowest(width, values[i]);
    const size_t position = bytes_used();
    uint8_t* out = reserve(1 + count * width_bytes(width));
    uint8_t* const begin = out;
    *out++ = static_cast<uint8_t>(kind | (width == Width::int16 ? tag_int16 : width == Width::float32 ? tag_float : 0));
    if (width == Width::float32) {
        // The common width of drawn geometry, written without a switch per value.
        for (int i = 0; i < count; ++i) {
            const auto f = static_cast<float>(values[i]);
            put(out, &f, 4);
        }
    } else {
        for (int i = 0; i < count; ++i) put_value(out, values[i], width);
    }
    set_bytes_used(position + static_cast<size_t>(out - begin));
    if (!is_inline() && !heap_count().settled()) count_elements_from(position);
}

// The template's body is in this source file, so the sizes other files may call have to be
// instantiated here.
template void Storage::append_figure_element<2>(uint8_t, const double*);
template void Storage::append_figure_element<4>(uint8_t, const double*);
template void Storage::append_figure_element<6>(uint8_t, const double*);

// More than one element is a final verdict, because further elements cannot lower the count.
// Otherwise both flags are cleared and set anew from the count.
void Storage::update_single_element() {
    if (flags_ & flag_multiple_elements) return;
    flags_ &= ~(flag_single_element | flag_multiple_elements);
    const SingleElementCount count = single_element_count();
    // Inside a block the path is still being built: it is neither one element nor more.
    if (count.inside_block()) return;
    if (count.count == 1) flags_ |= flag_single_element;
    if (count.count >= 2) flags_ |= flag_multiple_elements;
}

// Counts what stands at the outermost level; a whole block counts as one and its contents are
// skipped. A shape followed by a close stays at 1, while a move, a line and a close make 3. The
// result is false only for a pop that matches no push.
bool SingleElementCount::add(uint32_t kind) {
    if (kind == kQXPathElementPop) {
        if (level == 0) return false;
        --level;
        return true;
    }
    // Nested pushes raise the level so that their pops do not end the outer block early.
    if (level > 0) {
        if (is_push(kind)) ++level;
        return true;
    }
    if (is_push(kind)) {
        ++count;
        // A stroke's outline is closed already; any other block leaves a figure open.
        open_subpath = kind != kQXPathElementPushStroke;
        ++level;
    } else if (kind <= kQXPathElementCubeTo || is_arc(kind)) {
        ++count;
        open_subpath = true;
    } else if (kind == kQXPathElementClose) {
        if (open_subpath) {
            ++count;
            open_subpath = false;
        }
    } else if (is_shape(kind) || kind == kQXPathElementEndPath) {
        ++count;
    }
    return true;
}

// Returning false stops the walk, either because the answer is known or because the block has
// ended.
bool SingleElementWalk::callback(void* context, QXPathElement kind, const double*, const void*) {
    auto& w = *static_cast<SingleElementWalk*>(context);
    // Each push goes one block deeper. A pop before the wanted depth means the path's first blocks
    // are not nested that far.
    if (w.pushes < w.depth) {
        // Still looking for the block whose contents count.
        if (kind == kQXPathElementPop) {
            w.no_such_block = true;
            return false;
        }
        if (is_push(kind)) ++w.pushes;
        return true;
    }
    // The pop that closes the block ends its contents; a stray pop of the whole path does not.
    if (!w.count.add(kind) && w.depth > 0) return false;
    return !w.count.settled();
}

// Copies the encoded bytes without decoding them, which works because elements hold no pointers or
// positions. An empty source returns early and leaves the caches in place.
void Storage::append_storage(const Storage& other) {
    const size_t n = other.bytes_used();
    if (n == 0) return;
    const bool was_empty = empty();
    invalidate_caches();
    const size_t position = bytes_used();
    std::memcpy(reserve(n), other.bytes(), n);
    set_bytes_used(position + n);
    if (!is_inline()) count_elements_from(position);
    flags_ |= other.flags_ & (flag_has_quadratic | flag_has_cubic | flag_map_cacheable);
    if (!(was_empty && (other.flags_ & flag_single_element))) flags_ &= ~flag_single_element;
}

namespace {

// Its address also serves as a mark: apply_elements recognises it and copies the bytes instead of
// calling it per element.
bool append_callback(void* context, QXPathElement kind, const double* values, const void* info) {
    static_cast<Storage*>(context)->append_element(kind, values, info);
    return true;
}

} // namespace

// A path backed by a storage is copied as bytes; any other is walked and appended element by
// element. If that walk stops early, the elements already appended stay.
bool Storage::append_path(QXPath path) {
    if (path.callbacks == &object_callbacks && path.info) {
        append_storage(static_cast<Object*>(path.info)->storage());
        return true;
    }
    return call_apply(path, this, append_callback);
}

// Decodes one element and steps past it; at the end it returns false and leaves the element
// untouched. The position is an offset and the bytes are looked up on each call, so a buffer that
// moves between calls does not invalidate the iterator.
bool Storage::Iterator::next(const Storage& storage, Element& element) {
    const size_t used = storage.bytes_used();
    if (position_ >= used) return false;
    const uint8_t* in = storage.bytes() + position_;
    const uint8_t tag = *in++;
    element.kind = tag & tag_kind_mask;
    element.has_extra = (tag & tag_extra) != 0;
    const uint8_t count = argument_count(element.kind);
    // Just the arguments this kind has are written. Later entries of values may still hold numbers
    // from an earlier element.
    for (int i = 0; i < count; ++i) element.values[i] = get_value(in, tag);
    if (element.has_extra) {
        if (element.kind == kQXPathElementPushStroke) {
            element.stroke.cap = *in++;
            element.stroke.join = *in++;
            const auto n = get_raw<uint16_t>(in);
            element.dashes.resize(n);
            for (size_t i = 0; i < n; ++i) element.dashes[i] = get_value(in, tag);
            element.stroke.dashCount = n;
            // Points into the element's own list, which is reused, so the dashes last until the
            // next stroke is read into it.
            element.stroke.dashes = element.dashes.data();
        } else if (element.kind == kQXPathElementPushBool) {
            element.boolean.operation = *in++;
            element.boolean.evenOdd = *in++;
        } else if (element.kind == kQXPathElementPushClipStroke) {
            element.clip.flags = *in++;
            element.clip.cap = *in++;
            const auto n = get_raw<uint16_t>(in);
            element.keyframes.resize(n);
            for (size_t i = 0; i < n; ++i) {
                QXPathClipStrokeKeyframe& k = element.keyframes[i];
                k.flags = *in++;
                k.value = get_raw<float>(in);
                k.start = get_raw<float>(in);
                k.end = get_raw<float>(in);
            }
            element.clip.keyframeCount = n;
            element.clip.keyframes = element.keyframes.data();
        } else {
            double* t = &element.transform.a;
            for (int i = 0; i < 6; ++i) t[i] = get_value(in, tag);
        }
    }
    position_ = static_cast<size_t>(in - storage.bytes());
    return true;
}

// Steps over an element without decoding its numbers, for walks that need the kinds alone. The
// sizes skipped must agree with append_element, or the next byte read would not be a tag. A cubic
// stored as int16, for instance, is 1 + 6 * 2 = 13 bytes.
bool Storage::Iterator::next_type(const Storage& storage, uint8_t& kind) {
    const size_t used = storage.bytes_used();
    if (position_ >= used) return false;
    const uint8_t* in = storage.bytes() + position_;
    const uint8_t tag = *in++;
    kind = tag & tag_kind_mask;
    const size_t value_bytes = (tag & tag_int16) ? 2 : (tag & tag_float) ? 4 : 8;
    in += argument_count(kind) * value_bytes;
    if (tag & tag_extra) {
        if (kind == kQXPathElementPushStroke) {
            in += 2;
            in += get_raw<uint16_t>(in) * value_bytes;
        } else if (kind == kQXPathElementPushBool) {
            in += 2;
        } else if (kind == kQXPathElementPushClipStroke) {
            in += 2;
            in += get_raw<uint16_t>(in) * keyframe_bytes;
        } else {
            in += 6 * value_bytes;
        }
    }
    position_ = static_cast<size_t>(in - storage.bytes());
    return true;
}

// Returns false when the callback stopped the walk, and true when the elements ran out, which
// includes an empty storage.
bool Storage::apply_elements(void* context, QXPathElementCallback callback) const {
    // With this callback the context is known to be a Storage, so the bytes can be appended in one
    // piece.
    if (callback == append_callback) {
        static_cast<Storage*>(context)->append_storage(*this);
        return true;
    }
    if (flags_ & flag_map_cacheable) {
        // An empty result means the cache did not take the walk over and the elements are fed
        // below; otherwise its result stands for the whole walk.
        if (const auto cached = MapCache::route(*this, context, callback)) return *cached;
    }
    Iterator iterator;
    Element element;
    while (iterator.next(*this, element)) {
        if (!callback(context, element.kind, element.values, element.info())) return false;
    }
    return true;
}

// Walks the contents of the block reached after depth nested pushes, without the push and pop that
// enclose them. For push, push, rectangle, pop, pop and a depth of 1, the callback gets the inner
// push, the rectangle and the inner pop.
bool Storage::apply_elements_at_depth(void* context, QXPathElementCallback callback, uint64_t depth) const {
    if (depth == 0) return apply_elements(context, callback);
    if (flags_ & flag_map_cacheable) {
        if (const auto cached = MapCache::route(*this, context, callback, depth)) return *cached;
    }
    Iterator iterator;
    Element element;
    uint64_t pushes = 0;
    while (pushes < depth) {
        uint8_t kind;
        // Running out of elements or meeting a pop first means there is no such block. This
        // returns false, as a callback that stops the walk does.
        if (!iterator.next_type(*this, kind) || kind == kQXPathElementPop) return false;
        if (is_push(kind)) ++pushes;
    }
    uint64_t level = 0;
    while (iterator.next(*this, element)) {
        // At level 0 this pop closes the wanted block. Deeper pops belong to nested blocks and are
        // passed on.
        if (element.kind == kQXPathElementPop) {
            if (level == 0) return true;
            --level;
        } else if (is_push(element.kind)) {
            ++level;
        }
        if (!callback(context, element.kind, element.values, element.info())) return false;
    }
    return true;
}

// Worked out at the first call and then kept in bounds_ until the contents change. The method is
// const and may run on several threads, so the result is published by a single atomic exchange.
GXRect Storage::bounding_rect() const {
    // Zero means nothing is cached. The acquire order makes the four floats visible along with the
    // word that leads to them.
    const uint64_t word = bounds_.load(std::memory_order_acquire);
    if (word) {
        const float* f =
            (word & 2) ? reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(this) + (word & ~uint64_t(3)))
                       : reinterpret_cast<const float*>(word & ~uint64_t(3));
        return GXRect(f[0], f[1], f[2], f[3]);
    }
    // The first four arguments of a shape are its rectangle, so a lone shape without a transform
    // needs no walk and no cache.
    if (flags_ & flag_single_element) {
        if (bytes_used() && is_shape(bytes()[0] & tag_kind_mask) && !(bytes()[0] & tag_extra)) {
            Iterator iterator;
            Element element;
            iterator.next(*this, element);
            return GXRect(element.values[0], element.values[1], element.values[2], element.values[3]);
        }
    }
    const std::optional<GXRect> plain = plain_figures_bounds(bytes(), bytes() + bytes_used());
    const GXRect computed = plain ? *plain : elements_bounding_rect(*this);
    // The first caller is also given the box rounded to floats; otherwise it would see slightly
    // different numbers from those who later read the cache.
    const float rounded[4] = {static_cast<float>(computed.origin.x), static_cast<float>(computed.origin.y),
                              static_cast<float>(computed.size.width), static_cast<float>(computed.size.height)};
    const GXRect result(rounded[0], rounded[1], rounded[2], rounded[3]);

    auto* self = const_cast<Storage*>(this);
    uint64_t desired;
    float* block = nullptr;
    if (!is_inline()) {
        desired =
            static_cast<uint64_t>(reinterpret_cast<uint8_t*>(self->heap().bounds) - reinterpret_cast<uint8_t*>(self)) |
            2;
        std::memcpy(self->heap().bounds, rounded, sizeof rounded);
    } else {
        // The spare inline bytes after the elements can hold the box. With 37 bytes used it goes
        // at 40 and needs a capacity of 56. Elements appended later would overwrite it, which is
        // why each append drops the caches first.
        const size_t after = (bytes_used() + 3) & ~size_t(3);
        if (after + 16 <= inline_capacity()) {
            std::memcpy(self->inline_area() + after, rounded, sizeof rounded);
            // Offsets count from the storage itself, whose inline area starts 16 bytes in. Both
            // parts are multiples of 4, which leaves the low two bits free for the mark.
            desired = static_cast<uint64_t>(16 + after) | 2;
        } else {
            block = static_cast<float*>(std::malloc(16));
            // Failing to cache is no error: the box is still returned and is worked out again next
            // time.
            if (!block) return result;
            std::memcpy(block, rounded, sizeof rounded);
            desired = reinterpret_cast<uint64_t>(block) | 1;
        }
    }
    uint64_t expected = 0;
    // If another thread has published first, its word stays and this thread's block is freed. When
    // the box went inside the storage, block is null and the free does nothing.
    if (!self->bounds_.compare_exchange_strong(expected, desired, std::memory_order_acq_rel)) std::free(block);
    return result;
}

// Gives null for an inline storage, which has no slot to keep the path in, so callers need another
// way for that case. The returned path belongs to the storage and lives until its caches are
// dropped.
const GXPath* Storage::gxpath() const {
    if (is_inline()) return nullptr;
    auto& slot = const_cast<Storage*>(this)->heap().gxpath;
    if (const GXPath* cached = slot.load(std::memory_order_acquire)) return cached;
    const GXPath* built = elements_gxpath(*this);
    const GXPath* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
        delete built;
        // The failed exchange has put the other thread's path into expected, so all callers share
        // that one.
        return expected;
    }
    return built;
}

// Compares the stored form, not the numbers passed in: 3 and 3.000001 are both stored as 3 and so
// are equal. Identifiers, caches and the place where the bytes live play no part.
bool Storage::operator==(const Storage& other) const {
    const size_t used = bytes_used();
    return used == other.bytes_used() && (flags_ & content_flags) == (other.flags_ & content_flags) &&
           std::memcmp(bytes(), other.bytes(), used) == 0;
}

// Takes the general way in, unlike the figures below, because a close has to have the
// single-element flag worked out again.
void Builder::closepath() { storage_.append_element(kQXPathElementClose, nullptr, nullptr); }
// Passes the point as an array of two doubles, which relies on y directly following x.
void Builder::moveto(GX::Point p) { storage_.append_figure_element<2>(kQXPathElementMoveTo, &p.x); }
void Builder::lineto(GX::Point p) { storage_.append_figure_element<2>(kQXPathElementLineTo, &p.x); }
void Builder::quadto(GX::Point c, GX::Point p) {
    const double v[4] = {c.x, c.y, p.x, p.y};
    storage_.append_figure_element<4>(kQXPathElementQuadTo, v);
}
void Builder::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    const double v[6] = {c1.x, c1.y, c2.x, c2.y, p.x, p.y};
    storage_.append_figure_element<6>(kQXPathElementCubeTo, v);
}

} // namespace QX::Path
