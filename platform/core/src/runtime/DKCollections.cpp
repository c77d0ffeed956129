/*
 * Implements reference-counted dictionaries and arrays behind a C interface. An object's extra
 * bytes hold one pointer to C++ storage, which makeCollection allocates and the finalizer deletes,
 * releasing the contents. Functions given a collection check its type, let null through quietly,
 * and then work on that storage. A collection owns a reference to each key and value it holds,
 * while the getters return them without retaining. Nothing here takes a lock, so callers must keep
 * changes to a collection apart from other use of it.
 */
#include "runtime/RuntimeInternal.h"

#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace dk::runtime;

namespace {

// Entries in the order their keys were first set, with a hash index over them.
struct Dictionary {
    bool isMutable = false;
    std::vector<std::pair<DKTypeRef, DKTypeRef>> entries;
    // Maps a key's hash to its position in entries. Different keys may share a hash, so find also
    // compares the keys themselves. A stored key must keep its hash, or lookups can miss it.
    std::unordered_multimap<DKHashCode, size_t> index;

    ~Dictionary() {
        for (auto& [key, value] : entries) {
            DKRelease(key);
            DKRelease(value);
        }
    }

    // Takes hash and comparison separately so that a C string can be looked up without a key
    // object.
    template <typename Matches>
    std::optional<size_t> find(DKHashCode hash, Matches matches) const {
        auto [first, last] = index.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (matches(entries[it->second].first)) return it->second;
        }
        return std::nullopt;
    }
    std::optional<size_t> find(DKTypeRef key) const {
        return find(DKHash(key), [&](DKTypeRef candidate) { return DKEqual(candidate, key); });
    }

    void set(DKTypeRef key, DKTypeRef value) {
        // Retained before the old value is released: if both are the same object and the
        // dictionary holds its last reference, the other order would free it.
        DKRetain(value);
        // Replacing a value keeps the existing key object and its place; only a new key is
        // retained and appended.
        if (auto found = find(key)) {
            DKRelease(std::exchange(entries[*found].second, value));
            return;
        }
        entries.emplace_back(DKRetain(key), value);
        index.emplace(DKHash(key), entries.size() - 1);
    }

    void remove(DKTypeRef key) {
        auto found = find(key);
        if (!found) return;
        auto [oldKey, oldValue] = entries[*found];
        entries.erase(entries.begin() + std::ptrdiff_t(*found));
        // Erasing shifts later entries down (with three entries, removing position 1 moves
        // position 2 to 1), so the index is rebuilt, at a cost linear in the count.
        index.clear();
        for (size_t i = 0; i < entries.size(); ++i) index.emplace(DKHash(entries[i].first), i);
        // Released last, because key may be the stored key itself, and so that a finalizer run
        // from here finds the dictionary consistent.
        DKRelease(oldKey);
        DKRelease(oldValue);
    }
};

struct Array {
    bool isMutable = false;
    std::vector<DKTypeRef> values;
    ~Array() {
        for (DKTypeRef value : values) DKRelease(value);
    }
};

// The extra bytes of a collection hold a pointer to its C++ storage.
template <typename Storage>
Storage* contents(DKTypeRef object) {
    return *storage<Storage*>(object);
}

template <typename Storage>
DKTypeRef makeCollection(DKTypeID typeID, bool isMutable) {
    DKTypeRef object = DKRuntimeCreateInstance(typeID, sizeof(Storage*));
    auto* s = new Storage;
    s->isMutable = isMutable;
    *storage<Storage*>(object) = s;
    return object;
}

void dictionaryFinalize(DKTypeRef object) { delete contents<Dictionary>(object); }

// Order and mutability do not count. Keys are unique within a dictionary, so equal sizes and a
// match in y for each entry of x are enough.
bool dictionaryEqual(DKTypeRef a, DKTypeRef b) {
    const Dictionary* x = contents<Dictionary>(a);
    const Dictionary* y = contents<Dictionary>(b);
    if (x->entries.size() != y->entries.size()) return false;
    for (const auto& [key, value] : x->entries) {
        auto found = y->find(key);
        if (!found || !DKEqual(value, y->entries[*found].second)) return false;
    }
    return true;
}

