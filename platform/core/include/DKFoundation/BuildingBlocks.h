#pragma once

// Small generic building blocks shared by the model: single-string forms of values,
// copies with one member changed, identity equality for reference objects, tuple sort
// keys, and a few numeric and list operations.

#include <DKFoundation/DKFoundationExport.h>

#include "DKFoundation/DKError.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace dk {

// A value stored as one string.
template <typename T>
concept StringEncodable = requires(const T& value) {
    { value.encodedString() } -> std::convertible_to<std::string>;
};

// A value made from one string; the maker throws when the string is not a valid form.
template <typename T>
concept StringDecodable = requires(const std::string& text) {
    { T::fromEncodedString(text) } -> std::same_as<T>;
};

// A copy of the value in which one member holds the new value; the value itself is unchanged.
template <typename T, typename Member, typename Value>
requires std::assignable_from<Member&, Value&&> T with(const T& value, Member T::*member, Value&& newValue) {
    T copy = value;
    copy.*member = std::forward<Value>(newValue);
    return copy;
}

// Gives a type `value.with(&T::member, newValue)`.
template <typename Derived>
struct WithDerivedCopiable {
    template <typename Member, typename Value>
    Derived with(Member Derived::*member, Value&& newValue) const {
        return dk::with(static_cast<const Derived&>(*this), member, std::forward<Value>(newValue));
    }
    // The base holds nothing, so it never makes two values differ; without this a
    // defaulted operator== of the derived type would be implicitly deleted.
    bool operator==(const WithDerivedCopiable&) const = default;
};

// Reference objects that are equal only to themselves and hash by their address.
template <typename Derived>
class ReferenceIdentityHashable {
public:
    friend bool operator==(const Derived& a, const Derived& b) noexcept { return &a == &b; }
    std::size_t identityHash() const noexcept { return std::hash<const void*>{}(static_cast<const Derived*>(this)); }
};

// Hash and equality by identity for containers of shared references.
struct DK_FOUNDATION_EXPORT ReferenceIdentityHash {
    template <typename T>
    std::size_t operator()(const std::shared_ptr<T>& object) const noexcept {
        return std::hash<const void*>{}(object.get());
    }
};
struct DK_FOUNDATION_EXPORT ReferenceIdentityEqual {
    template <typename T>
    bool operator()(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) const noexcept {
        return a.get() == b.get();
    }
};

// A sort key of several fields: ordered lexicographically, the first element deciding unless equal.
template <typename... Elements>
struct ComparableTuple {
    std::tuple<Elements...> tuple;

    ComparableTuple() = default;
    explicit ComparableTuple(std::tuple<Elements...> t) : tuple(std::move(t)) {}
    explicit ComparableTuple(Elements... elements) : tuple(std::move(elements)...) {}

    friend bool operator==(const ComparableTuple& a, const ComparableTuple& b) { return a.tuple == b.tuple; }
    friend bool operator<(const ComparableTuple& a, const ComparableTuple& b) { return a.tuple < b.tuple; }
    friend bool operator>(const ComparableTuple& a, const ComparableTuple& b) { return b.tuple < a.tuple; }
    friend bool operator<=(const ComparableTuple& a, const ComparableTuple& b) { return !(b.tuple < a.tuple); }
    friend bool operator>=(const ComparableTuple& a, const ComparableTuple& b) { return !(a.tuple < b.tuple); }
};

template <typename A, typename B>
using ComparableTuple2 = ComparableTuple<A, B>;
template <typename A, typename B, typename C>
using ComparableTuple3 = ComparableTuple<A, B, C>;
template <typename A, typename B, typename C, typename D>
using ComparableTuple4 = ComparableTuple<A, B, C, D>;
template <typename A, typename B, typename C, typename D, typename E>
using ComparableTuple5 = ComparableTuple<A, B, C, D, E>;

// lower + (upper - lower) x t; a fraction outside [0, 1] extrapolates.
template <typename T>
requires std::is_arithmetic_v<T>
auto proportionalValue(T lowerBound, T upperBound, double fraction) {
    using Result = std::conditional_t<std::is_floating_point_v<T>, T, double>;
    return Result(lowerBound) + (Result(upperBound) - Result(lowerBound)) * Result(fraction);
}

// A uniformly chosen integer of the closed range lowerBound...upperBound, drawn from the generator.
template <std::uniform_random_bit_generator Generator, std::integral T>
T next(Generator& generator, T lowerBound, T upperBound) {
    DK_ASSERT(lowerBound <= upperBound, "Range requires lowerBound <= upperBound");
    if constexpr (std::is_signed_v<T>) {
        std::uniform_int_distribution<long long> distribution(lowerBound, upperBound);
        return T(distribution(generator));
    } else {
        std::uniform_int_distribution<unsigned long long> distribution(lowerBound, upperBound);
        return T(distribution(generator));
    }
}

// A copy of the list in which the elements at the offsets are moved, in their order, to stand
// before the element that was at the destination offset (at the end when it equals the count),
// as reordering a list by dragging does.
template <typename T, typename Offsets>
std::vector<T> moving(const std::vector<T>& elements, const Offsets& offsets, std::size_t destination) {
    DK_ASSERT(destination <= elements.size(), "Destination offset out of range");
    std::vector<bool> moved(elements.size(), false);
    for (std::size_t offset : offsets) {
        DK_ASSERT(offset < elements.size(), "Offset out of range");
        moved[offset] = true;
    }
    std::vector<T> result, movedElements;
    result.reserve(elements.size());
    std::size_t insertion = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (moved[i]) {
            movedElements.push_back(elements[i]);
        } else {
            if (i < destination) ++insertion;
            result.push_back(elements[i]);
        }
    }
    result.insert(result.begin() + std::ptrdiff_t(insertion), movedElements.begin(), movedElements.end());
    return result;
}

// With fewer than two elements the plain join; otherwise all but the last joined with the
// separator, then the last separator and the last element ("a, b or c").
DK_FOUNDATION_EXPORT std::string joined(const std::vector<std::string>& elements, std::string_view separator,
                                        std::string_view lastSeparator);

} // namespace dk
