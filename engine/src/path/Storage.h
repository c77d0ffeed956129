#pragma once

// The engine's container of path data: a compact byte stream of elements living in a
// record of a size its owner chose (at least 64 bytes), moving to the heap once it
// outgrows that record. Values are kept as 16-bit integers or 32-bit floats where that
// loses nothing (integers) or only what float precision loses, else as doubles.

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
        bool next(const Storage& storage, Element& element);
        bool next_type(const Storage& storage, uint8_t& kind);

    private:
        size_t position_ = 0;
    };

    explicit Storage(uint32_t capacity);
    Storage(uint32_t capacity, const Storage& other);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    void clear();
    void append_element(uint32_t kind, const double* values, const void* info);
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
    void invalidate_caches();
    void update_single_element();

    std::atomic<uint64_t> bounds_{0};
    uint32_t flags_ = 0;
    uint32_t identifier_ = 0;
};

// Counts top-level elements by the single-element rule: stops at two, or when a walk at
// the given depth reaches the block's closing pop.
struct SingleElementCounter {
    uint64_t depth = 0;  // the block whose contents count (0: the whole path)
    uint64_t level = 0;  // current nesting
    uint64_t pushes = 0; // push elements seen, to find the block
    int count = 0;
    bool open_subpath = false;
    bool inside_target = true;
    bool stopped_in_block = false;
    bool failed = false;
    static bool callback(void* context, QXPathElement kind, const double* values, const void* info);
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
