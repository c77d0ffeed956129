#pragma once

// The engine's container of path data: a compact byte stream of elements living in a
// record of a size its owner chose (at least 64 bytes), moving to the heap once it
// outgrows that record. Values are kept as 16-bit integers or 32-bit floats where that
// loses nothing (integers) or only what float precision loses, else as doubles.
//
// What a storage keeps true: its record is exactly the owner's capacity, so an inline
// storage never touches the heap, and once out of line it stays so until destroyed; the
// flags describe the elements as they stand (curve kinds, whether they are one shape or
// one push block, whether a block is worth the map cache); every cached answer (bounds,
// platform path, map-cache entries) is dropped by the mutation that would change it.
// Whether the elements are a single one is kept up to date as elements arrive, so a
// close or pop never walks the elements again.

#include "base/Refcount.h"
#include "path/Consumer.h"
#include "path/Elements.h"

#include <Vantrel/QXPath.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace QX {
class ProtobufDecoder;
}

namespace QX::Path {

// Counts elements by the single-element rule: a path is one element when it is one shape,
// one push block (whatever the block holds) or one figure's worth of moves, lines and
// curves closed at most once. Elements inside blocks do not count; a close counts only
// when it ends an open figure. Only whether the count is 0, 1 or more matters, so counting
// stops at two.
struct SingleElementCount {
    uint64_t level = 0; // depth of the block being passed through
    uint8_t count = 0;
    bool open_subpath = false;

    bool settled() const { return count >= 2; }
    bool inside_block() const { return level > 0; }
    // Takes the next element; false when it is a pop with no block open (the end of the
    // block whose contents are being counted), which changes nothing.
    bool add(uint32_t kind);
};

// Counts the elements of any path, or of the contents of its depth-th push block.
struct SingleElementWalk {
    SingleElementCount count;
    uint64_t depth = 0;
    uint64_t pushes = 0;
    bool no_such_block = false;
    static bool callback(void* context, QXPathElement kind, const double* values, const void* info);
};

class Storage {
public:
    // One decoded element.
    struct Element {
        double values[8] = {};
        uint8_t kind = 0;
        bool has_extra = false;
        GXAffineTransform transform;
        QXPathBooleanTransform boolean{};
        QXPathStrokeTransform stroke{};
        QXPathClipStrokeTransform clip{};
        std::vector<double> dashes;
        std::vector<QXPathClipStrokeKeyframe> keyframes;
        // The extra data in its public form, or null.
        const void* info() const;
    };

    class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(size_t position) : position_(position) {}
        bool next(const Storage& storage, Element& element);
        bool next_type(const Storage& storage, uint8_t& kind);

    private:
        size_t position_ = 0;
    };

    static constexpr uint32_t min_capacity = 64;
    static constexpr uint32_t header_bytes = 16; // bounds cache, flags, identifier

    explicit Storage(uint32_t capacity);
    Storage(uint32_t capacity, const Storage& other);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    void clear();
    void append_element(uint32_t kind, const double* values, const void* info);
    // append_element of a move, line, quadratic or cubic (count values), taking none of its
    // branches for shapes, blocks and extra data: builders of long figures append here.
    template <int count>
    void append_figure_element(uint8_t kind, const double* values);
    bool append_path(QXPath path);
    void append_storage(const Storage& other);

    bool apply_elements(void* context, QXPathElementCallback callback) const;
    bool apply_elements_at_depth(void* context, QXPathElementCallback callback, uint64_t depth) const;

    GXRect bounding_rect() const;
    const GXPath* gxpath() const;

    bool operator==(const Storage& other) const;

    // Appends the elements of an archived path message to this empty storage; false when
    // the message is invalid (nothing is appended then).
    bool decode(ProtobufDecoder& decoder);

    uint32_t flags() const { return flags_; }
    uint32_t identifier() const { return identifier_; }
    bool empty() const { return bytes_used() == 0; }
    bool is_inline() const { return !(flags_ & flag_out_of_line); }
    uint32_t inline_capacity() const { return flags_ >> 20; }
    size_t bytes_used() const;
    const uint8_t* bytes() const;
    uint32_t bezier_order() const { return (flags_ & flag_has_cubic) ? 3 : (flags_ & flag_has_quadratic) ? 2 : 1; }

    static std::atomic<uint32_t> _last_identifier;

private:
    // Once out of line the heap buffer starts with the single-element count of the
    // elements so far, then holds the elements.
    struct HeapPrefix;
    struct Heap {
        uint8_t* buffer;
        uint64_t used;
        uint64_t capacity;
        float bounds[4];
        std::atomic<const GXPath*> gxpath;
    };

    uint8_t* inline_area() { return reinterpret_cast<uint8_t*>(this) + 16; }
    const uint8_t* inline_area() const { return reinterpret_cast<const uint8_t*>(this) + 16; }
    Heap& heap() { return *reinterpret_cast<Heap*>(inline_area()); }
    const Heap& heap() const { return *reinterpret_cast<const Heap*>(inline_area()); }

    uint8_t* reserve(size_t extra);
    void reserve_slow(size_t needed);
    void set_bytes_used(size_t used);
    // Every appended element comes here: it looks before exchanging, so that building a
    // path with nothing cached yet costs no call and no atomic writes. Mutation is never
    // concurrent with readers, so a cache a reader filled is visible here.
    void invalidate_caches() {
        if (bounds_.load(std::memory_order_relaxed) || (flags_ & flag_map_cacheable) ||
            (!is_inline() && heap().gxpath.load(std::memory_order_relaxed))) {
            drop_caches();
        }
    }
    void drop_caches();
    void update_single_element();
    SingleElementCount single_element_count() const;
    SingleElementCount& heap_count();
    void count_elements_from(size_t position);

    std::atomic<uint64_t> bounds_{0};
    uint32_t flags_ = 0;
    uint32_t identifier_ = 0;
};

// The reference-counted holder of one storage (an inline area of 128 bytes).
class Object : public Refcount<Object> {
public:
    static constexpr uint32_t capacity = 144;
    Object() { new (record_) Storage(capacity); }
    ~Object() override { storage().~Storage(); }
    Storage& storage() { return *reinterpret_cast<Storage*>(record_); }
    const Storage& storage() const { return *reinterpret_cast<const Storage*>(record_); }

private:
    alignas(8) unsigned char record_[capacity];
};

extern const QXPathCallbacks object_callbacks;
// A new path that holds a reference to the object (the caller's reference is taken over).
QXPath make_path(Object* object);

// Appends what it receives as plain elements.
class Builder final : public Consumer {
public:
    explicit Builder(Storage& storage) : storage_(storage) {}
    void endpath() override {}
    void closepath() override;
    void moveto(GX::Point p) override;
    void lineto(GX::Point p) override;
    void quadto(GX::Point c, GX::Point p) override;
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override;

private:
    Storage& storage_;
};

} // namespace QX::Path