// Equal dictionaries may hold their entries in different orders, so the hash must not depend on
// order. Dictionaries of one size share a hash and are told apart by DKEqual.
DKHashCode dictionaryHash(DKTypeRef object) { return contents<Dictionary>(object)->entries.size(); }

void arrayFinalize(DKTypeRef object) { delete contents<Array>(object); }

bool arrayEqual(DKTypeRef a, DKTypeRef b) {
    const Array* x = contents<Array>(a);
    const Array* y = contents<Array>(b);
    if (x->values.size() != y->values.size()) return false;
    for (size_t i = 0; i < x->values.size(); ++i) {
        if (!DKEqual(x->values[i], y->values[i])) return false;
    }
    return true;
}

DKHashCode arrayHash(DKTypeRef object) { return contents<Array>(object)->values.size(); }

const Dictionary* dictionaryOf(DKDictionaryRef dictionary, const char* function) {
    if (!dictionary) return nullptr;
    requireType(dictionary, kDictionaryTypeID, function);
    return contents<Dictionary>(dictionary);
}

// Null comes back as null for the caller to ignore; a wrong type or an immutable dictionary is
// fatal.
Dictionary* mutableDictionaryOf(DKMutableDictionaryRef dictionary, const char* function) {
    if (!dictionary) return nullptr;
    requireType(dictionary, kDictionaryTypeID, function);
    Dictionary* d = contents<Dictionary>(dictionary);
    if (!d->isMutable) DK_FATAL(std::string(function) + " was given an immutable dictionary");
    return d;
}

const Array* arrayOf(DKArrayRef array, const char* function) {
    if (!array) return nullptr;
    requireType(array, kArrayTypeID, function);
    return contents<Array>(array);
}

} // namespace

namespace dk::runtime {
const DKRuntimeClass kDictionaryClass = {0,      "DKDictionary", dictionaryFinalize, dictionaryEqual, dictionaryHash,
                                         nullptr};
const DKRuntimeClass kArrayClass = {0, "DKArray", arrayFinalize, arrayEqual, arrayHash, nullptr};
} // namespace dk::runtime

