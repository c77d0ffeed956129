/*
 * Implements numbers that hold either a 64-bit integer or a double, and the two shared Boolean
 * objects. Comparison and hashing treat an integer and a double as the same key when the double
 * stands for exactly that integer. The numeric getters store a converted value even when it is
 * inexact, and return whether it was exact.
 */
#include "runtime/RuntimeInternal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

using namespace dk::runtime;

namespace {

struct NumberStorage {
    bool isFloat;
    int64_t integer;
    double real;
};

// The integer a double stands for exactly, if any.
bool exactInteger(double value, int64_t* result) {
    // 2^63 is the first double above INT64_MAX.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
    // The negated range test has already turned away NaN, for which both comparisons are false, so
    // the cast below is in range.
    if (std::trunc(value) != value) return false;
    *result = int64_t(value);
    return true;
}

bool numberEqual(DKTypeRef a, DKTypeRef b) {
    const auto* x = storage<NumberStorage>(a);
    const auto* y = storage<NumberStorage>(b);
    if (!x->isFloat && !y->isFloat) return x->integer == y->integer;
    if (x->isFloat && y->isFloat) {
        // NaN equals NaN here, so a NaN key can be found again.
        return x->real == y->real || (std::isnan(x->real) && std::isnan(y->real));
    }
    const NumberStorage* real = x->isFloat ? x : y;
    const NumberStorage* integer = x->isFloat ? y : x;
    int64_t value;
    // Compared as integers, because converting the integer to double could round it: 2^53 + 1
    // would then equal the double 2^53.
    return exactInteger(real->real, &value) && value == integer->integer;
}

DKHashCode numberHash(DKTypeRef object) {
    // Equal numbers hash alike whatever their kind: integral doubles hash as integers.
    const auto* n = storage<NumberStorage>(object);
    int64_t integer = n->integer;
    if (n->isFloat && !exactInteger(n->real, &integer)) {
        // NaNs with different bits compare equal in numberEqual, so one fixed NaN is hashed for
        // them all. Negative zero needs no such step, as exactInteger turns it into 0.
        double real = std::isnan(n->real) ? std::numeric_limits<double>::quiet_NaN() : n->real;
        return hashBytes(&real, sizeof real);
    }
    return hashBytes(&integer, sizeof integer);
}

DKStringRef numberDescription(DKTypeRef object) {
    const auto* n = storage<NumberStorage>(object);
    char text[64];
    // to_chars writes no terminator, so the length is taken from result.ptr.
    auto result = n->isFloat ? std::to_chars(text, text + sizeof text, n->real)
                             : std::to_chars(text, text + sizeof text, n->integer);
    return makeString(std::string_view(text, size_t(result.ptr - text)));
}

DKNumberRef makeNumber(bool isFloat, int64_t integer, double real) {
    DKTypeRef object = DKRuntimeCreateInstance(kNumberTypeID, sizeof(NumberStorage));
    auto* n = storage<NumberStorage>(object);
    *n = NumberStorage{isFloat, integer, real};
    return static_cast<DKNumberRef>(object);
}

// Converts to a range [min, max] of integers: truncation toward zero, clamping, NaN as 0.
template <typename Int>
bool convert(const NumberStorage* n, Int* value) {
    constexpr auto min = std::numeric_limits<Int>::min();
    constexpr auto max = std::numeric_limits<Int>::max();
    if (!n->isFloat) {
        if (n->integer < min) return *value = min, false;
        if (n->integer > max) return *value = max, false;
        *value = Int(n->integer);
        return true;
    }
    double real = n->real;
    if (std::isnan(real)) return *value = 0, false;
    // The minimum is a power of two, exact as a double. Read as int32, -2147483649.0 gives
    // -2147483648 and false.
    if (real <= double(min)) return *value = min, real == double(min);
    // Values between max and max + 1 still truncate into range: read as int32, 2147483647.5 gives
    // 2147483647 and false. For int64, double(max) is already 2^63 and adding 1 leaves it there,
    // so the test still stops what the cast cannot hold.
    if (real >= double(max) + 1.0) return *value = max, false;
    double truncated = std::trunc(real);
    *value = Int(truncated);
    return truncated == real;
}

} // namespace

namespace dk::runtime {
const DKRuntimeClass kNumberClass = {0, "DKNumber", nullptr, numberEqual, numberHash, numberDescription};
// Without an equal function DKEqual compares only pointers, which suits two shared objects.
const DKRuntimeClass kBooleanClass = {0, "DKBoolean", nullptr, nullptr, nullptr, nullptr};
} // namespace dk::runtime

// The two Booleans are constant objects: their header is built at compile time.
struct DKOpaqueBoolean {
    // Must come first: the runtime reads the header at the object's own address.
    InstanceHeader header;
    bool value;
};

namespace {
// The immortal count makes DKRetain and DKRelease return early, so these static objects are never
// freed.
constinit DKOpaqueBoolean gTrue{{{kImmortalCount}, kBooleanTypeID}, true};
constinit DKOpaqueBoolean gFalse{{{kImmortalCount}, kBooleanTypeID}, false};
} // namespace

extern "C" {

const DKBooleanRef kDKBooleanTrue = &gTrue;
const DKBooleanRef kDKBooleanFalse = &gFalse;

DKTypeID DKBooleanGetTypeID(void) { return kBooleanTypeID; }

bool DKBooleanGetValue(DKBooleanRef boolean) {
    if (!boolean) return false;
    requireType(boolean, kBooleanTypeID, __func__);
    return boolean->value;
}

DKTypeID DKNumberGetTypeID(void) { return kNumberTypeID; }

DKNumberRef DKNumberCreateWithInt64(int64_t value) { return makeNumber(false, value, double(value)); }

DKNumberRef DKNumberCreateWithDouble(double value) { return makeNumber(true, 0, value); }

bool DKNumberIsFloatType(DKNumberRef number) {
    if (!number) return false;
    requireType(number, kNumberTypeID, __func__);
    return storage<NumberStorage>(number)->isFloat;
}

bool DKNumberGetInt32(DKNumberRef number, int32_t* value) {
    if (!number || !value) return false;
    requireType(number, kNumberTypeID, __func__);
    return convert(storage<NumberStorage>(number), value);
}

bool DKNumberGetInt64(DKNumberRef number, int64_t* value) {
    if (!number || !value) return false;
    requireType(number, kNumberTypeID, __func__);
    return convert(storage<NumberStorage>(number), value);
}

bool DKNumberGetDouble(DKNumberRef number, double* value) {
    if (!number || !value) return false;
    requireType(number, kNumberTypeID, __func__);
    const auto* n = storage<NumberStorage>(number);
    if (n->isFloat) return *value = n->real, true;
    *value = double(n->integer);
    // Exact when the integer survives the round trip (beyond 2^53 it may not).
    int64_t back;
    // 2^53 + 1 is stored as 2^53, reads back one lower and so returns false. INT64_MAX rounds up
    // to 2^63, which exactInteger rejects.
    return exactInteger(*value, &back) && back == n->integer;
}

} // extern "C"
