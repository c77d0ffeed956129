#pragma once

// Intrusive reference counts of shared engine objects. A new object (a copy too) starts
// at 1; the release that reaches 0 calls finalize, which deletes by default and may
// recycle instead.

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace QX {

// Engine objects an object table can keep alive: release drops one reference.
class Retained {
public:
    virtual void release() const = 0;

protected:
    virtual ~Retained() = default;
};

template <typename T, typename Counter = std::atomic<uint32_t>>
class Refcount : public Retained {
public:
    Refcount() = default;
    Refcount(const Refcount&) : count_(1) {}
    Refcount& operator=(const Refcount&) { return *this; }

    void retain() const {
        if constexpr (is_atomic) {
            count_.fetch_add(1, std::memory_order_relaxed);
        } else {
            ++count_;
        }
    }

    void release() const override {
        if constexpr (is_atomic) {
            if (count_.fetch_add(static_cast<uint32_t>(-1), std::memory_order_release) == 1) {
                std::atomic_thread_fence(std::memory_order_acquire);
                const_cast<Refcount*>(this)->finalize();
            }
        } else {
            if (--count_ == 0) const_cast<Refcount*>(this)->finalize();
        }
    }

    uint32_t retain_count() const {
        if constexpr (is_atomic) {
            return count_.load(std::memory_order_relaxed);
        } else {
            return count_;
        }
    }

protected:
    virtual void finalize() { delete this; }
    ~Refcount() override = default;

private:
    static constexpr bool is_atomic = !std::is_same_v<Counter, uint32_t>;
    mutable Counter count_{1};
};

// Owns one reference to a Refcount object.
template <typename T>
class refcounted_ptr {
public:
    refcounted_ptr() = default;
    // Takes over the caller's reference.
    static refcounted_ptr adopt(T* object) {
        refcounted_ptr pointer;
        pointer.object_ = object;
        return pointer;
    }
    // Adds a reference of its own.
    explicit refcounted_ptr(T* object) : object_(object) {
        if (object_) object_->retain();
    }
    refcounted_ptr(const refcounted_ptr& other) : refcounted_ptr(other.object_) {}
    refcounted_ptr(refcounted_ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~refcounted_ptr() {
        if (object_) object_->release();
    }

    refcounted_ptr& operator=(const refcounted_ptr& other) {
        reset(other.object_);
        return *this;
    }
    refcounted_ptr& operator=(refcounted_ptr&& other) noexcept {
        if (this != &other) {
            if (object_) object_->release();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    void reset(T* object = nullptr) {
        if (object == object_) return;
        if (object) object->retain();
        if (object_) object_->release();
        object_ = object;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

} // namespace QX