extern "C" {

DKTypeID DKDictionaryGetTypeID(void) { return kDictionaryTypeID; }

// Pairs with a null key or value are skipped, and a repeated key keeps its first place with the
// last value: keys a, b, a with values 1, 2, 3 give a=3, b=2 and a count of 2.
DKDictionaryRef DKDictionaryCreate(const DKTypeRef* keys, const DKTypeRef* values, DKIndex count) {
    if (count < 0 || (count > 0 && (!keys || !values))) return nullptr;
    DKTypeRef object = makeCollection<Dictionary>(kDictionaryTypeID, false);
    Dictionary* d = contents<Dictionary>(object);
    for (DKIndex i = 0; i < count; ++i) {
        if (keys[i] && values[i]) d->set(keys[i], values[i]);
    }
    return static_cast<DKDictionaryRef>(object);
}

DKMutableDictionaryRef DKDictionaryCreateMutable(void) {
    return static_cast<DKMutableDictionaryRef>(const_cast<void*>(makeCollection<Dictionary>(kDictionaryTypeID, true)));
}

DKIndex DKDictionaryGetCount(DKDictionaryRef dictionary) {
    const Dictionary* d = dictionaryOf(dictionary, __func__);
    return d ? DKIndex(d->entries.size()) : 0;
}

// The result is borrowed: retain it if it must outlast the entry. For a non-null dictionary and
// key, null means there is no entry, as null values are never stored.
DKTypeRef DKDictionaryGetValue(DKDictionaryRef dictionary, DKTypeRef key) {
    const Dictionary* d = dictionaryOf(dictionary, __func__);
    if (!d || !key) return nullptr;
    auto found = d->find(key);
    return found ? d->entries[*found].second : nullptr;
}

DKTypeRef DKDictionaryGetValueForCStringKey(DKDictionaryRef dictionary, const char* key) {
    const Dictionary* d = dictionaryOf(dictionary, __func__);
    if (!d || !key) return nullptr;
    size_t length = std::strlen(key);
    // Strings hash their bytes, so the text finds a string key without making one.
    auto found = d->find(hashBytes(key, length), [&](DKTypeRef candidate) {
        // The type comes first because other kinds of object can share the hash. The length test
        // keeps memcmp within the candidate and stops "a" from matching a longer string that
        // begins with it.
        return DKGetTypeID(candidate) == kStringTypeID &&
               size_t(DKStringGetByteLength(DKStringRef(candidate))) == length &&
               std::memcmp(DKStringGetCStringPtr(DKStringRef(candidate)), key, length) == 0;
    });
    return found ? d->entries[*found].second : nullptr;
}

bool DKDictionaryContainsKey(DKDictionaryRef dictionary, DKTypeRef key) {
    const Dictionary* d = dictionaryOf(dictionary, __func__);
    return d && key && d->find(key).has_value();
}

void DKDictionarySetValue(DKMutableDictionaryRef dictionary, DKTypeRef key, DKTypeRef value) {
    Dictionary* d = mutableDictionaryOf(dictionary, __func__);
    // Follows the mutability check, so an immutable dictionary is fatal even with a null key;
    // DKArrayAppendValue tests for null first.
    if (!d || !key || !value) return;
    d->set(key, value);
}

void DKDictionaryRemoveValue(DKMutableDictionaryRef dictionary, DKTypeRef key) {
    Dictionary* d = mutableDictionaryOf(dictionary, __func__);
    if (!d || !key) return;
    d->remove(key);
}

// The applier must not add to or remove from this dictionary, since that can move the entries
// under the loop.
void DKDictionaryApplyFunction(DKDictionaryRef dictionary, DKDictionaryApplierFunction applier, void* context) {
    const Dictionary* d = dictionaryOf(dictionary, __func__);
    if (!d || !applier) return;
    for (const auto& [key, value] : d->entries) applier(key, value, context);
}

DKTypeID DKArrayGetTypeID(void) { return kArrayTypeID; }

DKArrayRef DKArrayCreate(const DKTypeRef* values, DKIndex count) {
    if (count < 0 || (count > 0 && !values)) return nullptr;
    DKTypeRef object = makeCollection<Array>(kArrayTypeID, false);
    Array* a = contents<Array>(object);
    for (DKIndex i = 0; i < count; ++i) {
        // Nulls are dropped and later values move down: a, null, b gives a count of 2 with b at
        // index 1.
        if (values[i]) a->values.push_back(DKRetain(values[i]));
    }
    return static_cast<DKArrayRef>(object);
}

DKMutableArrayRef DKArrayCreateMutable(void) {
    return static_cast<DKMutableArrayRef>(const_cast<void*>(makeCollection<Array>(kArrayTypeID, true)));
}

DKIndex DKArrayGetCount(DKArrayRef array) {
    const Array* a = arrayOf(array, __func__);
    return a ? DKIndex(a->values.size()) : 0;
}

// An index out of range, negative ones included, gives null. The result is borrowed, as in
// DKDictionaryGetValue.
DKTypeRef DKArrayGetValueAtIndex(DKArrayRef array, DKIndex index) {
    const Array* a = arrayOf(array, __func__);
    if (!a || index < 0 || size_t(index) >= a->values.size()) return nullptr;
    return a->values[size_t(index)];
}

void DKArrayAppendValue(DKMutableArrayRef array, DKTypeRef value) {
    if (!array || !value) return;
    requireType(array, kArrayTypeID, __func__);
    Array* a = contents<Array>(array);
    if (!a->isMutable) DK_FATAL("DKArrayAppendValue was given an immutable array");
    a->values.push_back(DKRetain(value));
}

} // extern "C"
