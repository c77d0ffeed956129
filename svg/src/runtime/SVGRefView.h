#pragma once

// Read-only views of containers that own their objects through SVGRef: they
// are walked, indexed and copied as if they held raw pointers, so callers
// keep writing `for (SVGNode* child : node->children())` while the container
// alone decides when an object goes.

#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/DKRetained.h"

namespace scalvex {

// The raw pointer of a held reference, and of the value of a keyed entry.
struct SVGRefPointer {
    template <typename T>
    T* operator()(const SVGRef<T>& ref) const {
        return ref.get();
    }
    template <typename K, typename T>
    std::pair<K, T*> operator()(const std::pair<K, SVGRef<T>>& entry) const {
        return {entry.first, entry.second.get()};
    }
    template <typename K, typename T>
    std::pair<const K&, T*> operator()(const std::pair<const K, SVGRef<T>>& entry) const {
        return {entry.first, entry.second.get()};
    }
};

template <typename Container>
class SVGRefView {
    using Base = typename Container::const_iterator;

public:
    using value_type = decltype(SVGRefPointer{}(*std::declval<Base>()));

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = SVGRefView::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        using pointer = void;

        iterator() = default;
        explicit iterator(Base at) : at_(at) {}
        value_type operator*() const { return SVGRefPointer{}(*at_); }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }
        bool operator!=(const iterator& other) const { return at_ != other.at_; }

    private:
        Base at_{};
    };

    explicit SVGRefView(const Container& items) : items_(&items) {}

    iterator begin() const { return iterator(items_->begin()); }
    iterator end() const { return iterator(items_->end()); }
    size_t size() const { return items_->size(); }
    bool empty() const { return items_->empty(); }
    value_type operator[](size_t index) const requires std::random_access_iterator<Base> {
        return SVGRefPointer{}((*items_)[index]);
    }
    value_type front() const { return SVGRefPointer{}(*items_->begin()); }
    value_type back() const { return SVGRefPointer{}(*std::prev(items_->end())); }
    // A snapshot that stays valid while the container changes (the objects
    // themselves stay alive only as long as something holds them).
    std::vector<value_type> snapshot() const { return std::vector<value_type>(begin(), end()); }
    operator std::vector<value_type>() const { return snapshot(); }

private:
    const Container* items_;
};

} // namespace scalvex
