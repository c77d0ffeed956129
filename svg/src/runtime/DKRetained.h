#pragma once

// Root of every framework object that crosses the C interface. The object's
// handle is a base-type runtime instance whose extra bytes point back at the
// object; the handle's reference count is the object's.

#include <cstddef>

#include <DKFoundation/DKBase.h>

namespace scalvex {

class DKRetained {
public:
    // The runtime type registered for a class name, registered on first request.
    static DKTypeID getTypeID(const char* name);

    virtual ~DKRetained();

    DKTypeRef handle() const { return handle_; }

    // A permanent object is never released by the framework's own references
    // (SVGRef and these), so holding it costs no change of its count; handles
    // given out through the C interface still count as usual.
    DKTypeRef retain() const {
        if (!permanent_) DKRetain(handle_);
        return handle_;
    }
    void release() const {
        if (!permanent_) DKRelease(handle_);
    }
    DKIndex getRetainCount() const { return DKGetRetainCount(handle_); }
    // For objects kept until the process ends and shared by every document
    // (default attributes): references to them then change no count, which
    // would otherwise be a locked update of one memory word that all threads
    // reading documents contend for. Only for objects that are never freed.
    void makePermanent() { permanent_ = true; }
    bool isPermanent() const { return permanent_; }

    template <typename T>
    static T* retain(T* object) {
        if (object) object->retain();
        return object;
    }
    static void release(const DKRetained* object) {
        if (object) object->release();
    }

    // The object behind a handle when it is a T; null otherwise. A null handle is
    // reported, a handle of another kind is not.
    template <typename T>
    static T* getObject(DKTypeRef handle) {
        return dynamic_cast<T*>(objectForHandle(handle));
    }
    static DKRetained* objectForHandle(DKTypeRef handle);

    DKRetained& operator=(const DKRetained&) = delete;

protected:
    explicit DKRetained(const char* className);
    // A copy is a new object with a handle of its own.
    DKRetained(const DKRetained& other);

    // Storage inside the handle: the object and its handle are one allocation,
    // which the handle's last release frees. Classes made in great numbers
    // (nodes, attributes, maps, documents) take their operator new and delete
    // from SCALVEX_ALLOCATED_WITH_HANDLE and construct through these two
    // constructors, which adopt the handle their storage is in. Such a class
    // is only ever made with new. The classes of a document's tree (nodes,
    // attribute maps, attributes) take theirs from SCALVEX_ALLOCATED_IN_DOCUMENT: made
    // while a document is read, the handle lies in the document's arena,
    // which it holds until its last release.
    struct InHandle {};
    DKRetained(const char* className, InHandle);
    DKRetained(const DKRetained& other, InHandle);
    static void* allocateWithHandle(size_t size, DKTypeID type);
    // As above, in the arena the thread reads a document into when one is
    // open (SVGObjectArena), else as above.
    static void* allocateWithHandleInDocument(size_t size, DKTypeID type);
    static void freeWithHandle(void* memory) noexcept;

private:
    // A new handle of the type: a copy's is its original's.
    explicit DKRetained(DKTypeID type);

    // Its type names the class, which the object need not hold again: nodes
    // and attributes are made in great numbers.
    DKTypeRef handle_;
    bool permanent_ = false;
};

// Gives a class (and its subclasses) storage inside its handle; `className` is
// the name its objects register under.
#define SCALVEX_ALLOCATED_WITH_HANDLE(className)                       \
    static void* operator new(size_t size) {                           \
        static const DKTypeID type = DKRetained::getTypeID(className); \
        return allocateWithHandle(size, type);                         \
    }                                                                  \
    static void operator delete(void* memory) noexcept { freeWithHandle(memory); }

// As SCALVEX_ALLOCATED_WITH_HANDLE, for the classes of a document's tree:
// made while a document is read, their storage lies in its arena.
#define SCALVEX_ALLOCATED_IN_DOCUMENT(className)                       \
    static void* operator new(size_t size) {                           \
        static const DKTypeID type = DKRetained::getTypeID(className); \
        return allocateWithHandleInDocument(size, type);               \
    }                                                                  \
    static void operator delete(void* memory) noexcept { freeWithHandle(memory); }

// Holds one reference to a framework object and drops it when it goes.
template <typename T>
class SVGRef {
public:
    SVGRef() = default;
    static SVGRef adopt(T* object) {
        SVGRef r;
        r.object_ = object;
        return r;
    }
    static SVGRef retain(T* object) { return adopt(DKRetained::retain(object)); }
    SVGRef(const SVGRef& other) : object_(DKRetained::retain(other.object_)) {}
    SVGRef(SVGRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    SVGRef& operator=(SVGRef other) noexcept {
        T* held = object_;
        object_ = other.object_;
        other.object_ = held;
        return *this;
    }
    ~SVGRef() { DKRetained::release(object_); }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    T* release() {
        T* held = object_;
        object_ = nullptr;
        return held;
    }

private:
    T* object_ = nullptr;
};

} // namespace scalvex
