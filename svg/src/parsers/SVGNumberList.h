/*
 * Holds a sequence of doubles that lives in a fixed array up to four values and in a vector beyond
 * that. The size alone decides which storage is current, so reads go through data() or the same
 * test, and the two are never joined. Copies and assignments funnel into assign, moves into take,
 * and push_back carries the values across when the fifth arrives.
 */
#pragma once

// The numbers of an attribute. Nearly all are a length, a point or a box, so
// up to four are kept in place and only longer lists (dash arrays, polygons,
// matrices) take memory of their own: reading a document makes one list per
// number it resolves.

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace scalvex {

class SVGNumberList {
public:
    SVGNumberList() = default;
    SVGNumberList(std::initializer_list<double> values) { assign(values.begin(), values.size()); }
    SVGNumberList(const SVGNumberList& other) { assign(other.data(), other.size()); }
    SVGNumberList& operator=(const SVGNumberList& other) {
        // assign clears the list before copying, so assigning a long list to itself would lose its
        // values without this test.
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    SVGNumberList(SVGNumberList&& other) noexcept { take(other); }
    SVGNumberList& operator=(SVGNumberList&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }
    SVGNumberList& operator=(std::initializer_list<double> values) {
        assign(values.begin(), values.size());
        return *this;
    }
    SVGNumberList& operator=(const std::vector<double>& values) {
        assign(values.data(), values.size());
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The pointer is good only until the list changes: growing from four to five values moves them
    // to the vector.
    const double* data() const { return size_ <= kInPlace ? inPlace_ : spilled_.data(); }
    const double* begin() const { return data(); }
    const double* end() const { return data() + size_; }
    double operator[](size_t index) const { return data()[index]; }
    // The index is not checked against the size.
    double& operator[](size_t index) { return (size_ <= kInPlace ? inPlace_ : spilled_.data())[index]; }
    std::vector<double> toVector() const { return std::vector<double>(begin(), end()); }

    void clear() {
        size_ = 0;
        spilled_.clear();
    }
    void push_back(double value) {
        if (size_ < kInPlace) {
            inPlace_[size_++] = value;
            return;
        }
        // With 1 2 3 4 in place, adding 5 first copies those four, then appends, so the vector
        // holds all five. assign also replaces anything the vector held before.
        if (size_ == kInPlace) spilled_.assign(inPlace_, inPlace_ + kInPlace);
        spilled_.push_back(value);
        ++size_;
    }

private:
    static constexpr size_t kInPlace = 4;

    void assign(const double* values, size_t count) {
        clear();
        if (count <= kInPlace) {
            for (size_t i = 0; i < count; ++i) inPlace_[i] = values[i];
        } else {
            spilled_.assign(values, values + count);
        }
        size_ = count;
    }

    // Leaves the other list empty and usable. The array is copied whatever the size, as it cannot
    // be handed over like the vector's memory.
    void take(SVGNumberList& other) noexcept {
        for (size_t i = 0; i < kInPlace; ++i) inPlace_[i] = other.inPlace_[i];
        spilled_ = std::move(other.spilled_);
        size_ = other.size_;
        other.spilled_.clear();
        other.size_ = 0;
    }

    double inPlace_[kInPlace] = {};
    std::vector<double> spilled_;
    // Must be updated with each change of storage: at most 4 means inPlace_ is current, more means
    // spilled_ holds exactly this many.
    size_t size_ = 0;
};

} // namespace scalvex
