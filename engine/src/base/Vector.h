/*
 * Stores elements in its own bytes until they outgrow N, then moves them all into one malloc
 * block. A null heap_ means the inline bytes are in use, and data() makes that choice for the
 * other accessors. Appending checks the capacity and calls reserve_slow, the one place that
 * changes heap_ and capacity_. Clearing keeps the block, so a vector that has left its inline
 * storage does not return to it.
 */
#pragma once

// A small vector: up to N elements inline, then on the heap, growing by half.

#include "base/Allocation.h"
#include "base/Precondition.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace QX {

template <typename T, size_t N = 0, typename S = uint32_t>
class vector {
    // reserve_slow destroys each source right after moving it, so a move that threw halfway could
    // not be undone.
    static_assert(std::is_trivially_copyable_v<T> || std::is_nothrow_move_constructible_v<T>);

public:
    vector() = default;
    // Declaring the copy operations leaves the class without implicit moves: std::move on a vector
    // still copies the elements.
    vector(const vector& other) { append(other.begin(), other.end()); }
    vector& operator=(const vector& other) {
        if (this != &other) {
            clear();
            append(other.begin(), other.end());
        }
        return *this;
    }
    ~vector() {
        clear();
        std::free(heap_);
    }

    T* data() { return heap_ ? heap_ : inline_data(); }
    const T* data() const { return heap_ ? heap_ : inline_data(); }
    S size() const { return size_; }
    S capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    bool is_inline() const { return heap_ == nullptr; }

    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](S index) { return data()[index]; }
    const T& operator[](S index) const { return data()[index]; }
    T& back() { return data()[size_ - 1]; }

    void reserve(S n) {
        if (n > capacity_) reserve_slow(n);
    }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (size_ + 1 > capacity_) reserve_slow(size_ + 1);
        T* slot = new (data() + size_) T(std::forward<Args>(args)...);
        // Counted only once built, so a throwing constructor leaves size_ as it was.
        ++size_;
        return *slot;
    }
    void push_back(const T& value) { emplace_back(value); }
    void pop_back() {
        // The vector must not be empty, or an unsigned size_ wraps.
        --size_;
        data()[size_].~T();
    }
    void clear() {
        for (S i = 0; i < size_; ++i) data()[i].~T();
        size_ = 0;
    }
    template <typename It>
    void append(It first, It last) {
        for (; first != last; ++first) emplace_back(*first);
    }

    // Grows to at least n elements: by half the capacity, or to n when that is more. Kept
    // out of line, so that appending stays small enough to be inlined where it is called.
    [[gnu::noinline]] void reserve_slow(S n) {
        // A capacity of 8 grows to 12; from 0 or 1, half adds nothing and n decides.
        const S grown = std::max<S>(capacity_ + capacity_ / 2, n);
        const size_t bytes = good_size(static_cast<size_t>(grown) * sizeof(T));
        // Capacity follows from the bytes allocated, so extra room from good_size becomes usable
        // slots.
        const auto new_capacity = static_cast<S>(bytes / sizeof(T));
        if (new_capacity == capacity_) return;
        T* storage = static_cast<T*>(std::malloc(bytes));
        if (!storage) precondition_failure("allocation failure");
        T* old = data();
        for (S i = 0; i < size_; ++i) {
            new (storage + i) T(std::move(old[i]));
            old[i].~T();
        }
        std::free(heap_);
        heap_ = storage;
        capacity_ = new_capacity;
    }

private:
    T* inline_data() { return reinterpret_cast<T*>(inline_); }
    const T* inline_data() const { return reinterpret_cast<const T*>(inline_); }

    // With N of 0 one unused byte remains, because an array cannot have zero length.
    alignas(T) unsigned char inline_[N == 0 ? 1 : N * sizeof(T)];
    T* heap_ = nullptr;
    S size_ = 0;
    S capacity_ = N;
};

} // namespace QX
